/*
 * Runs the door's complete start-up and shutdown against a temporary board directory, a fixed
 * clock and a simulated UART. A test writes a drop file and a configuration, prepares a port or a
 * local view, and calls Start, which gives -1 when DoorStartup returned and the exit code when it
 * halted; HaltNow then triggers the exit procedure. The checks look at the session, the port, the
 * screen rows and the diagnostics. Port, console and session are shared by the whole process, so a
 * loop calls StartAfresh first and sets up the UART, the board and any view after it, before
 * Start.
 */
#include "door/door_startup.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "comm/multitasker.h"
#include "comm/uart_driver.h"
#include "console/console.h"
#include "door/door.h"
#include "host/clock.h"
#include "host/diagnostics.h"
#include "host/halt.h"
#include "host/host_line.h"
#include "pc/machine.h"
#include "session/screen_copy.h"
#include "session/status_line.h"
#include "support/board_files.h"
#include "support/fake_uart_bus.h"
#include "support/fresh_state.h"
#include "support/local_screen.h"
#include "support/temp_dir.h"
#include "text/text_utils.h"

namespace {

// The helper behind this fills in the rest of the file, including the caller's name Jane Caller
// that later tests expect. Port, rate and ANSI are what the tests vary.
std::string TribbsSys(int comPort, int rate, bool ansi = true) {
  return testing_support::TribbsSysBytes({comPort, rate, ansi, 25, 45});
}

// Lines 1 to count of a text drop file, CR LF each: the given ones, and "x"
// for every other (no number line is left empty).
std::string NumberedLines(int count, const std::map<int, std::string>& given) {
  // For example, a count of 3 with {2, "7"} gives "x", "7", "x", each with CR LF. An entry
  // numbered above the count is never reached.
  std::string out;
  for (int line = 1; line <= count; ++line) {
    auto found = given.find(line);
    out += (found == given.end() ? std::string("x") : found->second) + "\r\n";
  }
  return out;
}

// PCBOARD.SYS's record for Jane Caller, record 1 of USERS, with the rate
// field and the port digit given.
std::string PcboardSys(std::string_view rate, char port) {
  // The record has fixed offsets and must stay 128 bytes long. The replacements keep that length
  // because each overwrites as many bytes as it inserts: rate.size() for the rate, and 11 for
  // "Jane Caller".
  std::string record(128, ' ');
  record[11] = 'Y';
  record.replace(18, rate.size(), rate);
  // Two-byte numbers are stored low byte first: 1 then 0 is 1, and 45 then 0 at offset 109 is 45.
  record[23] = 1;
  record[24] = 0;
  record.replace(84, 11, "Jane Caller");
  record[109] = 45;
  record[110] = 0;
  record[125] = port;
  return record;
}

// Holds what one start-up needs for as long as the door may refer to it: the clock, the board
// directory, the argument strings and the UART.
class DoorStartupTest : public ::testing::Test {
 protected:
  // The port is closed while the simulated UART still exists, and only then is the UART removed
  // and the shared state reset. This also runs when an ASSERT ends a test early, so an open port
  // does not leak into the next test.
  ~DoorStartupTest() override {
    comm::PortClose();
    uart_.reset();
    testing_support::StartAfresh();
    // A caller put on the standard streams may have sent diagnostics to the
    // system log.
    host::SetDiagnosticRoute(host::DiagnosticRoute::kStandardError);
  }

  // A TRIBBS board: configuration with drop directory and locked rate, and
  // its TRIBBS.SYS.
  void WriteBoard(const std::string& dropFile, int lockedRate = 0) {
    WriteBoardOfType("TRIBBS", "TRIBBS.SYS", dropFile, lockedRate);
  }

  void WriteBoardOfType(const std::string& type, const std::string& fileName,
                        const std::string& dropFile, int lockedRate = 0) {
    dir_.Write("DROP/" + fileName, dropFile);
    dir_.Write("GANVIX.CFG", type + "\r\n" + dir_.At("DROP") + "\r\nTest Board\r\nunused\r\n" +
                                 std::to_string(lockedRate) + "\r\n" + dir_.path() + "\r\n");
    configPath_ = dir_.At("GANVIX.CFG");
  }

  // The sysop at the local keyboard types a name at the logon prompt.
  void LocalKeys() {
    // A local logon needs a view, and the typed name must already be queued, because DoorStartup
    // reads it before it returns.
    console::PretendViewForTest();
    console::PushKeys("Sysop\r");
  }

  void UseUart(std::uint16_t base, int irq) {
    // The assignment destroys an earlier bus once the new one has been built. Install comes after
    // that, so the old one's end cannot disturb the new installation.
    uart_ = std::make_unique<testing_support::FakeUartBus>(base, irq);
    uart_->Install();
  }

  // DoorStartup with the configuration and extra arguments; the exit code of
  // a halt, or -1 when it returned.
  int Start(std::vector<std::string> extra = {}) {
    // args_ is filled completely before any pointer is taken, since a growing vector moves its
    // strings and would leave earlier c_str() pointers dangling. Both vectors are members, so the
    // pointers stay valid after Start returns, until the next call.
    args_ = {"ganvix", configPath_};
    for (auto& a : extra) args_.push_back(a);
    argv_.clear();
    for (auto& a : args_) argv_.push_back(a.c_str());
    try {
      door::DoorStartup(door::ParseCommandLine(static_cast<int>(argv_.size()), argv_.data()));
    } catch (const host::HaltRequest& halt) {
      return halt.exitCode;
    }
    return -1;
  }

  // Halt runs the exit procedure and then throws HaltRequest, which is caught here so that the
  // test can go on and inspect what shutdown left behind. A result of -1 would mean that nothing
  // was thrown.
  int HaltNow() {
    try {
      host::Halt(0);
    } catch (const host::HaltRequest& halt) {
      return halt.exitCode;
    }
    return -1;
  }

  std::string Row(int row) const { return testing_support::ScreenRow(row); }

  // Stands still at 14:30:15 unless a test advances it, which makes the logon time and the minutes
  // used exact.
  host::ScopedTestClock clock_{host::LocalDateTime{2026, 12, 22, 14, 30, 15, 40}};
  testing_support::TempDir dir_;
  std::string configPath_;
  std::vector<std::string> args_;
  std::vector<const char*> argv_;
  std::unique_ptr<testing_support::FakeUartBus> uart_;
};

TEST_F(DoorStartupTest, LocalLogonLaysOutTheScreen) {
  // The drop file offers a remote caller at 2400, yet "/L" ignores it: the name comes from the
  // keyboard and the rate is 0.
  WriteBoard(TribbsSys(1, 2400));
  LocalKeys();
  EXPECT_EQ(Start({"/L"}), -1);
  EXPECT_EQ(door::Current().session.userName, "Sysop");
  EXPECT_EQ(door::Current().session.baudRate, 0);
  EXPECT_EQ(door::Current().session.irqNumber, 0);
  EXPECT_FALSE(door::Current().port.portIsOpen);
  EXPECT_EQ(door::Current().session.logonTime.hours, 14);
  EXPECT_EQ(door::Current().session.logonTime.minutes, 30);
  EXPECT_EQ(door::Current().session.logonTime.seconds, 15);
  // Rows 1 to 23 form the window for the door's text; rows 24 and 25 lie outside it and hold the
  // status lines, in attribute 70 hex against 07 for ordinary text.
  EXPECT_EQ(console::WindowTop(), 1);
  EXPECT_EQ(console::WindowBottom(), 23);
  EXPECT_EQ(console::textAttr, 0x07);
  EXPECT_EQ(Row(1), std::string(80, ' '));  // the logon prompt was cleared away
  EXPECT_NE(Row(25).find("(LOCAL)"), std::string::npos);
  EXPECT_EQ(console::CellAttr(1, 24), 0x70);
  // The program's name is not counted: argument 1 is the configuration, argument 2 is "/L", and
  // asking beyond the last yields an empty text and no failure.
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
  // The divisor is 115200 divided by the rate: 115200 / 2400 = 48 and 115200 / 38400 = 3. In the
  // second row the locked rate drives the UART, while the session and the status line keep the
  // caller's 2400.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lockedRate);
    testing_support::StartAfresh();
    UseUart(0x2F8, 3);
    WriteBoard(TribbsSys(2, c.callerRate), c.lockedRate);
    EXPECT_EQ(Start(), -1);
    EXPECT_TRUE(door::Current().port.portIsOpen);
    EXPECT_EQ(uart_->Divisor(), c.divisor);
    // Offset 3 from the base is the line control register. The mask removes its top bit, the
    // divisor latch switch, which says nothing about the character format.
    EXPECT_EQ(uart_->Register(0x2FB) & 0x7F, 0x03);  // 8 data bits, no parity, 1 stop bit
    EXPECT_EQ(door::Current().session.baudRate, c.callerRate);
    EXPECT_NE(Row(25).find("(2400)"), std::string::npos);
    // Closes the port on its own UART before the next round replaces it.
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
    testing_support::StartAfresh();
    // Turns the vector back into the line, for instance 0D hex - 8 = 5, so the simulated UART
    // interrupts where the door is expected to listen.
    UseUart(0x2F8, c.vector - 8);
    WriteBoard(TribbsSys(2, 2400));
    if (c.argument == "/L") LocalKeys();
    EXPECT_EQ(Start({c.argument}), -1);
    if (c.argument == "/L") {
      EXPECT_FALSE(door::Current().port.portIsOpen);  // local: port 0
      continue;
    }
    EXPECT_EQ(door::Current().session.irqNumber, c.argument == "5" ? 5 : 0);
    EXPECT_EQ(pc::GetVector(c.vector), &comm::PortInterruptHandler);
    comm::PortClose();
  }
}

TEST_F(DoorStartupTest, InterruptLineOutOfRangeStopsBeforeThePort) {
  // Values just outside 0 to 15, on either side. Unlike "X" or "0" they are refused with exit code
  // 1.
  for (std::string argument : {"16", "-1"}) {
    SCOPED_TRACE(argument);
    testing_support::StartAfresh();
    UseUart(0x2F8, 3);
    // The locked rate is there to produce a notice, whose place before the failure shows that the
    // configuration was read first and the interrupt line checked afterwards.
    WriteBoard(TribbsSys(2, 2400), 38400);
    EXPECT_EQ(Start({argument}), 1);
    EXPECT_FALSE(door::Current().port.portIsOpen);
    EXPECT_EQ(uart_->transmitted, "");
    std::string screen;
    // The rows are collected into one text because the exact row of a message does not matter
    // here, just the order of the two.
    for (int row = 1; row <= 23; ++row) screen += Row(row) + "\n";
    std::size_t notice = screen.find("\xFE Serial port locked at: 38400");
    std::size_t failure = screen.find("\xFE ERROR: Invalid Nonstandard IRQ!");
    ASSERT_NE(notice, std::string::npos) << screen;
    ASSERT_NE(failure, std::string::npos) << screen;
    EXPECT_LT(notice, failure);
    // The exit procedure ran: the status area is blank in light grey.
    EXPECT_EQ(Row(24), std::string(80, ' '));
    EXPECT_EQ(console::CellAttr(1, 24), 0x07);
  }
}

// A drop file naming a port that does not exist names no line for its
// caller: the caller is on the standard streams, as one with no setting is.
TEST_F(DoorStartupTest, RemoteRateOnAPortThatDoesNotExistPutsTheCallerOnTheStandardStreams) {
  // A UART sits at COM1's usual address, but the drop file asks for port 7. The session ends up
  // with port 1 attached to "stdio", keeping the caller's rate of 9600.
  UseUart(0x3F8, 4);
  WriteBoard(TribbsSys(7, 9600));
  EXPECT_EQ(Start(), -1);
  EXPECT_EQ(door::Current().session.comPort, 1);
  EXPECT_EQ(door::Current().session.baudRate, 9600);
  EXPECT_TRUE(door::Current().port.portIsOpen);
  EXPECT_EQ(host::HostLineAddress(1), "stdio");
  EXPECT_TRUE(console::ConsoleIsHeadless());
}

// Every drop-file type's way of naming a local session, and an empty file:
// a remote caller on the standard streams (COM1, headless) unless the sysop
// gives --local, which makes the local session the file names.
TEST_F(DoorStartupTest, ALocalDropFileMakesALocalSessionOnlyWithTheLocalOption) {
  struct Case {
    const char* name;
    const char* type;
    const char* fileName;
    std::string bytes;
    std::int32_t rate;  // the caller's rate on the standard streams
  };
  const std::string users = std::string(107, ' ') + '\x20' + std::string(292, ' ');
  const Case cases[] = {
      {"DOOR32.SYS 0 and 0", "DOOR32", "DOOR32.SYS",
       NumberedLines(11, {{1, "0"},
                          {2, "0"},
                          {3, "57600"},
                          {5, "7"},
                          {6, "Jane Caller"},
                          {8, "25"},
                          {9, "45"},
                          {10, "1"},
                          {11, "1"}}),
       57600},
      {"DOOR32.SYS 0 and -1, no rate", "DOOR32", "DOOR32.SYS",
       NumberedLines(11, {{1, "0"},
                          {2, "-1"},
                          {3, "0"},
                          {5, "7"},
                          {6, "Jane Caller"},
                          {8, "25"},
                          {9, "45"},
                          {10, "1"},
                          {11, "1"}}),
       115200},
      {"DOOR.SYS COM0:", "GAP", "DOOR.SYS",
       NumberedLines(20, {{1, "COM0:"},
                          {2, "38400"},
                          {4, "1"},
                          {10, "Jane Caller"},
                          {15, "25"},
                          {19, "45"},
                          {20, "GR"}}),
       115200},
      {"DOOR.SYS COM1: at rate 0", "GAP", "DOOR.SYS",
       NumberedLines(20, {{1, "COM1:"},
                          {2, "0"},
                          {4, "1"},
                          {10, "Jane Caller"},
                          {15, "25"},
                          {19, "45"},
                          {20, "GR"}}),
       115200},
      {"DORINFO COM0 with a rate", "RBBS", "DORINFO1.DEF",
       NumberedLines(12, {{4, "COM0"},
                          {5, "57600 BAUD,N,8,1"},
                          {7, "Jane"},
                          {8, "Caller"},
                          {10, "1"},
                          {11, "25"},
                          {12, "45"}}),
       57600},
      {"DORINFO 0 and 0", "RBBS", "DORINFO1.DEF",
       NumberedLines(
           12, {{4, "0"}, {5, "0"}, {7, "Jane"}, {8, "Caller"}, {10, "1"}, {11, "25"}, {12, "45"}}),
       115200},
      {"CALLINFO.BBS rate code 5", "WC", "CALLINFO.BBS",
       NumberedLines(35, {{1, "Jane Caller"},
                          {2, "5"},
                          {4, "25"},
                          {5, "45"},
                          {6, "COLOR"},
                          {29, "COM1"},
                          {35, "1"}}),
       115200},
      {"SFDOORS.DAT port 0 rate 0", "SF", "SFDOORS.DAT",
       NumberedLines(24, {{2, "Jane Caller"},
                          {5, "0"},
                          {6, "0"},
                          {7, "45"},
                          {10, "TRUE"},
                          {11, "25"},
                          {24, "1"}}),
       115200},
      {"CHAIN.TXT rate 0 on port 1", "WWIV", "CHAIN.TXT",
       NumberedLines(
           21, {{3, "Jane Caller"}, {11, "25"}, {14, "1"}, {16, "2700"}, {20, "0"}, {21, "1"}}),
       115200},
      {"TRIBBS.SYS port 0", "TRIBBS", "TRIBBS.SYS", TribbsSys(0, 0), 115200},
      {"PCBOARD.SYS Local", "PCB", "PCBOARD.SYS", PcboardSys("Local", '0'), 115200},
      {"PCBOARD.SYS a blank port digit", "PCB", "PCBOARD.SYS", PcboardSys("9600 ", ' '), 9600},
      {"an empty DOOR32.SYS", "DOOR32", "DOOR32.SYS", "", 115200},
      {"an empty DOOR.SYS", "GAP", "DOOR.SYS", "", 115200},
      {"a DOOR.SYS of NULs", "GAP", "DOOR.SYS", std::string(64, '\0'), 115200},
  };
  for (const Case& c : cases) {
    for (bool localOption : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (localOption ? " with --local" : ""));
      testing_support::StartAfresh();
      UseUart(0x3F8, 4);
      WriteBoardOfType(c.type, c.fileName, c.bytes);
      // PCBOARD.SYS needs this second file beside it; it is written in every round, so the loop
      // needs no special case.
      dir_.Write("DROP/USERS", users);
      // --local is refused without a local console, and the other half needs the opposite: with no
      // view the console must come up headless.
      if (localOption) console::PretendViewForTest();
      ASSERT_EQ(
          Start(localOption ? std::vector<std::string>{"--local"} : std::vector<std::string>{}),
          -1);
      bool named = c.bytes.find("Jane") != std::string::npos;  // an empty file names nobody
      if (named) {
        EXPECT_EQ(door::Current().session.userName, "Jane Caller");
      }
      // The same bytes lead to two sessions. With the option there is no port and the rate is 0;
      // without it the port is 1, whatever the file named.
      if (localOption) {
        EXPECT_EQ(door::Current().session.baudRate, 0);
        EXPECT_FALSE(door::Current().port.portIsOpen);
        EXPECT_FALSE(console::ConsoleIsHeadless());
        EXPECT_NE(Row(25).find("(LOCAL)"), std::string::npos) << Row(25);
      } else {
        EXPECT_EQ(door::Current().session.comPort, 1);
        EXPECT_EQ(door::Current().session.baudRate, c.rate);
        EXPECT_TRUE(door::Current().port.portIsOpen);
        EXPECT_EQ(host::HostLineAddress(1), "stdio");
        EXPECT_TRUE(console::ConsoleIsHeadless());
      }
      comm::PortClose();
    }
  }
}

TEST_F(DoorStartupTest, TheLocalOptionMakesAnyCallerLocalAndNeedsTheLocalConsole) {
  // This caller has a real port and rate, unlike the cases above, so the option has to override a
  // drop file that is plainly remote. Nothing may reach the UART.
  UseUart(0x2F8, 3);
  WriteBoard(TribbsSys(2, 2400));
  console::PretendViewForTest();
  ASSERT_EQ(Start({"--local"}), -1);
  EXPECT_EQ(door::Current().session.baudRate, 0);
  EXPECT_FALSE(door::Current().port.portIsOpen);
  EXPECT_EQ(uart_->transmitted, "");
  // Just the configuration is counted: --local is an option and takes no place among the
  // positional arguments.
  EXPECT_EQ(door::CommandLineArgumentCount(), 1);

  // StartAfresh removes the view but the board's files remain on disk, so the second start differs
  // from the first in the missing console alone.
  testing_support::StartAfresh();
  UseUart(0x2F8, 3);
  EXPECT_EQ(Start({"--local"}), 1);
  std::string screen;
  for (int row = 1; row <= 23; ++row) screen += Row(row) + "\n";
  EXPECT_NE(screen.find("\xFE ERROR: Local session needs the local console!"), std::string::npos)
      << screen;
}

// Where the standard streams may be the caller's, a failure names the drop
// file alone; the sysop's --local keeps the drop path before it.
TEST_F(DoorStartupTest, AStartUpFailureNamesTheDropFileAloneUnlessTheStreamsAreTheSysops) {
  WriteBoard(TribbsSys(1, 2400));
  // The configuration stays intact and the drop file is gone, which is the simplest failure whose
  // text contains a path.
  std::filesystem::remove(dir_.At("DROP/TRIBBS.SYS"));
  std::vector<std::string> diagnostics;
  host::SetDiagnosticSinkForTest([&](std::string_view line) { diagnostics.emplace_back(line); });
  EXPECT_EQ(Start(), 1);
  std::string screen;
  for (int row = 1; row <= 23; ++row) screen += Row(row) + "\n";
  EXPECT_NE(screen.find("\xFE ERROR: TRIBBS.SYS not found!"), std::string::npos) << screen;
  // The path is looked for in upper case because that is how messages show a path from the
  // configuration; a search for the original spelling could miss it.
  EXPECT_EQ(screen.find(text::UpCaseText(text::Text(dir_.path())).view()), std::string::npos)
      << screen;
  ASSERT_FALSE(diagnostics.empty());
  // The full path is not lost: it goes to the diagnostics, here caught by the sink.
  EXPECT_NE(diagnostics.back().find(dir_.path()), std::string::npos) << diagnostics.back();

  testing_support::StartAfresh();
  console::PretendViewForTest();
  EXPECT_EQ(Start({"--local"}), 1);
  // The sink refers to a local vector, so it has to be removed before the test returns.
  host::SetDiagnosticSinkForTest(nullptr);
  screen.clear();
  for (int row = 1; row <= 23; ++row) screen += Row(row) + "\n";
  std::string shownPath(text::UpCaseText(text::Text(dir_.At("DROP") + "\\")).view());
  // A line break is added after each row, so the search succeeds only while the message fits on
  // one row, which bounds the length of the temporary path.
  EXPECT_NE(screen.find("\xFE ERROR: " + shownPath + "TRIBBS.SYS not found!"), std::string::npos)
      << screen;
}

TEST_F(DoorStartupTest, MonochromeConsoleSelectsTheMonochromeSegment) {
  WriteBoard(TribbsSys(1, 2400));
  LocalKeys();
  Start({"/L"});
  // The expected segment follows what the console reports about its own start, so the test holds
  // on either kind of display.
  EXPECT_EQ(door::Current().screen.videoSegment, console::StartedInMonochrome()
                                                     ? session::kMonoVideoSegment
                                                     : session::kColorVideoSegment);
}

TEST_F(DoorStartupTest, ShutdownResetsTheCallersColourOnceClosesThePortAndBlanksTheStatusArea) {
  UseUart(0x3F8, 4);
  WriteBoard(TribbsSys(1, 9600));
  ASSERT_EQ(Start(), -1);
  // Confirms that the status area had something in it; otherwise finding it blank after the halt
  // would prove nothing.
  ASSERT_NE(Row(24), std::string(80, ' '));
  // Drops whatever start-up sent, so that the comparison sees the bytes of the shutdown and no
  // others.
  uart_->transmitted.clear();
  EXPECT_EQ(HaltNow(), 0);
  // This ANSI sequence clears the attributes and selects white on black, so the caller returns to
  // the board without the door's colours.
  EXPECT_EQ(uart_->transmitted, "\x1b[0;37;40m");
  EXPECT_FALSE(door::Current().port.portIsOpen);
  EXPECT_EQ(Row(24), std::string(80, ' '));
  EXPECT_EQ(Row(25), std::string(80, ' '));
  EXPECT_EQ(console::CellAttr(80, 25), 0x07);
  EXPECT_EQ(console::WhereY(), 1);  // row 1 of the window on rows 24-25
  EXPECT_EQ(console::WindowTop(), 24);
  // A second halt does not run it again.
  uart_->transmitted.clear();
  // The halt still ends with its exit code, but the exit procedure was used up by the first one,
  // so no second reset is sent.
  EXPECT_EQ(HaltNow(), 0);
  EXPECT_EQ(uart_->transmitted, "");
}

TEST_F(DoorStartupTest, ShutdownSendsNothingWithAnsiOff) {
  UseUart(0x3F8, 4);
  // The drop file says the caller has no ANSI, so the colour sequence would appear as stray
  // characters. The port is closed all the same.
  WriteBoard(TribbsSys(1, 9600, false));
  ASSERT_EQ(Start(), -1);
  uart_->transmitted.clear();
  HaltNow();
  EXPECT_EQ(uart_->transmitted, "");
  EXPECT_FALSE(door::Current().port.portIsOpen);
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
    testing_support::StartAfresh();
    UseUart(0x3F8, 4);
    WriteBoard(TribbsSys(1, 9600));
    ASSERT_EQ(Start({"--node", "3"}), -1);
    std::vector<std::string> diagnostics;
    // Installed after Start, so lines written during start-up are not counted and the single
    // ending line can be compared exactly.
    host::SetDiagnosticSinkForTest([&](std::string_view line) { diagnostics.emplace_back(line); });
    // 120 seconds on the fixed clock become the "2 minutes used" of the expected line.
    clock_->AdvanceSeconds(120);
    // With no cause noted the line says just "ended", which is the last row of the table.
    if (*c.cause != '\0') host::NoteEndingCause(c.cause);
    HaltNow();
    host::SetDiagnosticSinkForTest(nullptr);
    std::string line =
        std::string("session ended: caller \"Jane Caller\", node 3, ") + c.how + ", 2 minutes used";
    EXPECT_EQ(diagnostics, std::vector<std::string>{line});
    // The text can still be asked for after the shutdown and is the same one that was logged.
    EXPECT_EQ(door::SessionEndingLine(), line);
  }
}

TEST_F(DoorStartupTest, WithAViewOnlyAWaitsEndingTextIsRepeated) {
  struct Case {
    const char* cause;
    bool repeated;
  };
  // The first three are texts put on the screen as the session ends, and they are repeated word
  // for word. An ending by the sysop or an ordinary return gives no diagnostic at all, and no row
  // expects the "session ended" line used when headless.
  const Case cases[] = {
      {"Loss of Carrier Detected!  Returning to BBS!", true},
      {"Keyboard input time has expired!", true},
      {"Sorry, your time has expired!", true},
      {"ended by the sysop (F9)", false},
      {"returned to the board", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cause);
    testing_support::StartAfresh();
    UseUart(0x3F8, 4);
    WriteBoard(TribbsSys(1, 9600));
    console::PretendViewForTest();
    ASSERT_EQ(Start(), -1);
    std::vector<std::string> diagnostics;
    host::SetDiagnosticSinkForTest([&](std::string_view line) { diagnostics.emplace_back(line); });
    host::NoteEndingCause(c.cause);
    HaltNow();
    host::SetDiagnosticSinkForTest(nullptr);
    EXPECT_EQ(diagnostics,
              c.repeated ? std::vector<std::string>{c.cause} : std::vector<std::string>{});
  }
}

TEST_F(DoorStartupTest, NoEndingLineWhenStartUpFailed) {
  // Written by hand because WriteBoard would create the drop directory, and this start has to fail
  // for lack of it. configPath_ must then be set here as well.
  dir_.Write("GANVIX.CFG", "TRIBBS\r\n" + dir_.At("NODIR") + "\r\nBoard\r\n\r\n0\r\n");
  configPath_ = dir_.At("GANVIX.CFG");
  std::vector<std::string> diagnostics;
  host::SetDiagnosticSinkForTest([&](std::string_view line) { diagnostics.emplace_back(line); });
  EXPECT_EQ(Start(), 1);
  host::SetDiagnosticSinkForTest(nullptr);
  // Other diagnostics are allowed, such as the failure itself. The ending line is ruled out
  // because no session had begun that could end.
  for (const std::string& line : diagnostics)
    EXPECT_EQ(line.find("session ended"), std::string::npos);
}

}  // namespace
