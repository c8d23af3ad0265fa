/*
 * Runs DoorStartup from configuration and drop file to an open port and a drawn screen, then the
 * shutdown that a halt sets off. The fixture fakes the surroundings: a UART on a chosen address
 * and interrupt line, a local console with queued keys and a test clock. A test writes the board's
 * files, installs the UART or the keys, calls Start and reads the session, port and screen;
 * HaltNow then ends the session. Halts arrive as HaltRequest exceptions, so a test can go on after
 * one. This state is shared by the process, so loops call ResetDoorState before each case.
 */
#include "door/door_startup.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "comm/multitasker.h"
#include "comm/uart_driver.h"
#include "door/door_session.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/diagnostics.h"
#include "platform/halt.h"
#include "platform/machine.h"
#include "session/screen_copy.h"
#include "session/status_line.h"
#include "support/door_state.h"
#include "support/fake_uart_bus.h"
#include "support/temp_dir.h"

namespace {

std::string TribbsSys(int comPort, int rate, const char* ansi = "Y") {
  return "1\r\nJane Caller\r\n\r\n25\r\n\r\n" + std::string(ansi) + "\r\n45\r\n\r\n\r\n\r\n1\r\n" +
         std::to_string(comPort) + "\r\n" + std::to_string(rate) + "\r\n";
}

class DoorStartupTest : public ::testing::Test {
 protected:
  DoorStartupTest() { testing_support::ResetDoorState(); }
  ~DoorStartupTest() override {
    // The port is closed while the fake UART still exists; freeing the UART first would leave an
    // open port with no hardware behind it.
    comm::PortClose();
    uart_.reset();
    testing_support::ResetDoorState();
  }

  // A TRIBBS board: configuration with drop directory and locked rate, and
  // its TRIBBS.SYS.
  void WriteBoard(const std::string& dropFile, int lockedRate = 0) {
    dir_.Write("DROP/TRIBBS.SYS", dropFile);
    dir_.Write("GANVIX.CFG", "TRIBBS\r\n" + dir_.At("DROP") + "\r\nTest Board\r\nunused\r\n" +
                                 std::to_string(lockedRate) + "\r\n" + dir_.path() + "\r\n");
    configPath_ = dir_.At("GANVIX.CFG");
  }

  // The sysop at the local keyboard types a name at the logon prompt.
  void LocalKeys() {
    // The view has to be there before Start, since a local logon is refused without one.
    platform::PretendViewForTest();
    platform::PushKeys("Sysop\r");
  }

  void UseUart(std::uint16_t base, int irq) {
    // The new bus is built before the assignment destroys the old one, and Install follows when
    // the new one alone is left.
    uart_ = std::make_unique<testing_support::FakeUartBus>(base, irq);
    uart_->Install();
  }

  // DoorStartup with the configuration and extra arguments; the exit code of
  // a halt, or -1 when it returned.
  int Start(std::vector<std::string> extra = {}) {
    // args_ owns the text and argv_ points into it, so args_ is filled completely first; growing
    // it later could move the strings and leave dangling pointers. Both are members so that the
    // pointers stay valid after Start returns, when tests still ask for CommandLineArgument.
    args_ = {"ganvix", configPath_};
    for (auto& a : extra) args_.push_back(a);
    argv_.clear();
    for (auto& a : args_) argv_.push_back(a.c_str());
    try {
      door::DoorStartup(static_cast<int>(argv_.size()), argv_.data());
    } catch (const platform::HaltRequest& halt) {
      return halt.exitCode;
    }
    return -1;
  }

  // Gives the exit code carried by the halt; -1 would mean that Halt returned.
  int HaltNow() {
    try {
      platform::Halt(0);
    } catch (const platform::HaltRequest& halt) {
      return halt.exitCode;
    }
    return -1;
  }

  // Columns and rows count from 1. Blanks at the end are kept, so a cleared row equals a string of
  // 80 spaces.
  std::string Row(int row) const {
    std::string text;
    for (int column = 1; column <= 80; ++column)
      text.push_back(static_cast<char>(platform::CellChar(column, row)));
    return text;
  }

  platform::ScopedTestClock clock_{platform::LocalDateTime{2026, 12, 22, 14, 30, 15, 40}};
  testing_support::TempDir dir_;
  std::string configPath_;
  std::vector<std::string> args_;
  std::vector<const char*> argv_;
  std::unique_ptr<testing_support::FakeUartBus> uart_;
};

TEST_F(DoorStartupTest, LocalLogonLaysOutTheScreen) {
  WriteBoard(TribbsSys(1, 2400));
  LocalKeys();
  EXPECT_EQ(Start({"/L"}), -1);
  EXPECT_EQ(door::doorSession.userName, "Sysop");
  EXPECT_EQ(door::doorSession.baudRate, 0);
  EXPECT_EQ(door::doorSession.irqNumber, 0);
  EXPECT_FALSE(comm::portState.portIsOpen);
  EXPECT_EQ(door::doorSession.logonTime.hours, 14);
  EXPECT_EQ(door::doorSession.logonTime.minutes, 30);
  EXPECT_EQ(door::doorSession.logonTime.seconds, 15);
  EXPECT_EQ(platform::WindowTop(), 1);
  // The window stops at row 23 so that scrolling text can't reach the status lines on rows 24 and
  // 25.
  EXPECT_EQ(platform::WindowBottom(), 23);
  EXPECT_EQ(platform::textAttr, 0x07);
  EXPECT_EQ(Row(1), std::string(80, ' '));  // the logon prompt was cleared away
  EXPECT_NE(Row(25).find("(LOCAL)"), std::string::npos);
  EXPECT_EQ(platform::CellAttr(1, 24), 0x70);
  // The program's name is not counted: the two arguments are the configuration path and /L. Asking
  // past the last one gives empty text.
  EXPECT_EQ(door::CommandLineArgumentCount(), 2);
  EXPECT_EQ(door::CommandLineArgument(1), configPath_);
  EXPECT_EQ(door::CommandLineArgument(3), "");
}

TEST_F(DoorStartupTest, RemoteCallerOpensThePortAtTheLockedOrTheCallersRate) {
  struct Case {
    int lockedRate;
    int callerRate;
    std::uint16_t divisor;
  } cases[] = {{0, 2400, 48}, {38400, 2400, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lockedRate);
    testing_support::ResetDoorState();
    UseUart(0x2F8, 3);
    WriteBoard(TribbsSys(2, c.callerRate), c.lockedRate);
    EXPECT_EQ(Start(), -1);
    EXPECT_TRUE(comm::portState.portIsOpen);
    EXPECT_EQ(uart_->Divisor(), c.divisor);
    // The line control register is at base + 3. Its top bit switches access to the divisor and is
    // no part of the data format, so it is masked out.
    EXPECT_EQ(uart_->Register(0x2FB) & 0x7F, 0x03);  // 8 data bits, no parity, 1 stop bit
    EXPECT_EQ(door::doorSession.baudRate, c.callerRate);
    EXPECT_NE(Row(25).find("(2400)"), std::string::npos);
    comm::PortClose();
  }
}

TEST_F(DoorStartupTest, InterruptLineArgument) {
  struct Case {
    std::string argument;
    std::uint8_t vector;  // hooked vector
  } cases[] = {{"5", 0x0D}, {"X", 0x0B}, {"0", 0x0B}, {"/L", 0x0B}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.argument);
    testing_support::ResetDoorState();
    UseUart(0x2F8, c.vector - 8);
    WriteBoard(TribbsSys(2, 2400));
    if (c.argument == "/L") LocalKeys();
    EXPECT_EQ(Start({c.argument}), -1);
    if (c.argument == "/L") {
      EXPECT_FALSE(comm::portState.portIsOpen);  // local: port 0
      continue;
    }
    EXPECT_EQ(door::doorSession.irqNumber, c.argument == "5" ? 5 : 0);
    EXPECT_EQ(platform::GetVector(c.vector), &comm::PortInterruptHandler);
    comm::PortClose();
  }
}

TEST_F(DoorStartupTest, InterruptLineOutOfRangeStopsBeforeThePort) {
  // Both texts are proper numbers, so unlike X they are not taken as "none given" but stop
  // start-up with exit code 1.
  for (std::string argument : {"16", "-1"}) {
    SCOPED_TRACE(argument);
    testing_support::ResetDoorState();
    UseUart(0x2F8, 3);
    WriteBoard(TribbsSys(2, 2400), 38400);
    EXPECT_EQ(Start({argument}), 1);
    EXPECT_FALSE(comm::portState.portIsOpen);
    EXPECT_EQ(uart_->transmitted, "");
    std::string screen;
    // Rows are joined from the top, so a smaller offset means a higher row, and the comparison
    // below shows that the notice was written before the error.
    for (int row = 1; row <= 23; ++row) screen += Row(row) + "\n";
    std::size_t notice = screen.find("\xFE Serial port locked at: 38400");
    std::size_t failure = screen.find("\xFE ERROR: Invalid Nonstandard IRQ!");
    ASSERT_NE(notice, std::string::npos) << screen;
    ASSERT_NE(failure, std::string::npos) << screen;
    EXPECT_LT(notice, failure);
    // The exit procedure ran: the status area is blank in light grey.
    EXPECT_EQ(Row(24), std::string(80, ' '));
    EXPECT_EQ(platform::CellAttr(1, 24), 0x07);
  }
}

TEST_F(DoorStartupTest, RemoteRateOnAPortThatDoesNotExistRunsAsLocal) {
  UseUart(0x3F8, 4);
  // Port 7 doesn't exist, yet start-up goes on: the rate drops from 9600 to 0, which marks the
  // session as local, and nothing is sent to the UART.
  WriteBoard(TribbsSys(7, 9600));
  EXPECT_EQ(Start(), -1);
  EXPECT_EQ(door::doorSession.baudRate, 0);
  EXPECT_FALSE(comm::portState.portIsOpen);
  EXPECT_NE(Row(25).find("(LOCAL)"), std::string::npos);
  EXPECT_EQ(uart_->transmitted, "");
}

TEST_F(DoorStartupTest, MonochromeConsoleSelectsTheMonochromeSegment) {
  WriteBoard(TribbsSys(1, 2400));
  LocalKeys();
  Start({"/L"});
  // The console the tests run on decides which segment is right, so the expected value is chosen
  // at run time.
  EXPECT_EQ(session::videoSegment, platform::StartedInMonochrome() ? session::kMonoVideoSegment
                                                                   : session::kColorVideoSegment);
}

TEST_F(DoorStartupTest, ShutdownResetsTheCallersColourOnceClosesThePortAndBlanksTheStatusArea) {
  UseUart(0x3F8, 4);
  WriteBoard(TribbsSys(1, 9600));
  ASSERT_EQ(Start(), -1);
  // The status area must hold text now, or finding it blank after the halt would prove nothing.
  ASSERT_NE(Row(24), std::string(80, ' '));
  // Drops what start-up sent, so the comparison sees the bytes of the shutdown alone.
  uart_->transmitted.clear();
  EXPECT_EQ(HaltNow(), 0);
  // The sequence clears the attributes and sets light grey on black. It has to go out before the
  // port is closed.
  EXPECT_EQ(uart_->transmitted, "\x1b[0;37;40m");
  EXPECT_FALSE(comm::portState.portIsOpen);
  EXPECT_EQ(Row(24), std::string(80, ' '));
  EXPECT_EQ(Row(25), std::string(80, ' '));
  EXPECT_EQ(platform::CellAttr(80, 25), 0x07);
  EXPECT_EQ(platform::WhereY(), 1);  // row 1 of the window on rows 24-25
  EXPECT_EQ(platform::WindowTop(), 24);
  // A second halt does not run it again.
  uart_->transmitted.clear();
  EXPECT_EQ(HaltNow(), 0);
  EXPECT_EQ(uart_->transmitted, "");
}

TEST_F(DoorStartupTest, ShutdownSendsNothingWithAnsiOff) {
  UseUart(0x3F8, 4);
  WriteBoard(TribbsSys(1, 9600, "N"));
  ASSERT_EQ(Start(), -1);
  uart_->transmitted.clear();
  HaltNow();
  EXPECT_EQ(uart_->transmitted, "");
  EXPECT_FALSE(comm::portState.portIsOpen);
}

TEST_F(DoorStartupTest, SessionEndingIsOneLineForTheBoardsLogWhenHeadless) {
  struct Case {
    const char* cause;  // noted before the halt; "" for none
    const char* how;
  };
  const Case cases[] = {
      {"Loss of Carrier Detected!  Returning to BBS!",
       "Loss of Carrier Detected!  Returning to BBS!"},
      {"ended by the sysop (F9)", "ended by the sysop (F9)"},
      {"signal SIGTERM", "signal SIGTERM"},
      {"", "ended"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.how);
    testing_support::ResetDoorState();
    UseUart(0x3F8, 4);
    WriteBoard(TribbsSys(1, 9600));
    ASSERT_EQ(Start({"--node", "3"}), -1);
    std::vector<std::string> diagnostics;
    // The sink holds a reference to this round's vector, so it is taken out again before the
    // vector goes out of scope.
    platform::SetDiagnosticSinkForTest(
        [&](std::string_view line) { diagnostics.emplace_back(line); });
    // The session is logged on at the clock's time during Start; 120 seconds later the line
    // reports 2 minutes used.
    clock_->AdvanceSeconds(120);
    // With no cause noted the line falls back to the plain word "ended".
    if (*c.cause != '\0') platform::NoteEndingCause(c.cause);
    HaltNow();
    platform::SetDiagnosticSinkForTest(nullptr);
    std::string line =
        std::string("session ended: caller \"Jane Caller\", node 3, ") + c.how + ", 2 minutes used";
    EXPECT_EQ(diagnostics, std::vector<std::string>{line});
    // The text can still be asked for after the shutdown and equals the single line that was
    // logged.
    EXPECT_EQ(door::SessionEndingLine(), line);
  }
}

TEST_F(DoorStartupTest, WithAViewOnlyAWaitsEndingTextIsRepeated) {
  struct Case {
    const char* cause;
    bool repeated;
  };
  // With a view the "session ended" line is not written. The first three causes are repeated word
  // for word; the sysop's F9 and a normal return add nothing.
  const Case cases[] = {
      {"Loss of Carrier Detected!  Returning to BBS!", true},
      {"Keyboard input time has expired!", true},
      {"Sorry, your time has expired!", true},
      {"ended by the sysop (F9)", false},
      {"returned to the board", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cause);
    testing_support::ResetDoorState();
    UseUart(0x3F8, 4);
    WriteBoard(TribbsSys(1, 9600));
    platform::PretendViewForTest();
    ASSERT_EQ(Start(), -1);
    std::vector<std::string> diagnostics;
    platform::SetDiagnosticSinkForTest(
        [&](std::string_view line) { diagnostics.emplace_back(line); });
    platform::NoteEndingCause(c.cause);
    HaltNow();
    platform::SetDiagnosticSinkForTest(nullptr);
    EXPECT_EQ(diagnostics,
              c.repeated ? std::vector<std::string>{c.cause} : std::vector<std::string>{});
  }
}

TEST_F(DoorStartupTest, NoEndingLineWhenStartUpFailed) {
  // NODIR is never created, so the drop file is missing and start-up halts before there is a
  // session to report on.
  dir_.Write("GANVIX.CFG", "TRIBBS\r\n" + dir_.At("NODIR") + "\r\nBoard\r\n\r\n0\r\n");
  configPath_ = dir_.At("GANVIX.CFG");
  std::vector<std::string> diagnostics;
  platform::SetDiagnosticSinkForTest(
      [&](std::string_view line) { diagnostics.emplace_back(line); });
  EXPECT_EQ(Start(), 1);
  platform::SetDiagnosticSinkForTest(nullptr);
  // Start-up may write diagnostics of its own, so the lines are searched for the ending text and
  // the list need not be empty.
  for (const std::string& line : diagnostics)
    EXPECT_EQ(line.find("session ended"), std::string::npos);
}

}  // namespace
