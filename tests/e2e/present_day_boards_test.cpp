// The door started the way present-day Linux boards start it: the caller on
// the door's own standard input and output (a pty), a board-written DOOR.SYS
// naming COM1: and 57600, and no GANVIX_COM1. The caller gets the door's
// screens and nothing of the sysop's: no view, no sysop key, no shell. A
// hang-up at any wait frees the node within a second. One configuration
// serves two nodes at once through --drop and --node.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "e2e/fault_board.h"
#include "e2e/harness.h"
#include "support/real_dropfiles.h"

namespace e2e {
namespace {

using Clock = std::chrono::steady_clock;

using testing_support::RealDropFile;

// A GAP board whose drop file is the one ENiGMA wrote for its node 2 caller.
class StdioBoard : public FaultBoard {
 public:
  StdioBoard() {
    WriteFile("GANVIX.CFG", "GAP\r\ndrop\r\nToday Board\r\nunused\r\n0\r\nboard\r\n");
    WriteFile("drop/DOOR.SYS", RealDropFile("DOOR.SYS/enigma-0.5.0-node2.sys"));
  }

  // The caller on the door's standard streams, as the board starts it: no
  // variable names the line.
  ProgramOptions Board() const {
    ProgramOptions options = Remote();
    options.callerLine = false;
    options.callerOnStdio = true;
    options.callerLineVariable = "";
    return options;
  }
};

bool AtMenu(Session& s) { return s.WaitForCallerText("Command?"); }

TEST(StdioCallerTest, GetsTheMenuAndNoByteReachesASysopKey) {
  GANVIX_NEEDS_REAL_DROPFILES();
  StdioBoard board;
  Session s(board.Board());
  ASSERT_TRUE(AtMenu(s)) << s.caller().ScreenText();
  // Alt+D, F1, F9, F10 and Home as terminals send them.
  for (std::string_view keys :
       {"\x1b"
        "d",
        "\x1bOP", "\x1b[11~", "\x1b[20~", "\x1b[21~", "\x1b[H", "\x1b[1~"}) {
    s.CallerTypeBytes(keys);
    s.Pump(100ms);
  }
  s.Pump(300ms);
  EXPECT_TRUE(s.running()) << "a caller's bytes ended the door as F9 would";
  EXPECT_FALSE(board.ShellRan()) << "the caller reached the sysop's shell";
  const std::string& seen = s.callerReceived();
  for (std::string_view sysopText :
       {"dropped to DOS", "Type EXIT", "Chat Mode", "[F9] Quit Door", "Security Level:"}) {
    EXPECT_EQ(seen.find(sysopText), std::string::npos) << sysopText;
  }
  s.CallerTypeBytes("R");
  EXPECT_TRUE(s.WaitForCallerText("Now returning you to Today Board"));
  EXPECT_EQ(s.WaitForExit(), 0);
}

struct StdioHangUpCase {
  const char* name;
  std::function<bool(Session&)> reach;
};

const StdioHangUpCase kStdioHangUps[] = {
    {"menu", AtMenu},
    {"pager",
     [](Session& s) {
       if (!AtMenu(s)) return false;
       s.CallerTypeBytes("V");
       return s.WaitForCallerText("continue...");
     }},
    {"search_field",
     [](Session& s) {
       if (!AtMenu(s)) return false;
       s.CallerTypeBytes("N");
       if (!s.WaitForCallerText("Enter Search String For Name")) return false;
       s.CallerTypeBytes("Num");
       return s.WaitForCallerText("Num");
     }},
};

void PrintTo(const StdioHangUpCase& c, std::ostream* os) { *os << c.name; }

class StdioHangUpTest : public ::testing::TestWithParam<StdioHangUpCase> {};

// Real time: the node is free within a second, not after the inactivity limit.
TEST_P(StdioHangUpTest, EndsTheDoorWithinASecond) {
  GANVIX_NEEDS_REAL_DROPFILES();
  StdioBoard board;
  Session s(board.Board());
  ASSERT_TRUE(GetParam().reach(s)) << s.caller().ScreenText();
  s.Pump(200ms);
  s.HangUpCaller();
  auto hungUp = Clock::now();
  EXPECT_EQ(s.WaitForExit(), 0);
  EXPECT_LT(Clock::now() - hungUp, std::chrono::seconds(1));
}

INSTANTIATE_TEST_SUITE_P(Waits, StdioHangUpTest, ::testing::ValuesIn(kStdioHangUps),
                         [](const ::testing::TestParamInfo<StdioHangUpCase>& param) {
                           return std::string(param.param.name);
                         });

// Two nodes of one board at once: one configuration file, each door told its
// drop file and node on the command line, each reading its own node's file.
TEST(ManyNodesTest, TwoDoorsOnOneConfigurationReadTheirOwnNodesFiles) {
  FaultBoard board;
  board.WriteFile("GANVIX.CFG", "RBBS\r\ndrop\r\n\r\nunused\r\n0\r\nboard\r\n");
  std::filesystem::create_directories(board.path() + "/bbs/drop/node1");
  std::filesystem::create_directories(board.path() + "/bbs/drop/node2");
  auto dorinfo = [](const char* first, const char* last) {
    return std::string("Harbor Test\r\nSam\r\nSysop\r\nCOM1\r\n57600\r\n0\r\n") + first + "\r\n" +
           last + "\r\nTown\r\n2\r\n10\r\n45\r\n-1\r\n";
  };
  board.WriteFile("bbs/drop/node1/DORINFO1.DEF", dorinfo("ANN", "ONE"));
  board.WriteFile("bbs/drop/node2/DORINFO2.DEF", dorinfo("BOB", "TWO"));
  // A stale node 1 file beside node 2's must not be read by node 2.
  board.WriteFile("bbs/drop/node2/DORINFO1.DEF", dorinfo("STALE", "FILE"));

  ProgramOptions first = board.Remote();
  first.args = {"GANVIX.CFG", "--drop", board.path() + "/bbs/drop/node1", "--node", "1"};
  ProgramOptions second = board.Remote();
  second.args = {"GANVIX.CFG", "--node", "2", "--drop", board.path() + "/bbs/drop/node2"};
  Session one(first);
  Session two(second);
  ASSERT_TRUE(one.WaitForText("ANN ONE")) << one.sysop().ScreenText();
  ASSERT_TRUE(two.WaitForText("BOB TWO")) << two.sysop().ScreenText();
  EXPECT_FALSE(two.sysop().Contains("STALE"));
  ASSERT_TRUE(AtMenu(one));
  ASSERT_TRUE(AtMenu(two));
  // The empty configuration line 3 names the board as its drop file does.
  one.CallerTypeBytes("R");
  two.CallerTypeBytes("R");
  EXPECT_TRUE(one.WaitForCallerText("Now returning you to Harbor Test"));
  EXPECT_TRUE(two.WaitForCallerText("Now returning you to Harbor Test"));
  EXPECT_EQ(one.WaitForExit(), 0);
  EXPECT_EQ(two.WaitForExit(), 0);
}

// A DOOR.SYS on its own for a second node, named by --drop as the file itself.
TEST(ManyNodesTest, DropOptionNamingTheFileItself) {
  GANVIX_NEEDS_REAL_DROPFILES();
  FaultBoard board;
  board.WriteFile("GANVIX.CFG", "GAP\r\nnowhere\r\nMy Board\r\nunused\r\n0\r\nboard\r\n");
  std::filesystem::create_directories(board.path() + "/bbs/drop/node2");
  board.WriteFile("bbs/drop/node2/door.sys", RealDropFile("DOOR.SYS/enigma-0.5.0-node2.sys"));
  ProgramOptions options = board.Remote();
  options.args = {"GANVIX.CFG", "--drop", board.path() + "/bbs/drop/node2/door.sys"};
  Session s(options);
  ASSERT_TRUE(s.WaitForText("Bob Catt")) << s.sysop().ScreenText();
  ASSERT_TRUE(AtMenu(s));
  s.CallerTypeBytes("R");
  EXPECT_TRUE(s.WaitForCallerText("Now returning you to My Board"));
  EXPECT_EQ(s.WaitForExit(), 0);
}

}  // namespace
}  // namespace e2e

namespace e2e {
namespace {

// Standard error on the caller's pty too: the door's own start-up texts reach
// the caller in code page 437 with CR LF; host details never do.
TEST(CallerOwnsStandardErrorTest, StartUpFailureInTheCallersCodePage) {
  StdioBoard board;
  std::filesystem::remove(board.path() + "/drop/DOOR.SYS");
  ProgramOptions options = board.Board();
  options.standardErrorToCaller = true;
  Session s(options);
  EXPECT_EQ(s.WaitForExit(), 1);
  s.Pump(100ms);
  const std::string& seen = s.callerReceived();
  // The drop file by its name alone: the board's directory is no business
  // of the caller's.
  EXPECT_NE(seen.find("\xFE ERROR: DOOR.SYS not found!\r\n"), std::string::npos)
      << testing::PrintToString(seen);
  EXPECT_EQ(seen.find("DROP"), std::string::npos) << testing::PrintToString(seen);
  EXPECT_EQ(seen.find("\xE2\x96\xA0"), std::string::npos) << "UTF-8 sent to the caller";
  EXPECT_EQ(seen.find("Host file tried"), std::string::npos) << "a host path sent to the caller";
  EXPECT_TRUE(s.caller().Contains("\u25A0 ERROR: DOOR.SYS not found!"));
}

TEST(CallerOwnsStandardErrorTest, EndingLineGoesToTheSystemLogNotTheCaller) {
  GANVIX_NEEDS_REAL_DROPFILES();
  StdioBoard board;
  ProgramOptions options = board.Board();
  options.standardErrorToCaller = true;
  Session s(options);
  ASSERT_TRUE(AtMenu(s));
  s.CallerTypeBytes("R");
  ASSERT_TRUE(s.WaitForCallerText("Now returning you to"));
  EXPECT_EQ(s.WaitForExit(), 0);
  s.Pump(100ms);
  EXPECT_EQ(s.callerReceived().find("session ended"), std::string::npos);
}

// Standard error is the board's (a pipe): the session's ending is one line
// there, for the board's log.
TEST(BoardLogTest, HeadlessSessionEndsWithOneLine) {
  GANVIX_NEEDS_REAL_DROPFILES();
  StdioBoard board;
  Session s(board.Board());
  ASSERT_TRUE(AtMenu(s));
  s.HangUpCaller();
  EXPECT_EQ(s.WaitForExit(), 0);
  EXPECT_EQ(s.standardError(),
            "session ended: caller \"Bob Catt\", node 2, Loss of Carrier Detected!  Returning to "
            "BBS!, 0 minutes used\n");
}

}  // namespace
}  // namespace e2e
