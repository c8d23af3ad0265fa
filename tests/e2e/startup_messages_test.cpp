// The door's start-up as a board meets it: the configuration and drop-file
// failures on the sysop's terminal (with the bell) and on standard error,
// exit code 1, and the local logon's name prompt.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <string>

#include "e2e/harness.h"
#include "support/board_files.h"

namespace e2e {
namespace {

using testing_support::SampleBoardsDir;

class StartupMessagesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ganvix_ = BuiltProgram("ganvix");
    ASSERT_FALSE(ganvix_.empty()) << "the ganvix program was not built";
  }

  ProgramOptions Options(std::vector<std::string> args) {
    ProgramOptions options;
    options.path = ganvix_;
    options.args = std::move(args);
    options.env = {"GANVIX_DRIVE_C=" + dir_.path(), "GANVIX_DRIVE_D=" + dir_.path()};
    return options;
  }

  std::string ganvix_;
  TempDir dir_;
};

TEST_F(StartupMessagesTest, FailureWithATerminalRingsTwiceAndIsRepeatedAfterTheTerminalIsRestored) {
  Session s(Options({"C:\\MISSING.CFG"}));
  EXPECT_EQ(s.WaitForExit(), 1);
  s.Pump(100ms);
  EXPECT_EQ(s.sysop().bells(), 2);
  EXPECT_TRUE(s.SysopTerminalIsCooked());
  EXPECT_EQ(s.standardError(),
            "\u25A0 ERROR: Unable to open file 'C:\\MISSING.CFG'!\n"
            "Host file tried: " +
                dir_.At("MISSING.CFG") + " (C: is GANVIX_DRIVE_C=" + dir_.path() + ")\n");
}

// Each failed start: its message, the line after it that names the host file
// tried (for a failure about a file), and exit code 1.
TEST_F(StartupMessagesTest, HeadlessBoardLearnsWhyOnStandardError) {
  struct Case {
    std::vector<std::string> args;
    std::string message;
    std::string hostFile;  // after "Host file tried: ", with dir_ for "@"; "" for none
  };
  dir_.Write("ganvix.cfg", "GAP\r\nC:\\\r\nBoard\r\n\r\n0\r\nD:\\\r\n");
  dir_.Write("badrate.cfg", "GAP\r\nC:\\\r\nBoard\r\n\r\nfast\r\nD:\\\r\n");
  const std::string driveC = " (C: is GANVIX_DRIVE_C=@)";
  const Case cases[] = {
      {{"C:\\badrate.cfg"},
       "Error in configuration file 'C:\\badrate.cfg'!",
       "@/badrate.cfg" + driveC},
      // The standard streams may be the caller's: the drop file is named
      // alone; at the sysop's --local its DOS path comes first.
      {{"C:\\ganvix.cfg"}, "ERROR: DOOR.SYS not found!", "@/door.sys" + driveC},
      {{"C:\\ganvix.cfg", "--local"}, "ERROR: C:\\DOOR.SYS not found!", "@/door.sys" + driveC},
      // A drive no setting maps is the root; a path with no drive is the host's.
      {{"E:\\DOORS\\GANVIX.CFG"},
       "ERROR: Unable to open file 'E:\\DOORS\\GANVIX.CFG'!",
       "/DOORS/GANVIX.CFG (E: is /, as GANVIX_DRIVE_E is not set)"},
      {{"cfg/ganvix.cfg"}, "ERROR: Unable to open file 'cfg/ganvix.cfg'!", "@/cfg/ganvix.cfg"},
      {{"C:\\ganvix.cfg", "/L"}, "ERROR: Local logon needs the local console!", ""},
      {{"C:\\ganvix.cfg", "--node", "0"}, "ERROR: Invalid node number!", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    ProgramOptions options = Options(c.args);
    options.callerOnStdio = true;  // the caller on stdin/stdout: no sysop terminal
    options.workingDirectory = dir_.path();
    options.env.push_back("GANVIX_DRIVE_E=");
    Session s(options);
    EXPECT_EQ(s.WaitForExit(), 1);
    std::string expected = "\u25A0 " + c.message + "\n";
    if (!c.hostFile.empty()) {
      std::string hostFile = c.hostFile;
      for (std::size_t at = hostFile.find('@'); at != std::string::npos;
           at = hostFile.find('@', at + 1)) {
        hostFile.replace(at, 1, dir_.path());
      }
      expected += "Host file tried: " + hostFile + "\n";
    }
    EXPECT_EQ(s.standardError(), expected);
  }
}

// A bad interrupt line names no file: the message alone, and exit code 1.
TEST_F(StartupMessagesTest, BadInterruptLineEndsWithOne) {
  ProgramOptions options = Options({"C:\\TRIBBS\\GANVIX.CFG", "16"});
  options.env[0] = "GANVIX_DRIVE_C=" + SampleBoardsDir();
  ProgramOutput run = RunToEnd(options);
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.standardError, "\u25A0 ERROR: Invalid Nonstandard IRQ!\n");
}

// A caller's line that cannot be opened or is refused: the session ends as a
// lost carrier does, with the reason on standard error, but with exit code 1,
// so the board's log and a script see a failed start.
TEST_F(StartupMessagesTest, CallerLineThatDoesNotOpenEndsWithOne) {
  struct Case {
    std::string line;
    std::string reason;  // in the COM1 line on standard error
  };
  const Case cases[] = {
      {"/nonexistent/ttyS9", "cannot open /nonexistent/ttyS9"},
      {"fd:57", "fd:57"},
      {"tcp:127.0.0.1:1", "127.0.0.1:1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    ProgramOptions options = Options({"C:\\TRIBBS\\GANVIX.CFG"});
    options.env[0] = "GANVIX_DRIVE_C=" + SampleBoardsDir();
    options.env.push_back("GANVIX_COM1=" + c.line);
    ProgramOutput run = RunToEnd(options);
    EXPECT_EQ(run.exitCode, 1) << run.standardError;
    EXPECT_NE(run.standardError.find("COM1: "), std::string::npos) << run.standardError;
    EXPECT_NE(run.standardError.find(c.reason), std::string::npos) << run.standardError;
  }
}

TEST_F(StartupMessagesTest, LocalLogonAsksAgainUntilANameIsTyped) {
  ProgramOptions options = Options({"C:\\LOCAL\\GANVIX.CFG", "/l"});
  options.env[0] = "GANVIX_DRIVE_C=" + SampleBoardsDir();
  Session s(options);
  ASSERT_TRUE(s.WaitForText("\u25A0 Please enter your name: ")) << s.sysop().ScreenText();
  EXPECT_EQ(s.sysop().RowText(1).substr(0, 15), "\u25A0 Local Logon");
  s.Press(Key::kEnter);
  ASSERT_TRUE(s.WaitUntil([&] {
    return s.sysop().RowText(3).find("Please enter your name:") != std::string::npos;
  })) << s.sysop().ScreenText();
  s.Type("Jo Sysop");
  s.Press(Key::kEnter);
  // Start-up goes on to its status area, which shows a local caller.
  EXPECT_TRUE(s.WaitUntil([&] {
    return s.sysop().Contains("(LOCAL)") && s.sysop().Contains("Jo Sysop");
  })) << s.sysop().ScreenText();
  s.Kill(SIGTERM);
  EXPECT_EQ(s.WaitForExit(), 0);
}

TEST_F(StartupMessagesTest, DropFileCallerReachesTheStatusArea) {
  // The TriBBS sample's caller, Thomas Becker on COM1 at 28800, with the
  // caller's line on a pty.
  ProgramOptions options = Options({"C:\\TRIBBS\\GANVIX.CFG"});
  options.env[0] = "GANVIX_DRIVE_C=" + SampleBoardsDir();
  options.callerLine = true;
  Session s(options);
  // The status area's two rows may arrive one at a time.
  EXPECT_TRUE(s.WaitUntil([&] {
    return s.sysop().Contains("Thomas Becker") && s.sysop().Contains("28800");
  })) << s.sysop().ScreenText()
      << s.standardError();
  s.Kill(SIGTERM);
  EXPECT_EQ(s.WaitForExit(), 0);
}

}  // namespace
}  // namespace e2e
