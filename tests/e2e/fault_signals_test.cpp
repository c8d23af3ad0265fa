// Signals from the host: SIGTERM, and every other signal whose default ends a
// process, ends the door through its shutdown (the caller's colour reset, the
// port closed, the sysop's terminal restored) with exit code 0; SIGHUP does the
// same, except on a stdio line, where it is the caller hanging up; SIGQUIT
// puts every terminal back and dumps core; SIGPIPE never ends the door.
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
  ProgramOptions options = board.Remote();
  options.term = "xterm-256color";  // full-screen mode to leave
  Session s(options);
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
  EXPECT_FALSE(s.sysop().altScreen());
  // The shutdown's colour reset is all the caller got after the signal: the
  // port was still open when it ran, and no ending message was written.
  std::string after = s.callerReceived().substr(before);
  EXPECT_TRUE(IsOneColourSequence(after)) << testing::PrintToString(after);
}

// Signals whose default action ends a process without a core dump.
const SignalCase kOtherEndingSignals[] = {
    {"Sigint", SIGINT, false},   {"Sigusr1", SIGUSR1, false},     {"Sigusr2", SIGUSR2, true},
    {"Sigalrm", SIGALRM, false}, {"Sigvtalrm", SIGVTALRM, false}, {"Sigprof", SIGPROF, false},
    {"Sigxcpu", SIGXCPU, false}, {"Sigxfsz", SIGXFSZ, false},     {"Sigpwr", SIGPWR, false},
    {"Sigio", SIGIO, false},     {"Sigrtmin", SIGRTMIN, false},   {"Sigrtmax", SIGRTMAX, true},
};

std::string SignalCaseName(const ::testing::TestParamInfo<SignalCase>& param) {
  return param.param.name;
}

INSTANTIATE_TEST_SUITE_P(Signals, EndingSignalTest,
                         ::testing::Values(SignalCase{"SigtermAtMenu", SIGTERM, false},
                                           SignalCase{"SigtermAtPager", SIGTERM, true},
                                           SignalCase{"SighupAtMenu", SIGHUP, false}),
                         SignalCaseName);
INSTANTIATE_TEST_SUITE_P(OtherSignals, EndingSignalTest, ::testing::ValuesIn(kOtherEndingSignals),
                         SignalCaseName);

// A board that hands the door a fresh pty as its standard streams gets it back
// as it was: cooked, whatever signal ended the door.
class StdioEndingSignalTest : public ::testing::TestWithParam<SignalCase> {};

ProgramOptions StdioCaller(const FaultBoard& board) {
  ProgramOptions options = board.Remote();
  options.callerLine = false;
  options.callerOnStdio = true;
  options.callerRaw = false;
  return options;
}

TEST_P(StdioEndingSignalTest, PutsTheCallersTerminalBack) {
  FaultBoard board;
  Session s(StdioCaller(board));
  ASSERT_TRUE(s.WaitForCallerText("Command?"));
  ASSERT_FALSE(s.CallerTerminalIsCooked()) << "the door did not make the line raw";
  s.Kill(GetParam().signal);
  EXPECT_EQ(s.WaitForExit(), 0);
  EXPECT_TRUE(s.CallerTerminalIsCooked());
}

INSTANTIATE_TEST_SUITE_P(Signals, StdioEndingSignalTest,
                         ::testing::Values(SignalCase{"Sigterm", SIGTERM, false}), SignalCaseName);
INSTANTIATE_TEST_SUITE_P(OtherSignals, StdioEndingSignalTest,
                         ::testing::ValuesIn(kOtherEndingSignals), SignalCaseName);

// SIGQUIT stays the debugging signal: it still dumps core, but only after
// every terminal is back as it was.
TEST(QuitSignalTest, PutsTheSysopsTerminalBackThenDumpsCore) {
  FaultBoard board;
  ProgramOptions options = board.Remote();
  options.term = "xterm-256color";
  Session s(options);
  ASSERT_TRUE(s.WaitForCallerText("Command?"));
  s.Kill(SIGQUIT);
  EXPECT_EQ(s.WaitForExit(), 128 + SIGQUIT);
  EXPECT_TRUE(s.SysopTerminalIsCooked());
  EXPECT_FALSE(s.sysop().altScreen());
}

TEST(QuitSignalTest, PutsTheStdioCallersTerminalBackThenDumpsCore) {
  FaultBoard board;
  Session s(StdioCaller(board));
  ASSERT_TRUE(s.WaitForCallerText("Command?"));
  s.Kill(SIGQUIT);
  EXPECT_EQ(s.WaitForExit(), 128 + SIGQUIT);
  EXPECT_TRUE(s.CallerTerminalIsCooked());
}

// On a stdio line SIGHUP is the caller hanging up: the wait ends at once with
// the carrier-loss ending. The clock is real, so the bound fails a door that
// waits for the inactivity limit (three minutes) or a byte's two-minute budget,
// and still leaves room for a busy machine (bench/hangup_bench measures the
// real figure).
TEST(StdioHangUpSignalTest, SighupIsTheCallerHangingUp) {
  FaultBoard board;
  ProgramOptions options = board.Remote();
  options.callerLine = false;
  options.callerOnStdio = true;
  Session s(options);
  ASSERT_TRUE(s.WaitForCallerText("Command?"));
  s.Kill(SIGHUP);
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(s.WaitForExit(), 0);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
  EXPECT_NE(s.standardError().find("Loss of Carrier Detected!  Returning to BBS!"),
            std::string::npos)
      << s.standardError();
}

// The exit code is the door's own in every build: under the sanitizers, the
// terminal library's leak for a terminal type it does not know is no leak of
// the door's (the harness's own suppressions are left out here).
TEST(ExitCodeTest, UnknownTerminalTypeEndsWithTheDoorsCode) {
  FaultBoard board;
  ProgramOptions options = board.Remote();
  options.term = "no-such-terminal";
  options.env.push_back("LSAN_OPTIONS=print_suppressions=0");
  Session s(options);
  ASSERT_TRUE(s.WaitForCallerText("Command?"));
  s.CallerTypeBytes("R");
  EXPECT_EQ(s.WaitForExit(), 0) << s.standardError();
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
