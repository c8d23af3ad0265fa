/*
 * Merges what the session record and the line on its COM port state into the one size the door
 * draws for. Nothing is kept between calls: gathering reads the sources anew, and the merge
 * depends only on the list it is given.
 */
#include "door/caller_screen.h"

#include <algorithm>

#include "door/door.h"
#include "pc/machine.h"

namespace door {
namespace {

// A window size a line reports, as a statement: 0 for a side it does not know.
ScreenSize Stated(const host::TelnetWindowSize& size) {
  if (!size.known) return {};
  return {size.rows, size.columns};
}

}  // namespace

ScreenSize ChooseScreenSize(std::span<const ScreenSize> statementsByRank) {
  ScreenSize chosen;
  for (const ScreenSize& stated : statementsByRank) {
    // Each side is settled on its own: {0, 132} followed by {50, 80} gives 50 rows by 132 columns.
    if (chosen.rows <= 0 && stated.rows > 0) chosen.rows = stated.rows;
    if (chosen.columns <= 0 && stated.columns > 0) chosen.columns = stated.columns;
  }
  if (chosen.rows <= 0) chosen.rows = kDefaultScreen.rows;
  if (chosen.columns <= 0) chosen.columns = kDefaultScreen.columns;
  // Clamping comes after the choice, so a stated 10 rows becomes 20 and does not give way to a
  // lower source.
  chosen.rows = std::clamp(chosen.rows, kFewestRows, kMostRows);
  chosen.columns = std::clamp(chosen.columns, kFewestColumns, kMostColumns);
  return chosen;
}

ScreenStatements CallerScreenStatements() {
  const DoorSession& s = Current().session;
  pc::LineWindowSizes line = pc::LineWindowSizesOf(s.comPort);
  return {
      {s.dropScreenRows, s.dropScreenCols},
      {s.commandLineScreenRows, s.commandLineScreenCols},
      Stated(line.telnet),
      Stated(line.terminal),
      {s.doorSysScreenRows, 0},
  };
}

ScreenSize CallerScreenSize() {
  if (!IsRemote()) return kDefaultScreen;
  ScreenStatements stated = CallerScreenStatements();
  const ScreenSize byRank[] = {stated.dropFile, stated.commandLine, stated.telnet, stated.terminal,
                               stated.doorSys};
  return ChooseScreenSize(byRank);
}

}  // namespace door
