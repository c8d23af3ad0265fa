// The sysop's chat with the caller. With ANSI the screen is split: the sysop
// writes in rows 1 to 10, the caller in rows 12 to 21, each half scrolling by
// itself; without ANSI both write into one running text. Both wrap words at
// the end of a line, and the screen is put back on both sides afterwards. Its
// state is the Door's chat record (whether it runs, its screen copies).
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "session/screen_copy.h"
#include "text/text.h"

namespace session {

enum class ChatSide { kNone, kSysop, kCaller };

// Runs until the sysop's Esc. A terminal that answers the ANSI query gets the
// split screen even when the drop file said no ANSI: ANSI is switched on for
// the chat and off again when it is over.
void SysopChat();

// The split screen's word wrap: line holds the 79 characters of a full row, c
// the character that did not fit. Erases the unfinished word on screen and
// returns the text that starts the next row (empty when c is a blank).
text::Text ChatWordWrap(std::string_view line, std::uint8_t c);
// Blanks the side's half and writes its last four rows at its top.
void ChatScrollHalf(ChatSide side);
// The running text's word wrap: c at the local cursor, the unfinished word
// moved to a new line first when the cursor stands in column 80.
void LineChatChar(std::uint8_t c);

}  // namespace session
