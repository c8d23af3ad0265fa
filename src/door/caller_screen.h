// The caller's screen size, in one place: what each source states, the order
// in which they count, and the range the door draws for. The sources, first
// first: the drop file's own width and height (BBSDEV.DRP), --rows and --cols
// on the command line, the window size a telnet client sent (also when it
// changes during the session), the size of a stdio line that is a terminal
// (read when asked, so a resize counts from then on), DOOR.SYS's screen
// length; else 80 by 25. Rows and columns are each taken from the first
// source that states them (0: not stated), then brought into 20 to 200 rows
// and 80 to 255 columns, the nearest where outside. A local caller sits at
// the 80 by 25 console, whatever anything states. No state of its own: the
// statements live in the session record and the caller's line.
#pragma once

#include <cstdint>
#include <span>

namespace door {

struct ScreenSize {
  std::int32_t rows = 0;
  std::int32_t columns = 0;
  bool operator==(const ScreenSize&) const = default;
};

inline constexpr ScreenSize kDefaultScreen = {25, 80};
inline constexpr std::int32_t kFewestRows = 20;
inline constexpr std::int32_t kMostRows = 200;
inline constexpr std::int32_t kFewestColumns = 80;
inline constexpr std::int32_t kMostColumns = 255;

// The rule alone: statements in order of rank (a side of 0 or below states
// nothing), the first for each side, brought into range; the default screen's
// side where none states it.
ScreenSize ChooseScreenSize(std::span<const ScreenSize> statementsByRank);

// What the sources state now, in their order of rank: the drop file's,
// the command line's, the telnet peer's, the stdio terminal's, DOOR.SYS's.
struct ScreenStatements {
  ScreenSize dropFile;
  ScreenSize commandLine;
  ScreenSize telnet;
  ScreenSize terminal;
  ScreenSize doorSys;  // rows only
};
ScreenStatements CallerScreenStatements();

// The caller's screen now: the rule over the statements of the session in
// use and its line; 80 by 25 for a local caller.
ScreenSize CallerScreenSize();

}  // namespace door
