// Asks the remote caller's terminal what it can do: the ANSI cursor-position
// request and the RIPscrip query. Only the first answer byte decides; the rest
// of the answer is swallowed until one second of silence. Keeps no state.
#pragma once

#include <cstdint>
#include <string_view>

namespace session {

// The queries as they go out: each BS, space, BS triple blanks the cell left of
// the cursor on a terminal that shows the query as text.
inline constexpr std::string_view kAnsiQuery = "\x1b[6n\b \b\b \b\b \b\b \b";
inline constexpr std::string_view kRipQuery = "\x1b[!\b \b\b \b\b \b";

// One received byte (0-255), or -1 after 18 tick changes per second asked for.
// Ends the program with exit code 0 when the carrier drops.
std::int16_t WaitRemoteChar(std::int16_t seconds);

// Local caller: true at once, nothing sent. Otherwise whether the terminal
// answered the cursor-position request with ESC.
bool DetectAnsi();
// Local caller: false at once, nothing sent. Otherwise whether the terminal
// answered the RIPscrip query with "R".
bool DetectRip();

}  // namespace session
