// Asks the remote caller's terminal what it can do: the ANSI cursor-position
// request, the RIPscrip query, and for an ANSI caller both at once with a
// probe of its character set. The first answer byte decides; the rest of an
// answer is swallowed, never read as a key, until it is whole (or, for an
// answer of another shape, a second of silence), and never longer than 4 KB
// or 5 s. While a query waits, the time limit, signals and the sysop's keys
// that draw nothing for the caller act. Keeps no state.
#pragma once

#include <cstdint>
#include <string_view>

namespace session {

// The queries as they go out: each BS, space, BS triple blanks the cell left of
// the cursor on a terminal that shows the query as text.
inline constexpr std::string_view kAnsiQuery = "\x1b[6n\b \b\b \b\b \b\b \b";
inline constexpr std::string_view kRipQuery = "\x1b[!\b \b\b \b\b \b";
// The character-set probe: the position asked where the probe starts (the
// query's erasures may have moved the cursor since the first report), é in
// UTF-8, and the position again. A UTF-8 terminal moves one column, a code
// page 437 one two.
inline constexpr std::string_view kCharsetProbe = "\x1b[6n\xc3\xa9\x1b[6n";

// After its position report, a terminal has this long to answer the RIPscrip
// query before it counts as one that does not speak RIPscrip.
inline constexpr std::int64_t kRipAfterPositionNanos = 250'000'000;

// One received byte (0-255), or -1 after 18 tick changes per second asked for.
// Ends the program with exit code 0 when the carrier drops.
std::int16_t WaitRemoteChar(std::int16_t seconds);

// Local caller: true at once, nothing sent. Otherwise whether the terminal
// answered the cursor-position request with ESC.
bool DetectAnsi();
// Local caller: false at once, nothing sent. Otherwise whether the terminal
// answered the RIPscrip query with "R".
bool DetectRip();

struct TerminalAnswers {
  bool rip = false;   // answered the RIPscrip query with "R"
  bool utf8 = false;  // the character-set probe moved the cursor one column
};

// The start-up round. A local caller: nothing sent, nothing found. A caller
// without ANSI: DetectRip. An ANSI caller: the RIPscrip query and the
// cursor-position request in one write; a terminal that reports its position
// and sends no RIPscrip answer within kRipAfterPositionNanos after it is not
// RIPscrip. With probeCharset, a terminal that reports its position and is
// not RIPscrip gets the character-set probe, erased after its answer.
TerminalAnswers DetectTerminal(bool probeCharset);

}  // namespace session
