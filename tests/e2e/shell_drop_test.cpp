// The sysop's Alt+D with a remote ANSI caller: COMSPEC names a script that
// runs on the sysop's terminal in its normal mode; afterwards both screens are
// as before, the caller's keys typed meanwhile are read in order, and a door
// directory the script removed ends the door with the DOS error number.
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "e2e/harness.h"
#include "e2e/shell_screens.h"
#include "e2e/viewer_board.h"

namespace e2e {
namespace {

class ShellDropTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (BuiltProgram("ganvix").empty()) GTEST_SKIP() << "ganvix not built";
    board_.WriteUsers(ShellUsers());
    board_.WriteTribbsSys(38400, true);
  }

  void Start(ProgramOptions options) {
    session_ = std::make_unique<Session>(std::move(options));
    ASSERT_TRUE(session_->WaitUntil([this] { return SysopMenuDrawn(session_->sysop()); }))
        << session_->sysop().ScreenText();
    ASSERT_TRUE(session_->WaitUntil([this] { return MenuDrawn(session_->caller()); }))
        << session_->caller().ScreenText();
    // The caller's screen is the sysop's once both have arrived whole.
    ASSERT_TRUE(
        session_->WaitUntil([this] { return RepaintedRows(session_->sysop()) == CallerRows(); }));
  }
  void StartWithScript(const std::string& extra = "") {
    ProgramOptions options = board_.Remote();
    options.env.push_back("COMSPEC=" + WaitingScript(board_.path(), extra));
    Start(std::move(options));
  }

  // Alt+D, and the script is running.
  void DropToShell() {
    session_->PressAlt('d');
    ASSERT_TRUE(session_->WaitUntil([this] { return Exists(board_.path() + "/started"); }))
        << session_->sysop().ScreenText();
  }

  std::vector<std::string> CallerRows() {
    return RepaintedRows(*BbsTerminal(session_->callerReceived()));
  }

  ViewerBoard board_;
  std::unique_ptr<Session> session_;
};

TEST_F(ShellDropTest, AltDRunsTheScriptOnTheSysopsTerminalAndBothScreensComeBack) {
  StartWithScript();
  std::vector<std::string> sysopBefore = RepaintedRows(session_->sysop());
  std::vector<std::string> callerBefore = CallerRows();
  ASSERT_EQ(sysopBefore, callerBefore);
  int cursorRow = session_->sysop().cursorRow();
  int cursorColumn = session_->sysop().cursorColumn();

  DropToShell();
  // The terminal is in its normal mode, with the door's last words above the
  // program; the caller was told.
  ASSERT_TRUE(session_->WaitForText("Type EXIT to return to the door....."));
  EXPECT_FALSE(session_->sysop().altScreen());
  EXPECT_TRUE(session_->SysopTerminalIsCooked());
  ASSERT_TRUE(session_->WaitForCallerText("Your sysop has dropped to DOS....."));

  Touch(board_.path() + "/go");
  ASSERT_TRUE(session_->WaitUntil([&] { return RepaintedRows(session_->sysop()) == sysopBefore; }))
      << session_->sysop().ScreenText();
  EXPECT_TRUE(session_->sysop().altScreen());
  EXPECT_TRUE(session_->WaitUntil(
      [this] { return session_->sysop().RowText(24).find("Jane Caller") != std::string::npos; }));
  ASSERT_TRUE(session_->WaitUntil([&] { return CallerRows() == sysopBefore; }))
      << BbsTerminal(session_->callerReceived())->ScreenText();
  ASSERT_TRUE(session_->WaitUntil([&] {
    return session_->sysop().cursorRow() == cursorRow &&
           session_->sysop().cursorColumn() == cursorColumn;
  }));

  // The door goes on as before.
  session_->CallerTypeBytes("R");
  ASSERT_TRUE(session_->WaitForCallerText("Now returning you to Test Board..."));
  EXPECT_EQ(session_->WaitForExit(), 0);
}

TEST_F(ShellDropTest, TheCallersKeysTypedDuringTheShellAreReadAfterwardsInOrder) {
  StartWithScript();
  DropToShell();
  session_->CallerTypeBytes("NJACK\r");
  session_->Pump(std::chrono::milliseconds(300));
  EXPECT_FALSE(session_->sysop().Contains("Enter Search String For Name"));
  Touch(board_.path() + "/go");

  ASSERT_TRUE(session_->WaitForText("End of search...  Press any key... "))
      << session_->sysop().ScreenText();
  EXPECT_TRUE(session_->sysop().Contains("JACKSON"));
  EXPECT_FALSE(session_->sysop().Contains("Sonia Blake"));
  session_->CallerTypeBytes("kR");
  EXPECT_EQ(session_->WaitForExit(), 0);
}

TEST_F(ShellDropTest, AScriptThatRemovesTheDoorsDirectoryEndsTheDoorWithTheDosError) {
  // The door runs in a directory of its own, which the script removes; the
  // configuration names the board by drive C: so it does not depend on it.
  std::string cwd = board_.path() + "/cwd";
  std::filesystem::create_directories(cwd);
  board_.WriteFile("GANVIX.CFG",
                   "TRIBBS\r\nC:\\drop\r\nTest Board\r\nunused\r\n0\r\nC:\\board\r\n");
  ProgramOptions options = board_.Remote();
  options.args = {board_.path() + "/GANVIX.CFG"};
  options.workingDirectory = cwd;
  options.env.push_back("GANVIX_DRIVE_C=" + board_.path());
  options.env.push_back("COMSPEC=" + WaitingScript(board_.path(), "rmdir '" + cwd + "'\n"));
  Start(std::move(options));

  DropToShell();
  EXPECT_FALSE(Exists(cwd));
  Touch(board_.path() + "/go");

  EXPECT_EQ(session_->WaitForExit(), 3);  // path not found
  EXPECT_NE(session_->standardError().find("Runtime error 3"), std::string::npos)
      << session_->standardError();
  EXPECT_TRUE(session_->SysopTerminalIsCooked());
  // The shutdown ran first: the caller's colour put back as the last word.
  EXPECT_TRUE(session_->callerReceived().ends_with("\x1b[0;37;40m"));
}

TEST_F(ShellDropTest, SigtermDuringTheShellEndsTheDoorAndTheShellWithIt) {
  StartWithScript("echo $$ > '" + board_.path() + "/pid'\n");
  DropToShell();
  pid_t script = static_cast<pid_t>(std::stol(ReadFile(board_.path() + "/pid")));
  ASSERT_EQ(kill(script, 0), 0);

  session_->Kill(SIGTERM);
  EXPECT_EQ(session_->WaitForExit(), 0);
  EXPECT_TRUE(session_->SysopTerminalIsCooked());
  // The script was told to hang up and is gone (no zombie: the door reaped it).
  EXPECT_NE(kill(script, 0), 0);
  EXPECT_TRUE(session_->callerReceived().ends_with("\x1b[0;37;40m"));
}

}  // namespace
}  // namespace e2e
