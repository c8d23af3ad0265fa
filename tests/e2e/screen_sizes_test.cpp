// Callers whose screens are not 80 by 25: the size of a stdio caller's
// terminal (and a resize during a listing), and --rows/--cols for a caller on
// a line that tells no size. Each page holds the screen's rows less seven
// users, read back through a terminal emulator of that size, and the header
// stays on row 1. The sysop's screen stays 80 by 25 with its status area, and
// `ganvix --nodes` shows the caller's size.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "e2e/fault_board.h"
#include "e2e/harness.h"
#include "e2e/screen_pages.h"
#include "e2e/viewer_board.h"

namespace e2e {
namespace {

struct Size {
  int rows;
  int columns;
};

std::string SizeName(const testing::TestParamInfo<Size>& info) {
  return std::to_string(info.param.columns) + "x" + std::to_string(info.param.rows);
}

// Lists all users and walks the first two pages, each of rows - 7 users.
void ExpectTwoFullPages(Session& s, int rows) {
  int perPage = rows - 7;
  Terminal& t = s.caller();
  ASSERT_TRUE(s.WaitUntil([&] { return MenuDrawn(t); })) << t.ScreenText();
  s.CallerTypeBytes("V");
  ASSERT_TRUE(s.WaitUntil([&] { return ListPageProblem(t, 1, perPage).empty(); }))
      << ListPageProblem(t, 1, perPage) << "\n"
      << t.ScreenText();
  s.CallerTypeBytes(" ");
  ASSERT_TRUE(s.WaitUntil([&] { return ListPageProblem(t, 1 + perPage, perPage).empty(); }))
      << ListPageProblem(t, 1 + perPage, perPage) << "\n"
      << t.ScreenText();
}

class StdioTerminalSizeTest : public ::testing::TestWithParam<Size> {};

// A caller on the door's standard streams, a pty of that size.
TEST_P(StdioTerminalSizeTest, PagesFillTheTerminal) {
  if (BuiltProgram("ganvix").empty()) GTEST_SKIP() << "ganvix not built";
  FaultBoard board;
  ProgramOptions options = board.Remote();
  options.callerLine = false;
  options.callerOnStdio = true;
  options.callerRows = GetParam().rows;
  options.callerColumns = GetParam().columns;
  Session s(options);
  ExpectTwoFullPages(s, GetParam().rows);
  s.CallerTypeBytes("S");
  ASSERT_TRUE(s.WaitUntil([&] { return MenuDrawn(s.caller()); }));
}

INSTANTIATE_TEST_SUITE_P(Sizes, StdioTerminalSizeTest,
                         ::testing::Values(Size{24, 80}, Size{50, 132}), SizeName);

// The caller's terminal grows while the pager waits (SIGWINCH): the page
// shown keeps its 17 users, the next one holds 43.
TEST(StdioTerminalResizeTest, AResizeDuringAListingCountsFromTheNextPage) {
  if (BuiltProgram("ganvix").empty()) GTEST_SKIP() << "ganvix not built";
  FaultBoard board;
  ProgramOptions options = board.Remote();
  options.callerLine = false;
  options.callerOnStdio = true;
  options.callerRows = 24;
  Session s(options);
  Terminal& t = s.caller();
  ASSERT_TRUE(s.WaitUntil([&] { return MenuDrawn(t); })) << t.ScreenText();
  s.CallerTypeBytes("V");
  ASSERT_TRUE(s.WaitUntil([&] { return ListPageProblem(t, 1, 17).empty(); }))
      << ListPageProblem(t, 1, 17) << "\n"
      << t.ScreenText();
  s.ResizeCaller(50, 132);
  s.CallerTypeBytes(" ");
  ASSERT_TRUE(s.WaitUntil([&] { return ListPageProblem(t, 18, 43).empty(); }))
      << ListPageProblem(t, 18, 43) << "\n"
      << t.ScreenText();
  // And back: the page after is 80 by 25's 18.
  s.ResizeCaller(25, 80);
  s.CallerTypeBytes(" ");
  ASSERT_TRUE(s.WaitUntil([&] { return ListPageProblem(t, 61, 18).empty(); }))
      << ListPageProblem(t, 61, 18) << "\n"
      << t.ScreenText();
}

class RowsOptionTest : public ::testing::TestWithParam<Size> {};

// A caller on a line that tells no size (a pty as COM1), with the board's
// size on the command line. The sysop's screen stays 80 by 25: its status
// area stays while the caller's longer page is drawn.
TEST_P(RowsOptionTest, PagesFillTheScreenTheCommandLineGives) {
  if (BuiltProgram("ganvix").empty()) GTEST_SKIP() << "ganvix not built";
  FaultBoard board;
  ProgramOptions options = board.Remote();
  options.args = {"GANVIX.CFG", "--rows", std::to_string(GetParam().rows),
                  "--cols=" + std::to_string(GetParam().columns)};
  options.env.push_back("GANVIX_RUN_DIR=" + board.path() + "/run");
  options.callerRows = GetParam().rows;
  options.callerColumns = GetParam().columns;
  Session s(options);
  ExpectTwoFullPages(s, GetParam().rows);
  // The page ends three rows above the caller's last: past the sysop's 23-row
  // output window it has scrolled there.
  int sysopPager = std::min(GetParam().rows - 3, 23);
  ASSERT_TRUE(s.WaitUntil([&] {
    return s.sysop().RowText(24).find("Jane Caller") != std::string::npos &&
           s.sysop().RowText(25).find("Time Left :") != std::string::npos &&
           s.sysop().RowText(sysopPager).starts_with(kPagerPrompt);
  })) << s.sysop().ScreenText();

  // The node list shows the caller's screen, columns by rows.
  ProgramOptions nodes;
  nodes.path = BuiltProgram("ganvix");
  nodes.args = {"--nodes"};
  nodes.env = {"GANVIX_RUN_DIR=" + board.path() + "/run"};
  Session list(nodes);
  EXPECT_EQ(list.WaitForExit(), 0);
  std::string text = list.sysop().ScreenText();
  std::size_t at = text.find(std::to_string(s.pid()));
  ASSERT_NE(at, std::string::npos) << text;
  std::string row = text.substr(at, text.find('\n', at) - at);
  std::string size = std::to_string(GetParam().columns) + "x" + std::to_string(GetParam().rows);
  EXPECT_NE(row.find(" " + size + " "), std::string::npos) << text;
  EXPECT_NE(text.find("Screen"), std::string::npos) << text;
}

INSTANTIATE_TEST_SUITE_P(Sizes, RowsOptionTest, ::testing::Values(Size{24, 80}, Size{50, 132}),
                         SizeName);

}  // namespace
}  // namespace e2e
