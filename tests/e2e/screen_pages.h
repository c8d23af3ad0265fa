// A list page as the caller's terminal shows it, on a screen of any size: the
// header bar on row 1 (never scrolled away), its empty row, the page's users
// in order (FaultBoard's "User Number N"), the pager's empty row and prompt
// with the cursor just after it, and nothing below. The rows keep their 80
// columns on a wider screen.
#pragma once

#include <string>

#include "e2e/harness.h"
#include "e2e/viewer_board.h"

namespace e2e {

inline constexpr std::string_view kPagerPrompt = "<S>top or Any other key to continue... ";

// "" when the terminal shows the page of users firstUser to firstUser +
// users - 1 whole; else the first thing that is not there, for the failure
// message.
inline std::string ListPageProblem(const Terminal& t, int firstUser, int users) {
  auto blankFrom = [&](int row, int column) {
    std::string text = t.RowText(row);
    return text.find_first_not_of(' ', static_cast<std::size_t>(column - 1)) == std::string::npos;
  };
  if (!t.RowText(1).starts_with("User Name")) return "no header on row 1";
  if (t.CellAt(1, 1).bg != PcBackgroundIndex(0x4F) || t.CellAt(1, 78).bg != t.CellAt(1, 1).bg)
    return "row 1 is not the red bar";
  if (t.CellAt(1, 79).bg == t.CellAt(1, 1).bg) return "the bar runs past column 78";
  if (!blankFrom(2, 1)) return "row 2 is not empty";
  for (int i = 0; i < users; ++i) {
    int row = 3 + i;
    std::string name = "User Number " + std::to_string(firstUser + i) + " ";
    if (!t.RowText(row).starts_with(name)) return "row " + std::to_string(row) + " is not " + name;
    if (!blankFrom(row, 79)) return "row " + std::to_string(row) + " runs past column 78";
  }
  int gap = 3 + users;
  if (!blankFrom(gap, 1)) return "row " + std::to_string(gap) + " after the users is not empty";
  if (!t.RowText(gap + 1).starts_with(kPagerPrompt))
    return "no pager on row " + std::to_string(gap + 1);
  if (t.cursorRow() != gap + 1 || !CursorAfter(t, kPagerPrompt)) return "cursor not at the pager";
  for (int row = gap + 2; row <= t.rows(); ++row) {
    if (!blankFrom(row, 1)) return "row " + std::to_string(row) + " below the pager is not empty";
  }
  return "";
}

}  // namespace e2e
