// The door's start-up as a board meets it: the configuration and drop-file
// failures on the sysop's terminal (with the bell) and on standard error,
// exit code 1, and the local logon's name prompt.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <string>

#include "e2e/harness.h"

namespace e2e {
namespace {

std::string SampleBoards() {
  const char* samples = std::getenv("GANVIX_SAMPLES");
  return std::string(samples != nullptr ? samples : "samples") + "/boards";
}

void WriteBytes(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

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
  EXPECT_EQ(s.standardError(), "\u25A0 ERROR: Unable to open file 'C:\\MISSING.CFG'!\n");
}

TEST_F(StartupMessagesTest, HeadlessBoardLearnsWhyOnStandardError) {
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  WriteBytes(dir_.At("ganvix.cfg"), "GAP\r\nC:\\\r\nBoard\r\n\r\n0\r\nD:\\\r\n");
  WriteBytes(dir_.At("badrate.cfg"), "GAP\r\nC:\\\r\nBoard\r\n\r\nfast\r\nD:\\\r\n");
  const Case cases[] = {
      {{"C:\\badrate.cfg"}, "Error in configuration file 'C:\\badrate.cfg'!"},
      {{"C:\\ganvix.cfg"}, "ERROR: C:\\DOOR.SYS not found!"},
      {{"C:\\ganvix.cfg", "/L"}, "ERROR: Local logon needs the local console!"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    ProgramOptions options = Options(c.args);
    options.callerOnStdio = true;  // the caller on stdin/stdout: no sysop terminal
    Session s(options);
    EXPECT_EQ(s.WaitForExit(), 1);
    EXPECT_EQ(s.standardError(), "\u25A0 " + c.message + "\n");
  }
}

TEST_F(StartupMessagesTest, LocalLogonAsksAgainUntilANameIsTyped) {
  ProgramOptions options = Options({"C:\\LOCAL\\GANVIX.CFG", "/l"});
  options.env[0] = "GANVIX_DRIVE_C=" + SampleBoards();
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
  options.env[0] = "GANVIX_DRIVE_C=" + SampleBoards();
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
