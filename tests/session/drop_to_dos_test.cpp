/*
 * Checks the sysop's drop to DOS during a remote call: what the caller is sent, what the local
 * screen shows while the interpreter runs, and that screen, cursor, colour and directory come
 * back. The fixture fills the screen and takes a snapshot of it, which the tests compare with both
 * the local screen and the bytes sent. With COMSPEC and SHELL cleared, an interpreter runs only
 * where a test names its own script. One case makes the return to the door's directory fail and
 * expects a halt.
 */
#include "session/drop_to_dos.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <memory>
#include <string>

#include "comm/uart_driver.h"
#include "console/console.h"
#include "console/pc_keys.h"
#include "door/door.h"
#include "host/dos_dir.h"
#include "host/halt.h"
#include "session/screen_copy_fixture.h"
#include "session/sysop_keys.h"
#include "support/temp_dir.h"

namespace {

using screen_test::DoorScreenTest;
using testing_support::ScopedCurrentDir;
using testing_support::ScopedEnv;
using testing_support::TempDir;

const std::string kYellow = "\x1b[0;1;33;40m";
const std::string kGrey = "\x1b[0;37;40m";
const std::string kYellowOnBlue = "\x1b[0;1;33;44m";

class DropToDosTest : public DoorScreenTest {
 protected:
  void SetUp() override {
    DoorScreenTest::SetUp();
    MakeRemote();
    dir_.MakeDir("door");
    inDoor_ = std::make_unique<ScopedCurrentDir>(dir_.At("door"));
    FillScreen();
    // Yellow on blue at column 10, row 5 differs from the grey and the home position the drop
    // itself uses, so a missed restore shows.
    console::textAttr = 0x1E;
    console::GotoXY(10, 5);
    before_ = Screen();
  }

  // A COMSPEC script run with sh; the door's directory is current.
  std::string Script(const std::string& body) {
    dir_.Write("command.sh", "#!/bin/sh\n" + body);
    chmod(dir_.At("command.sh").c_str(), 0755);
    return dir_.At("command.sh");
  }

  TempDir dir_;
  // A pointer, because the directory must first be made in SetUp; declared after dir_, so it is
  // destroyed before it.
  std::unique_ptr<ScopedCurrentDir> inDoor_;
  ScopedEnv noComspec_{"COMSPEC", nullptr};
  ScopedEnv noShell_{"SHELL", nullptr};
  std::string before_;
};

TEST_F(DropToDosTest, WithoutAnInterpreterTheCallerIsToldAndTheScreenComesBackAtOnce) {
  session::DropToDos();

  std::string told = kYellow + kGrey + "\r\n" + kYellow + "Your sysop has dropped to DOS....." +
                     kGrey + "\r\n" + kYellow;
  // The blank and backspace finish row 23, then the cursor returns to row 5, column 10.
  std::string end = kYellowOnBlue + " \b\x1b[5;10H";
  ASSERT_GE(Sent().size(), told.size() + end.size());
  EXPECT_EQ(Sent().substr(0, told.size()), told);
  std::string rest = Sent().substr(told.size());
  // The 7 is the length of the clear (4 bytes) and home (3 bytes) sequences.
  EXPECT_EQ(rest.substr(0, kYellowOnBlue.size() + 7), kYellowOnBlue + "\x1b[2J\x1b[H");
  EXPECT_EQ(rest.substr(rest.size() - end.size()), end);
  // The repaint between them: 1838 characters and one sequence per change of
  // attribute (yellow on blue rows 1-12, light grey below).
  std::string repaint =
      rest.substr(kYellowOnBlue.size() + 7, rest.size() - end.size() - kYellowOnBlue.size() - 7);
  // 1838 is 22 full rows of 80 plus 78 characters of row 23.
  EXPECT_EQ(repaint.size(), 1838u + kYellowOnBlue.size() + kGrey.size());
  EXPECT_EQ(repaint.substr(0, kYellowOnBlue.size() + 80), kYellowOnBlue + Row(1));

  ExpectScreenBack(before_, true);
  EXPECT_EQ(console::WhereX(), 10);
  EXPECT_EQ(console::WhereY(), 5);
  EXPECT_EQ(console::textAttr, 0x1E);
  EXPECT_EQ(door::Current().screen.shellCopy[0], static_cast<std::uint8_t>(before_[0]));
}

TEST_F(DropToDosTest, AltDRunsTheDropToDosAndReturnsZero) {
  console::PushExtendedKey(console::kScanAltD);
  // Queued behind Alt+D, the z must survive the drop and come out of the next call.
  console::PushKeys("z");
  EXPECT_EQ(session::HandleLocalKey(), 0);
  EXPECT_NE(Sent().find("Your sysop has dropped to DOS....."), std::string::npos);
  ExpectScreenBack(before_, true);
  EXPECT_EQ(session::HandleLocalKey(), 'z');
}

TEST_F(DropToDosTest, WithoutAnsiTheCallerGetsAFormFeedAndBareCharacters) {
  door::Current().session.ansiEnabled = false;
  console::textAttr = 0x07;
  session::DropToDos();

  std::string told = "\r\nYour sysop has dropped to DOS.....\r\n\x0c";
  // The 2 extra bytes are the closing blank and backspace.
  ASSERT_EQ(Sent().size(), told.size() + 1838 + 2);
  EXPECT_EQ(Sent().substr(0, told.size()), told);
  EXPECT_EQ(Sent().substr(told.size(), 80), Row(1));
  EXPECT_TRUE(Sent().ends_with(Row(23, 1, 78) + " \b"));
  ExpectScreenBack(before_, false);
  // The closing cursor move sends nothing: the cursor stays after the blank.
  EXPECT_EQ(console::WhereX(), 79);
  EXPECT_EQ(console::WhereY(), 23);
}

TEST_F(DropToDosTest, TheInterpreterRunsWithTheSysopPromptAndTheCallersKeysWaitInOrder) {
  std::string marks = dir_.At("marks");
  // The sleep keeps the interpreter alive long enough for the scripted step to see the marks file
  // and look at the screen.
  ScopedEnv comspec("COMSPEC", Script("echo \"$#\" > '" + marks + "'\ncd /\nsleep 0.3\n").c_str());
  std::string duringShell;
  script_.Add([&] { return std::ifstream(marks).good(); },
              [&] {
                duringShell = Row(1) + "|" + Row(2) + "|" + Row(23);
                EXPECT_EQ(console::CellAttr(1, 1), 0x07);
                // A row takes 160 bytes, a character and an attribute per cell, so this compares
                // from row 24 on.
                EXPECT_EQ(Screen().substr(23 * 160), before_.substr(23 * 160));  // status rows kept
                bus_.Receive("xyz");
              });
  session::DropToDos();
  // Without this, a step that never ran would skip its own checks unnoticed.
  ASSERT_TRUE(script_.Done());

  EXPECT_EQ(duringShell, "Type EXIT to return to the door....." + std::string(44, ' ') + "|" +
                             std::string(80, ' ') + "|" + std::string(80, ' '));
  EXPECT_EQ(dir_.Read("marks"), "0\n");  // an empty command line
  std::string now;
  ASSERT_EQ(host::DosGetCurrentDirectory(&now), host::kDosOk);
  EXPECT_EQ(now, dir_.At("door"));
  ExpectScreenBack(before_, true);
  EXPECT_EQ(console::WhereX(), 10);
  EXPECT_EQ(console::WhereY(), 5);

  std::string waiting;
  while (comm::PortCharReady()) waiting.push_back(static_cast<char>(comm::PortReadChar()));
  EXPECT_EQ(waiting, "xyz");
}

TEST_F(DropToDosTest, ADoorDirectoryRemovedInTheShellEndsTheDoorWithTheDosError) {
  // Static, so the captureless lambda can set it.
  static bool shutdownRan;
  shutdownRan = false;
  host::SetExitProcedure([] { shutdownRan = true; });
  ScopedEnv comspec("COMSPEC", Script("cd .. && rmdir door\n").c_str());
  // Stays -1 if no halt is thrown, which fails the check below.
  int code = -1;
  try {
    session::DropToDos();
  } catch (const host::HaltRequest& halt) {
    code = halt.exitCode;
  }
  EXPECT_EQ(code, host::kDosPathNotFound);
  EXPECT_TRUE(shutdownRan);
  // Nothing was repainted: the door ended before.
  EXPECT_EQ(Sent().find("\x1b[2J"), std::string::npos);
}

}  // namespace
