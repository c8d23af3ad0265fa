// The caller hangs up while the door waits: at the menu, the pager, the search
// field, the closing prompt, in the chat and while the sysop is in the shell.
// The hang-up ends the wait it happens in, at once and with exit code 0, long
// before the inactivity limit; a shell the sysop started is left to finish
// first. A hang-up during a long listing ends the door within
// seconds, not after a transmit budget for every byte still to go.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <ostream>
#include <string>

#include "e2e/fault_board.h"
#include "e2e/harness.h"

namespace e2e {
namespace {

constexpr std::string_view kInactive = "Keyboard input time has expired!";

bool Inactive(Session& s) { return s.sysop().Contains(kInactive); }

struct HangUpCase {
  const char* name;
  // Brings the door to the wait; true when it got there.
  std::function<bool(Session&, FaultBoard&)> reach;
  // After the hang-up: what the sysop does (nothing for most waits).
  std::function<void(Session&, FaultBoard&)> after;
};

bool AtMenu(Session& s) { return s.WaitForCallerText("Command?"); }

const HangUpCase kHangUpCases[] = {
    {"menu", [](Session& s, FaultBoard&) { return AtMenu(s); }, nullptr},
    {"pager",
     [](Session& s, FaultBoard&) {
       if (!AtMenu(s)) return false;
       s.CallerTypeBytes("V");
       return s.WaitForCallerText("continue...");
     },
     nullptr},
    {"search field",
     [](Session& s, FaultBoard&) {
       if (!AtMenu(s)) return false;
       s.CallerTypeBytes("N");
       if (!s.WaitForCallerText("Enter Search String For Name")) return false;
       s.CallerTypeBytes("Use");
       return s.WaitForCallerText("Use");
     },
     nullptr},
    {"closing prompt",
     [](Session& s, FaultBoard&) {
       if (!AtMenu(s)) return false;
       s.CallerTypeBytes("N");
       if (!s.WaitForCallerText("Enter Search String For Name")) return false;
       s.CallerTypeBytes("Number 17\r");
       return s.WaitForCallerText("End of search...");
     },
     nullptr},
    {"chat",
     [](Session& s, FaultBoard&) {
       if (!AtMenu(s)) return false;
       s.Press(Key::kF10);
       return s.WaitForCallerText(" Chat Mode ");
     },
     nullptr},
    {"shell",
     [](Session& s, FaultBoard& board) {
       // The shell stays until the test lets it go.
       board.WriteFile("shell.sh",
                       "#!/bin/sh\ncd \"$(dirname \"$0\")\"\ntouch shell-ran\n"
                       "while [ ! -e shell-go ]; do sleep 0.05; done\n");
       if (!AtMenu(s)) return false;
       s.PressAlt('d');
       if (!s.WaitForCallerText("Your sysop has dropped to DOS")) return false;
       return s.WaitUntil([&] { return board.ShellRan(); });
     },
     // The shell is not killed: the door ends when it returns.
     [](Session& s, FaultBoard& board) {
       s.Pump(300ms);
       EXPECT_TRUE(s.running()) << "the hang-up did not wait for the sysop's shell";
       board.WriteFile("shell-go", "");
     }},
};

void PrintTo(const HangUpCase& c, std::ostream* os) { *os << c.name; }

class HangUpTest : public ::testing::TestWithParam<HangUpCase> {};

TEST_P(HangUpTest, DoorEndsWithExitCodeZero) {
  const HangUpCase& c = GetParam();
  FaultBoard board;
  Session s(board.Remote());
  ASSERT_TRUE(c.reach(s, board)) << s.sysop().ScreenText();
  // Let the door settle into its wait.
  s.Pump(300ms);
  s.HangUpCaller();
  auto hungUp = std::chrono::steady_clock::now();
  if (c.after) c.after(s, board);
  EXPECT_EQ(s.WaitForExit(), 0) << s.sysop().ScreenText();
  auto took = std::chrono::steady_clock::now() - hungUp;
  // The carrier-loss ending has no pause and no wait in which the sysop's view
  // would draw it: the door is simply gone. The clock is real, so the bound
  // fails a door that waits for the inactivity limit (three minutes) or a
  // byte's two-minute budget, and leaves room for a busy machine
  // (bench/hangup_bench measures the real figure).
  EXPECT_LT(took, std::chrono::seconds(10));
  EXPECT_FALSE(Inactive(s));
  EXPECT_TRUE(s.SysopTerminalIsCooked());
  // The view had no time to show it: the ending is written once more after
  // the terminal is restored.
  EXPECT_NE(s.standardError().find("Loss of Carrier Detected!  Returning to BBS!\n"),
            std::string::npos)
      << s.standardError();
}

INSTANTIATE_TEST_SUITE_P(Waits, HangUpTest, ::testing::ValuesIn(kHangUpCases),
                         [](const ::testing::TestParamInfo<HangUpCase>& param) {
                           std::string name = param.param.name;
                           for (char& ch : name) {
                             if (ch == ' ') ch = '_';
                           }
                           return name;
                         });

// Real time here. The caller's XOFF holds the listing's output, which waits
// for the caller's next byte or the carrier; the hang-up ends that wait, the
// rest of the page goes nowhere at once, and the pager's key read meets the
// lost carrier: the door ends within seconds, not after a tick budget for
// each byte still to go.
TEST(HangUpDuringListingTest, HeldByXoffEndsWithinSeconds) {
  FaultBoard board(3000);
  Session s(board.Remote());
  ASSERT_TRUE(s.WaitForCallerText("Command?"));
  std::size_t atMenu = s.callerReceived().size();
  s.CallerTypeBytes("V\x13");
  s.Pump(500ms);
  ASSERT_TRUE(s.running());
  EXPECT_EQ(s.callerReceived().find("continue...", atMenu), std::string::npos)
      << "XOFF did not hold the page";
  s.HangUpCaller();
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(s.WaitForExit(), 0);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
  EXPECT_TRUE(s.SysopTerminalIsCooked());
}

}  // namespace
}  // namespace e2e
