// Callers whose screens are not 80 by 25: the size of a stdio caller's
// terminal (and a resize during a listing), and --rows/--cols for a caller on
// a line that tells no size. Each page holds the screen's rows less seven
// users, read back through a terminal emulator of that size, and the header
// stays on row 1. The sysop's screen stays 80 by 25 with its status area, and
// `ganvix --nodes` shows the caller's size (a "-" for an older door that does
// not tell it). The drop files' statements rank as the rule says: BBSDEV.DRP's
// first, DOOR.SYS's length below --rows.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "attach/attach_protocol.h"
#include "e2e/fault_board.h"
#include "e2e/harness.h"
#include "e2e/screen_pages.h"
#include "e2e/viewer_board.h"
#include "support/unix_socket.h"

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

std::size_t Occurrences(std::string_view haystack, std::string_view needle) {
  std::size_t n = 0;
  for (std::size_t at = haystack.find(needle); at != std::string_view::npos;
       at = haystack.find(needle, at + 1))
    ++n;
  return n;
}

// A RIPscrip caller keeps its scenes and their 18 users a page whatever the
// screen's size.
TEST(RipScreenTest, ARipCallerKeepsEighteenUsersAPage) {
  if (BuiltProgram("ganvix").empty()) GTEST_SKIP() << "ganvix not built";
  FaultBoard board;
  ProgramOptions options = board.Remote();
  options.args = {"GANVIX.CFG", "--rows", "50", "--cols", "132"};
  options.callerRows = 50;
  options.callerColumns = 132;
  Session s(options);
  ASSERT_TRUE(s.WaitUntil([&] { return s.callerReceived().starts_with("\x1b[!"); }));
  s.CallerTypeBytes("RIPSCRIP015400");
  ASSERT_TRUE(s.WaitUntil([&] {
    return s.callerReceived().find("<>R|#|#|#") != std::string::npos;
  })) << s.callerReceived();
  std::size_t mark = s.callerReceived().size();
  s.CallerTypeBytes("V");
  // The prompt's letters come between colour changes on the line.
  auto pageFrom = [&](std::size_t from) {
    std::string page;
    EXPECT_TRUE(s.WaitUntil([&] {
      page = s.callerReceived().substr(from);
      return page.find("top or Any other key to continue... ") != std::string::npos;
    })) << page;
    return page;
  };
  std::string first = pageFrom(mark);
  EXPECT_EQ(Occurrences(first, "!|1K|w0000270U10"), 1u) << "the header scene";
  EXPECT_EQ(Occurrences(first, "User Number "), 18u) << first;
  EXPECT_NE(first.find("User Number 18 "), std::string::npos);
  mark = s.callerReceived().size();
  s.CallerTypeBytes("P");
  std::string second = pageFrom(mark);
  EXPECT_EQ(Occurrences(second, "!|1K|w0000270U10"), 1u);
  EXPECT_EQ(Occurrences(second, "User Number "), 18u) << second;
  EXPECT_NE(second.find("User Number 19 "), std::string::npos);
  EXPECT_NE(second.find("User Number 36 "), std::string::npos);
}

// A door of before the screen size (its node information has no screen
// key) is listed all the same, its Screen column "-".
TEST(NodesScreenTest, ADoorThatTellsNoScreenShowsADash) {
  if (BuiltProgram("ganvix").empty()) GTEST_SKIP() << "ganvix not built";
  TempDir dir;
  std::string runDir = dir.At("run");
  ASSERT_EQ(mkdir(runDir.c_str(), 0700), 0);
  int listener = testing_support::BindUnix(runDir + "/node7.sock", true);
  ASSERT_GE(listener, 0);
  // The older door: it answers the node list's hello with its information.
  std::thread door([listener] {
    pollfd p{listener, POLLIN, 0};
    if (poll(&p, 1, 20000) != 1) return;
    int client = accept(listener, nullptr, nullptr);
    if (client < 0) return;
    char hello[64];
    if (read(client, hello, sizeof hello) > 0) {
      std::string out;
      attach::AppendMessage(out, attach::MessageType::kInfo,
                            "version=1\nnode=7\npid=4242\ncaller=Old Timer\nused=3\nleft=57\n"
                            "activity=menu\nsysop=none\nwatchers=0\nroom=16\n");
      ssize_t n = write(client, out.data(), out.size());
      (void)n;
    }
    close(client);
  });
  ProgramOptions nodes;
  nodes.path = BuiltProgram("ganvix");
  nodes.args = {"--nodes"};
  nodes.env = {"GANVIX_RUN_DIR=" + runDir};
  Session list(nodes);
  EXPECT_EQ(list.WaitForExit(), 0) << list.standardError();
  door.join();
  close(listener);
  std::string text = list.sysop().ScreenText();
  std::size_t at = text.find("4242");
  ASSERT_NE(at, std::string::npos) << text;
  std::string row = text.substr(at, text.find('\n', at) - at);
  EXPECT_NE(row.find("Old Timer"), std::string::npos) << row;
  // Used, Left, then the screen that was not told, then what it does.
  EXPECT_NE(row.find("   3    57  -       menu"), std::string::npos) << row;
}

// The drop files' statements among the others: BBSDEV.DRP's size first of
// all, DOOR.SYS's screen length below the command line.
struct RankCase {
  const char* name;
  const char* type;  // configuration line 1
  const char* file;
  std::string bytes;
  std::vector<std::string> options;
  bool onStdio;  // else a pty as COM1, which tells no size
  Size terminal;
  int users;  // a page's
};

std::string CrLf(const std::vector<std::string>& lines) {
  std::string bytes;
  for (const std::string& line : lines) bytes += line + "\r\n";
  return bytes;
}

std::string DoorSysWithLength(const std::string& length) {
  return CrLf({"COM1:",    "38400",       "8",        "1",        "Y",        "Y",      "N",   "Y",
               "N",        "Jane Caller", "Town, ST", "555-1212", "555-1213", "secret", "100", "12",
               "01/02/94", "3600",        "60",       "GR",       length,     "N"});
}

// ENiGMA's lines for a caller on the standard streams, width by height.
std::string BbsdevWithSize(const std::string& width, const std::string& height) {
  return CrLf({"1.0", "stdio", "", "NuSkooler", "42", width, height, "Y", "N", "", "", "IBM437",
               "en-US", "ENiGMA\xC2\xBD BBS 0.5.1", "Xibalba", "sysop", "30", "3", "N"});
}

std::string RankName(const testing::TestParamInfo<RankCase>& info) { return info.param.name; }

class DropFileRankTest : public ::testing::TestWithParam<RankCase> {};

TEST_P(DropFileRankTest, ThePageFollowsTheSourceThatRanksFirst) {
  if (BuiltProgram("ganvix").empty()) GTEST_SKIP() << "ganvix not built";
  const RankCase& c = GetParam();
  FaultBoard board;
  board.WriteFile("GANVIX.CFG", std::string(c.type) + "\r\ndrop\r\nB\r\nunused\r\n0\r\nboard\r\n");
  board.WriteFile(std::string("drop/") + c.file, c.bytes);
  ProgramOptions options = board.Remote();
  options.args.insert(options.args.end(), c.options.begin(), c.options.end());
  options.callerLine = !c.onStdio;
  options.callerOnStdio = c.onStdio;
  options.callerRows = c.terminal.rows;
  options.callerColumns = c.terminal.columns;
  Session s(options);
  Terminal& t = s.caller();
  ASSERT_TRUE(s.WaitUntil([&] { return MenuDrawn(t); })) << t.ScreenText() << s.standardError();
  s.CallerTypeBytes("V");
  ASSERT_TRUE(s.WaitUntil([&] { return ListPageProblem(t, 1, c.users).empty(); }))
      << ListPageProblem(t, 1, c.users) << "\n"
      << t.ScreenText();
}

INSTANTIATE_TEST_SUITE_P(
    Sources, DropFileRankTest,
    ::testing::Values(
        RankCase{
            "DoorSysLength", "GAP", "DOOR.SYS", DoorSysWithLength("30"), {}, false, {30, 80}, 23},
        RankCase{"DoorSysBelowRows",
                 "GAP",
                 "DOOR.SYS",
                 DoorSysWithLength("30"),
                 {"--rows", "24"},
                 false,
                 {30, 80},
                 17},
        RankCase{"DoorSysLengthOutOfRange",
                 "GAP",
                 "DOOR.SYS",
                 DoorSysWithLength("19"),
                 {},
                 false,
                 {24, 80},
                 13},
        // The terminal is 50 rows, --rows says 50 too: the drop file's 24 wins.
        RankCase{"BbsdevAboveAll",
                 "BBSDEV",
                 "BBSDEV.DRP",
                 BbsdevWithSize("80", "24"),
                 {"--rows", "50"},
                 true,
                 {50, 132},
                 17},
        RankCase{"BbsdevTall",
                 "BBSDEV",
                 "BBSDEV.DRP",
                 BbsdevWithSize("132", "50"),
                 {},
                 true,
                 {50, 132},
                 43}),
    RankName);

}  // namespace
}  // namespace e2e
