// Key input for the whole door: every key, the sysop's or the caller's, comes
// through DoorReadKey, which also ends the door on a lost carrier, on three
// minutes without a key and on the caller's time limit, and lets the sysop's
// keys act while it waits. Keeps no state between calls.
#pragma once

#include <cstdint>

#include "text/text.h"

namespace session {

// One character from the local keyboard (taken first) or the caller's line.
std::uint8_t DoorReadKey();
// A local key is waiting or, for a remote caller, a received character; takes
// nothing and tests neither the carrier nor the limits.
bool DoorKeyPressed();
// A line typed with echo and backspace (BS or DEL), without its carriage
// return; at most 255 characters are kept, every character is echoed. The
// cursor and function-key sequences of the caller's terminal are dropped whole.
void DoorReadLine(text::Text& line);
// The caller's timeLimit less MinutesUsed; may be zero or negative.
std::int16_t MinutesLeft();

}  // namespace session
