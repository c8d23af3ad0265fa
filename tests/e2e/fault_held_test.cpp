// A caller who holds the door's output, by XOFF or by no longer reading the
// line, holds it no longer than the door's own limits, and never past the
// board's signal or the sysop's F9: each ends the door within a second or so
// in every state, with nothing more sent to a caller whose line cannot take it.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <functional>
#include <ostream>
#include <string>

#include "e2e/fault_board.h"
#include "e2e/harness.h"

namespace e2e {
namespace {

using Clock = std::chrono::steady_clock;

// Generous for the sanitizer build on a busy machine; the door without its
// bounded waits never ends at all here.
constexpr auto kPromptEnd = 3s;

// The door's own screen on the sysop's side, above the status area (whose
// time left ticks on: every second under the fast clock).
std::string SysopScreenAboveStatus(Session& s) {
  std::string text;
  for (int row = 1; row <= s.sysop().rows() - 2; ++row) text += s.sysop().RowText(row) + '\n';
  return text;
}

// Waits until the door's screen on the sysop's side has not changed for a
// while: the door is held and draws nothing new.
void WaitUntilSysopScreenStill(Session& s, std::chrono::milliseconds still = 500ms) {
  std::string last = SysopScreenAboveStatus(s);
  auto since = Clock::now();
  auto until = Clock::now() + kDefaultTimeout;
  while (Clock::now() < until && Clock::now() - since < still) {
    s.Pump(50ms);
    std::string now = SysopScreenAboveStatus(s);
    if (now != last) {
      last = now;
      since = Clock::now();
    }
  }
}

struct HeldState {
  const char* name;
  int users;
  // Brings the door into the state; false when it could not.
  std::function<bool(Session&)> enter;
  bool callerGetsNothingMore;  // the line cannot take the shutdown's colour reset
};

bool XoffAtMenu(Session& s) {
  if (!s.WaitForCallerText("Command?")) return false;
  WaitUntilCallerLineQuiet(s);
  s.CallerTypeBytes("\x13");
  s.Pump(300ms);
  return s.running();
}

bool XoffInListing(Session& s) {
  if (!s.WaitForCallerText("Command?")) return false;
  WaitUntilCallerLineQuiet(s);
  std::size_t atMenu = s.callerReceived().size();
  s.CallerTypeBytes("V\x13");
  WaitUntilSysopScreenStill(s);
  return s.running() && s.callerReceived().find("continue...", atMenu) == std::string::npos;
}

bool StalledInListing(Session& s) {
  if (!s.WaitForCallerText("Command?")) return false;
  WaitUntilCallerLineQuiet(s);
  s.StopReadingCaller();
  // Page after page, far more than the line holds.
  s.CallerTypeBytes("V" + std::string(200, ' '));
  WaitUntilSysopScreenStill(s, 1000ms);
  return s.running();
}

bool InChat(Session& s) {
  if (!s.WaitForCallerText("Command?")) return false;
  s.Press(Key::kF10);
  return s.WaitForCallerText("Chat Mode");
}

const HeldState kStates[] = {
    {"XoffAtMenu", 200, XoffAtMenu, true},
    {"XoffInListing", 3000, XoffInListing, true},
    {"StalledInListing", 5000, StalledInListing, true},
    {"InChat", 200, InChat, false},
};

struct Ending {
  const char* name;
  std::function<void(Session&)> send;
};

const Ending kEndings[] = {
    {"Sigterm", [](Session& s) { s.Kill(SIGTERM); }},
    {"Sighup", [](Session& s) { s.Kill(SIGHUP); }},
    {"F9", [](Session& s) { s.Press(Key::kF9); }},
};

struct HeldCase {
  HeldState state;
  Ending ending;
};

void PrintTo(const HeldCase& c, std::ostream* os) { *os << c.state.name << c.ending.name; }

std::vector<HeldCase> AllCases() {
  std::vector<HeldCase> cases;
  for (const HeldState& state : kStates) {
    for (const Ending& ending : kEndings) cases.push_back({state, ending});
  }
  return cases;
}

class HeldEndingTest : public ::testing::TestWithParam<HeldCase> {};

TEST_P(HeldEndingTest, EndsTheDoorAtOnce) {
  const HeldCase& c = GetParam();
  FaultBoard board(c.state.users);
  Session s(board.Remote());
  ASSERT_TRUE(c.state.enter(s)) << "the door did not reach the state";
  std::size_t before = s.callerReceived().size();
  auto start = Clock::now();
  c.ending.send(s);
  EXPECT_EQ(s.WaitForExit(), 0);
  EXPECT_LT(Clock::now() - start, kPromptEnd);
  EXPECT_TRUE(s.SysopTerminalIsCooked());
  if (c.state.callerGetsNothingMore) {
    s.StopReadingCaller(false);
    EXPECT_EQ(s.callerReceived().size(), before) << "the door waited to send the caller more";
  }
}

INSTANTIATE_TEST_SUITE_P(States, HeldEndingTest, ::testing::ValuesIn(AllCases()),
                         [](const ::testing::TestParamInfo<HeldCase>& param) {
                           return std::string(param.param.state.name) + param.param.ending.name;
                         });

// Under the fast clock: three door minutes are three seconds.
TEST(HeldLimitTest, XoffAtTheMenuAndNothingElseEndsByInactivity) {
  FaultBoard board;
  Session s(board.RemoteFast());
  ASSERT_TRUE(XoffAtMenu(s));
  std::size_t before = s.callerReceived().size();
  EXPECT_EQ(s.WaitForExit(), 0);
  EXPECT_TRUE(s.sysop().Contains("Keyboard input time has expired!"));
  EXPECT_EQ(s.callerReceived().size(), before) << "the ending waited for the caller's XON";
}

TEST(HeldLimitTest, CallerWhoStopsReadingIsEndedByTheLimitsNotHeldForEachByte) {
  FaultBoard board(5000);
  Session s(board.RemoteFast());
  // The whole state lasts about five seconds here: on a busy machine the door
  // may be gone by the time its screen has been still long enough.
  StalledInListing(s);
  // One byte's budget (two door minutes), then the pages go nowhere at once
  // and the pager waits out the inactivity limit.
  EXPECT_EQ(s.WaitForExit(30s), 0);
  // In the listing, not at the menu before it.
  EXPECT_TRUE(s.sysop().Contains("Keyboard input time has expired!")) << s.sysop().ScreenText();
  EXPECT_TRUE(s.sysop().Contains("User Number")) << s.sysop().ScreenText();
}

}  // namespace
}  // namespace e2e
