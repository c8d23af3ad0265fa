// Signals from the host: SIGTERM ends the door through its shutdown (the
// caller's colour reset, the port closed, the sysop's terminal restored) with
// exit code 0; SIGHUP does the same, except on a stdio line, where it is the
// caller hanging up; SIGPIPE never ends the door.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <ostream>
#include <string>

#include "e2e/fault_board.h"
#include "e2e/harness.h"

namespace e2e {
namespace {

struct SignalCase {
  const char* name;
  int signal;
  bool atPager;  // else at the menu
};

void PrintTo(const SignalCase& c, std::ostream* os) { *os << c.name; }

class EndingSignalTest : public ::testing::TestWithParam<SignalCase> {};

TEST_P(EndingSignalTest, RunsTheShutdownAndExitsWithZero) {
  const SignalCase& c = GetParam();
  FaultBoard board;
  Session s(board.Remote());
  ASSERT_TRUE(s.WaitForCallerText("Command?"));
  if (c.atPager) {
    s.CallerTypeBytes("V");
    ASSERT_TRUE(s.WaitForCallerText("continue..."));
  }
  WaitUntilCallerLineQuiet(s);
  std::size_t before = s.callerReceived().size();
  s.Kill(c.signal);
  EXPECT_EQ(s.WaitForExit(), 0);
  s.Pump(100ms);
  EXPECT_TRUE(s.SysopTerminalIsCooked());
  // The shutdown's colour reset is all the caller got after the signal: the
  // port was still open when it ran, and no ending message was written.
  std::string after = s.callerReceived().substr(before);
  EXPECT_TRUE(IsOneColourSequence(after)) << testing::PrintToString(after);
}

INSTANTIATE_TEST_SUITE_P(Signals, EndingSignalTest,
                         ::testing::Values(SignalCase{"SigtermAtMenu", SIGTERM, false},
                                           SignalCase{"SigtermAtPager", SIGTERM, true},
                                           SignalCase{"SighupAtMenu", SIGHUP, false}),
                         [](const ::testing::TestParamInfo<SignalCase>& param) {
                           return param.param.name;
                         });

// On a stdio line SIGHUP is the caller hanging up: the wait ends at once with
// the carrier-loss ending, long before the inactivity limit (a few seconds at
// the fast clock).
TEST(StdioHangUpSignalTest, SighupIsTheCallerHangingUp) {
  FaultBoard board;
  ProgramOptions options = board.RemoteFast();
  options.callerLine = false;
  options.callerOnStdio = true;
  Session s(options);
  ASSERT_TRUE(s.WaitForCallerText("Command?"));
  s.Kill(SIGHUP);
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(s.WaitForExit(), 0);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(2500));
}

TEST(SigpipeTest, NeverEndsTheDoor) {
  FaultBoard board;
  Session s(board.Remote());
  ASSERT_TRUE(s.WaitForCallerText("Command?"));
  for (int i = 0; i < 3; ++i) s.Kill(SIGPIPE);
  s.Pump(200ms);
  ASSERT_TRUE(s.running());
  s.CallerTypeBytes("R");
  EXPECT_TRUE(s.WaitForCallerText("Now returning you to"));
  EXPECT_EQ(s.WaitForExit(), 0);
}

}  // namespace
}  // namespace e2e
