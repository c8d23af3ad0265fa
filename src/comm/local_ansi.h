// The local ANSI interpreter: shows on the local console what the caller's
// terminal shows, turning colour, cursor and clear sequences into console
// actions one byte at a time. It owns ansiSequence and the saved cursor; a
// sequence may be split across any number of calls and is never timed out.
#pragma once

#include <cstdint>
#include <string_view>

#include "text/text.h"

namespace comm {

// The escape sequence received so far, starting with ESC; its length is the
// interpreter's state: 0 ground, 1 escape, 2 bracket (ESC [), 3 or more
// parameters.
extern text::Text ansiSequence;
// The window-relative position saved by ESC [ s.
extern std::uint8_t savedCursorX;
extern std::uint8_t savedCursorY;

enum class AnsiState { kGround, kEscape, kBracket, kParameters };
AnsiState LocalAnsiState();

void LocalAnsiWrite(std::uint8_t byte);
// LocalAnsiWrite of each byte, first to last.
void LocalAnsiWriteText(std::string_view bytes);

// For tests: ground state, saved cursor at 1, 1.
void ResetLocalAnsiForTest();

}  // namespace comm
