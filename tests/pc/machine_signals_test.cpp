/*
 * Checks how process signals reach the door through the emulated machine and the host lines. Most
 * tests note or raise a signal and then make a call that pumps. If the door has to stop, that call
 * throws host::HaltRequest, and the fixture turns it into a number to compare. The stdio tests put
 * pipes or a pseudo-terminal on descriptors 0 and 1 for a while and watch the line's modem inputs
 * or the terminal's settings. The crash test runs in a forked child, because its subject ends the
 * process.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <string>

#include "host/clock.h"
#include "host/halt.h"
#include "host/host_line.h"
#include "host/host_state.h"
#include "host/host_wait.h"
#include "host/signals.h"
#include "pc/machine.h"
#include "pc/uart16550.h"
#include "support/fresh_machine.h"
#include "support/pty_pair.h"

namespace pc {
namespace {

int exitProcedureRuns = 0;
void CountingExitProcedure() { ++exitProcedureRuns; }

// Tests also call SetUp in their middle to start a new case, so it has to undo whatever an earlier
// halt left behind, including the count of exit procedure runs.
class SignalTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing_support::FreshMachine();
    exitProcedureRuns = 0;
    host::SetExitProcedure(CountingExitProcedure);
    // COM1 gets a path where no device exists, so a test does not depend on the serial ports of
    // the computer it runs on.
    setenv("GANVIX_COM1", "/nonexistent/ttyS0", 1);
  }
  void TearDown() override {
    testing_support::FreshMachine();
    unsetenv("GANVIX_COM1");
    unsetenv("GANVIX_COM2");
  }
  // The exit code of the halt that pump point call raised, or -1 for none.
  template <typename F>
  int HaltCodeOf(F call) {
    // Only a halt is caught; another exception would go on to the test framework. The halts
    // expected here carry code 0, so -1 cannot be mistaken for one.
    try {
      call();
    } catch (const host::HaltRequest& halt) {
      return halt.exitCode;
    }
    return -1;
  }
};

TEST_F(SignalTest, TermHaltsWithZeroAtTheNextPumpPoint) {
  struct Case {
    const char* name;
    void (*pumpPoint)();
  };
  const Case cases[] = {
      {"In", [] { In(0x3F8 + kUartLsr); }},
      {"Out", [] { Out(0x3F8 + kUartScr, 1); }},
      {"PumpAll", [] { host::PumpAll(); }},
      {"WaitForActivity", [] { host::WaitForActivity(host::NowNanos()); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Without this the second case would count two runs of the exit procedure.
    SetUp();
    host::InstallSignalHandlers();  // the waits' participant
    In(0x3F8 + kUartScr);           // COM1 attached, so its participant pumps too
    host::NoteSignalForTest(SIGTERM);
    EXPECT_EQ(HaltCodeOf(c.pumpPoint), 0);
    EXPECT_EQ(exitProcedureRuns, 1) << "the door's shutdown ran";
    // The signal was used up by the first halt, so the same pump point now returns normally.
    EXPECT_EQ(HaltCodeOf(c.pumpPoint), -1) << "one halt only";
  }
}

// Setting bit 7 of LCR turns the first two registers into the divisor latch. A halt between the
// two LCR writes would leave the chip in that state, so the noted signal waits until interrupts
// come back on, and that very call raises it.
TEST_F(SignalTest, NoHaltInsideARegisterSequenceWithInterruptsOff) {
  host::NoteSignalForTest(SIGTERM);
  DisableInterrupts();
  EXPECT_EQ(HaltCodeOf([] {
              In(0x3F8 + kUartLcr);
              Out(0x3F8 + kUartLcr, 0x83);
              Out(0x3F8 + kUartDll, 12);
              Out(0x3F8 + kUartLcr, 0x03);
            }),
            -1);
  EXPECT_EQ(HaltCodeOf([] { EnableInterrupts(); }), 0);
}

TEST_F(SignalTest, HangUpIsTermUnlessALineIsStdio) {
  host::NoteSignalForTest(SIGHUP);
  EXPECT_EQ(HaltCodeOf([] {
              host::PumpAll();
              In(0x3F8);
            }),
            0);

  // The second half starts anew and names COM2 as stdio. It reads only a COM1 port, yet the
  // setting alone changes what the hang-up means.
  SetUp();
  setenv("GANVIX_COM2", "stdio", 1);
  host::NoteSignalForTest(SIGHUP);
  EXPECT_EQ(HaltCodeOf([] { In(0x3F8); }), -1)
      << "the caller's stdio line hung up, the door goes on";
  EXPECT_EQ(exitProcedureRuns, 0);
}

TEST_F(SignalTest, RealTermSignalEndsABlockedWaitAtOnce) {
  host::InstallSignalHandlers();
  std::int64_t start = host::NowNanos();
  // raise() returns after the handler has run, so the signal is already noted when the wait
  // begins. The wait must see it at entry and not sleep towards its deadline five seconds away.
  raise(SIGTERM);
  EXPECT_EQ(HaltCodeOf([] { host::WaitForActivity(host::NowNanos() + 5'000'000'000); }), 0);
  EXPECT_LT(host::NowNanos() - start, 1'000'000'000);
}

TEST_F(SignalTest, BrokenPipeDoesNotKill) {
  host::InstallSignalHandlers();
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  // With the read end closed the write fails. Under the default action SIGPIPE would end the test
  // program here, before errno could be looked at.
  close(fds[0]);
  EXPECT_EQ(write(fds[1], "x", 1), -1);
  EXPECT_EQ(errno, EPIPE);
  close(fds[1]);
}

// Standard input and output replaced for the life of the object.
class RedirectedStdio {
 public:
  // The originals are duplicated before dup2 replaces them. The descriptors passed in stay the
  // caller's to close.
  RedirectedStdio(int in, int out) : savedIn_(dup(0)), savedOut_(dup(1)) {
    dup2(in, 0);
    dup2(out, 1);
  }
  ~RedirectedStdio() {
    dup2(savedIn_, 0);
    dup2(savedOut_, 1);
    close(savedIn_);
    close(savedOut_);
  }

 private:
  int savedIn_;
  int savedOut_;
};

TEST_F(SignalTest, StdioLineCarriesBytesAndHangsUpOnEofOrSignal) {
  int toDoor[2];
  int fromDoor[2];
  ASSERT_EQ(pipe(toDoor), 0);
  ASSERT_EQ(pipe(fromDoor), 0);
  {
    RedirectedStdio redirect(toDoor[0], fromDoor[1]);
    auto line = host::HostLine::Open("stdio");
    ASSERT_EQ(line->kind(), host::HostLineKind::kStdio);
    ASSERT_EQ(write(toDoor[1], "in", 2), 2);
    line->Service();
    std::uint8_t a = 0;
    std::uint8_t b = 0;
    ASSERT_TRUE(line->ReceiveByte(a) && line->ReceiveByte(b));
    EXPECT_EQ(std::string({static_cast<char>(a), static_cast<char>(b)}), "in");
    line->Transmit('o');
    line->Transmit('k');
    line->Flush();
    char got[2] = {};
    // This read blocks on an empty pipe, so the Flush above has to have written both bytes.
    ASSERT_EQ(read(fromDoor[0], got, 2), 2);
    EXPECT_EQ(std::string(got, 2), "ok");
    EXPECT_NE(line->ModemInputs() & host::kMsrDcd, 0);

    host::NoteStdioHangUp();
    line->Service();
    EXPECT_EQ(line->ModemInputs() & host::kMsrDcd, 0) << "SIGHUP on stdio is the caller hanging up";
    // The hang-up is noted in the shared host state and not in the line, so it would otherwise
    // drop the second line's carrier too.
    host::Host().lines.stdioHangUpNoted = false;  // a second stdio line, not hung up

    auto second = host::HostLine::Open("stdio");
    // This closes the pipe's one write end, so the next read of descriptor 0 reports end of input.
    close(toDoor[1]);
    second->Service();
    EXPECT_EQ(second->ModemInputs() & host::kMsrDcd, 0) << "end of input is a hang-up";
    EXPECT_EQ(second->ModemInputs() & host::kMsrCts, host::kMsrCts);
  }
  close(toDoor[0]);
  close(fromDoor[0]);
  close(fromDoor[1]);
}

TEST_F(SignalTest, StdioTerminalGoesRawWithoutSignalsAndIsRestored) {
  testing_support::PtyPair pty;
  int slave = open(pty.slavePath().c_str(), O_RDWR | O_NOCTTY);
  ASSERT_GE(slave, 0);
  termios before{};
  tcgetattr(slave, &before);
  // If the terminal did not start with ISIG set, finding it cleared later would prove nothing.
  ASSERT_TRUE(before.c_lflag & ISIG);
  {
    RedirectedStdio redirect(slave, slave);
    // Declared after the redirect and so destroyed before it: the line can still reach the
    // terminal through descriptors 0 and 1 when it puts the settings back.
    auto line = host::HostLine::Open("stdio");
    termios during{};
    tcgetattr(slave, &during);
    EXPECT_FALSE(during.c_lflag & (ISIG | ICANON | ECHO));
    EXPECT_FALSE(during.c_oflag & OPOST);
  }
  termios after{};
  tcgetattr(slave, &after);
  EXPECT_EQ(after.c_lflag, before.c_lflag);
  EXPECT_EQ(after.c_iflag, before.c_iflag);
  // O_NONBLOCK belongs to the open file description, which dup2 shares, so a change made through
  // descriptor 0 would show here.
  EXPECT_EQ(fcntl(slave, F_GETFL) & O_NONBLOCK, 0) << "descriptor flags put back";
  close(slave);
}

}  // namespace
}  // namespace pc

namespace pc {
namespace {

TEST(CrashTest, CrashPutsAStdioTerminalBack) {
  testing_support::PtyPair pty;
  int slave = open(pty.slavePath().c_str(), O_RDWR | O_NOCTTY);
  ASSERT_GE(slave, 0);
  termios before{};
  tcgetattr(slave, &before);
  // The parent keeps its own descriptor of the terminal, so it can read the settings after the
  // child has died.
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    dup2(slave, 0);
    dup2(slave, 1);
    setenv("GANVIX_COM1", "stdio", 1);
    // The machine's part of what main registers for a crash.
    host::SetFatalSignalCleanup(MachineRestoreTerminals);
    host::InstallSignalHandlers();
    In(0x3F8 + kUartScr);  // opens the line: the terminal goes raw
    termios raw{};
    tcgetattr(0, &raw);
    // Status 3 tells the parent that the terminal did not go raw, in which case a restored one
    // would mean nothing. _exit skips the exit handlers copied from the parent.
    if (raw.c_lflag & ISIG) _exit(3);
    abort();
  }
  int status = 0;
  waitpid(child, &status, 0);
  // The cleanup must not swallow the crash: the child still has to die of the signal.
  ASSERT_TRUE(WIFSIGNALED(status)) << "exit " << WEXITSTATUS(status);
  EXPECT_EQ(WTERMSIG(status), SIGABRT);
  termios after{};
  tcgetattr(slave, &after);
  EXPECT_EQ(after.c_lflag, before.c_lflag);
  close(slave);
}

}  // namespace
}  // namespace pc
