/*
 * Tests the viewer from start to goodbye: reading the user directory from the configuration file,
 * the main menu and its key loop, and the return to the board. Keys are queued before the code
 * runs, so a loop that asked for more or fewer than expected would show it in its end state or in
 * the keys left over. Local callers are checked by the cells and colours of the screen, remote
 * ones by the bytes sent. Paths that end the program are run under RunUntilHalt, which turns the
 * halt into an exit code.
 */
#include "app/viewer.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "app/list_pages.h"
#include "app/main_menu.h"
#include "app/viewer_fixture.h"
#include "comm/door_output.h"
#include "console/console.h"
#include "door/door.h"
#include "door/door_startup.h"
#include "host/halt.h"
#include "support/failing_file_system.h"
#include "text/text_utils.h"
#include "userfile/user_base.h"

namespace viewer_test {
namespace {

class MenuTest : public ViewerTest {};

// The row of the menu that shows the banner depends on this exact length: 76 bytes and two blanks
// make the 78 coloured columns.
TEST_F(MenuTest, BannerIs76BytesWithTheNoticeEndingInColumn76) {
  text::Text banner = app::MenuBanner();
  EXPECT_EQ(banner.size(), 76u);
  EXPECT_TRUE(banner.view().starts_with("  Ganvix 3.0 "));
  EXPECT_TRUE(banner.view().ends_with(app::kMakerNotice));
}

TEST_F(MenuTest, TextMenuStandsOnItsRowsAndColumns) {
  door::Current().session.timeLimit = 45;
  clock_->AdvanceSeconds(125);  // two minutes used
  app::ShowMainMenu();
  // Row() counts its characters from 0 while Attr() counts columns from 1, so index 25 in the
  // checks below is column 26.
  EXPECT_EQ(Row(1).substr(0, 78), std::string(app::MenuBanner().view()) + "  ");
  for (int column = 1; column <= 78; ++column) EXPECT_EQ(Attr(column, 1), 0x4F) << column;
  // The bar stops at column 78, and the normal colour must be back for the rest of the row.
  EXPECT_EQ(Attr(79, 1), 0x07);
  for (int row = 2; row <= 6; ++row) EXPECT_EQ(Row(row), std::string(80, ' ')) << row;
  struct Item {
    int row;
    std::string_view text;
  } items[] = {
      {7, "<V> View All Users"},           {8, "<T> View Today's Callers"},
      {9, "<N> Search For User By Name"},  {10, "<C> Search For User By City"},
      {11, "<S> Search For SoundEx Name"}, {13, "<R> Return to BBS"},
  };
  for (const Item& item : items) {
    SCOPED_TRACE(item.text);
    EXPECT_EQ(Row(item.row).substr(0, 25), std::string(25, ' '));
    EXPECT_EQ(Row(item.row).substr(25, item.text.size()), item.text);
    EXPECT_EQ(Attr(26, item.row), 0x0E);  // yellow bracket
    EXPECT_EQ(Attr(27, item.row), 0x0A);  // light green key
    EXPECT_EQ(Attr(28, item.row), 0x0E);
    EXPECT_EQ(Attr(30, item.row), 0x0D);  // light magenta label
  }
  EXPECT_EQ(Row(12), std::string(80, ' '));
  EXPECT_EQ(Row(14), std::string(80, ' '));
  // The 125 seconds count as two whole minutes, and 45 - 2 leaves 43. The text starts in column
  // 26, so the 2 is in column 27 and the 43 begins in column 35.
  EXPECT_EQ(Row(15).substr(25, 28), "(2 used, 43 left) Command?  ");
  EXPECT_EQ(Attr(27, 15), 0x0A);  // minutes used
  EXPECT_EQ(Attr(35, 15), 0x0C);  // minutes left
  EXPECT_EQ(Attr(45, 15), 0x0F);  // Command?
  // The prompt with its one trailing space is 27 characters from column 26, so it ends in column
  // 52 and the cursor waits in 53.
  EXPECT_EQ(console::WhereX(), 53);
  EXPECT_EQ(console::WhereY(), 15);
  EXPECT_EQ(console::textAttr, 0x07);
}

TEST(MenuTableTest, EachKeyFindsItsCommandInEitherCaseAndNoOtherByteDoes) {
  std::string keys;
  for (const app::MenuCommand& command : app::MainMenu()) {
    keys += command.key;
    // The pointers are compared, so the lookup has to return the entry of the table itself and not
    // a copy.
    EXPECT_EQ(app::FindMenuCommand(static_cast<std::uint8_t>(command.key)), &command);
    // In ASCII a lower-case letter is its capital plus 32, so V (86) is also found as v (118).
    EXPECT_EQ(app::FindMenuCommand(static_cast<std::uint8_t>(command.key + 32)), &command);
  }
  EXPECT_EQ(keys, "VTNCSR");
  // The null function marks the entry that runs nothing and ends the menu loop.
  EXPECT_EQ(app::MainMenu().back().run, nullptr);  // R returns to the board
  int found = 0;
  for (int byte = 0; byte < 256; ++byte) found += app::FindMenuCommand(byte) != nullptr;
  // Six commands, each in two cases.
  EXPECT_EQ(found, 12);  // the twelve letters alone, no byte with the high bit
}

// A RIP caller gets the scene in place of the text menu, and the session's first clear still goes
// out ahead of it.
TEST_F(MenuTest, RipCallerGetsTheSceneInsteadOfTheTextMenu) {
  BecomeRemote();
  door::Current().viewer.ripEnabled = true;
  app::ShowMainMenu();
  // The session's first clear, with the normal colour before it.
  EXPECT_TRUE(Sent().starts_with(std::string(comm::kCallerNormalColour) + "\x1b[2J\x1b[H!|*"));
  EXPECT_TRUE(Sent().ends_with("<>R|#|#|#"));
  EXPECT_EQ(Sent().find("Command? "), std::string::npos);
}

// The menu is drawn before each key is read. The keys x, 7, carriage return and R therefore give
// four clears and four prompts, the last one answered by R.
TEST_F(MenuTest, UnknownKeysRedrawTheWholeMenuAndREnds) {
  BecomeRemote();
  uart_->Receive("x7\rR");
  app::RunMenuLoop();
  EXPECT_EQ(door::Current().viewer.menuKey, 'R');
  EXPECT_EQ(CountOf(Sent(), "\x1b[2J"), 4u);
  EXPECT_EQ(CountOf(Sent(), "Command? "), 4u);
  EXPECT_EQ(Sent().find("!|"), std::string::npos);  // a text caller gets no scene
}

// The key is kept as it was typed, not in upper case, so code that looks at menuKey must expect
// both.
TEST_F(MenuTest, LowerCaseREndsTheLoopToo) {
  Type("r");
  app::RunMenuLoop();
  EXPECT_EQ(door::Current().viewer.menuKey, 'r');
}

TEST_F(MenuTest, RAtTheLastPagerPromptContinuesAndTheMenuComesBack) {
  // Eighteen users lead to one pager prompt, so the four typed keys are just enough.
  std::vector<UserFixture> users(18, UserFixture{"Some User", "Town", "ST", "01/02/25 10:00"});
  WriteUsers(users);
  // V, then r at the pager (continues), any key at the closing line, then the
  // menu again, where R ends.
  Type("vrxR");
  app::RunMenuLoop();
  // The pager keeps its key in a field of its own; an r given there must not look like the menu's
  // R and end the loop.
  EXPECT_EQ(door::Current().viewer.pagerKey, 'r');
  EXPECT_EQ(door::Current().viewer.menuKey, 'R');
  EXPECT_FALSE(console::KeyPressed());
}

// A board name, and the number of blanks expected to the left of the goodbye message built from
// it.
struct ExitCase {
  std::string bbsName;
  std::size_t spaces;
};

class ExitTest : public ViewerTest, public ::testing::WithParamInterface<ExitCase> {};

TEST_P(ExitTest, GoodbyeIsCentredAndEndsWithCodeZero) {
  door::Current().session.bbsName = text::Text(GetParam().bbsName);
  std::int64_t before = host::NowNanos();
  EXPECT_EQ(RunUntilHalt([] { app::ExitToBbs(); }), 0);
  std::string message =
      "Now returning you to " + std::string(text::TrimText(text::Text(GetParam().bbsName)).view());
  // The stored message has the trimmed name but neither the leading blanks nor the dots, which
  // belong to the display alone.
  EXPECT_EQ(door::Current().viewer.exitMessage, message.substr(0, 255));
  std::string screen = Screen();
  std::string expected = std::string(GetParam().spaces, ' ') + message + "...";
  // A row has 80 columns and Screen() puts a newline after it, so longer text can be compared only
  // up to there. With 57 letters the message is 21 + 57 = 78 bytes, and two of the three dots
  // still fit.
  EXPECT_NE(screen.find(expected.substr(0, 80)), std::string::npos) << screen;
  // The goodbye stays up for at least one second of the test clock before the halt.
  EXPECT_GE(host::NowNanos() - before, 1'000'000'000);
}

INSTANTIATE_TEST_SUITE_P(BoardNames, ExitTest,
                         ::testing::Values(ExitCase{"Ten Chars!", 24},         // 31-byte message
                                           ExitCase{"  Padded Board  ", 22},   // trimmed first
                                           ExitCase{std::string(57, 'N'), 0},  // 78 bytes
                                           ExitCase{std::string(59, 'N'),
                                                    1},  // 80 bytes: one space
                                           ExitCase{std::string(120, 'N'), 1}));

TEST_F(ViewerTest, GoodbyeColoursAreLightRedThenBlinkingDots) {
  door::Current().session.bbsName = "Board";
  RunUntilHalt([] { app::ExitToBbs(); });
  // Five empty lines, then the message on row 6, two more lines after it.
  std::string row = Row(6);
  std::size_t at = row.find("Now returning");
  ASSERT_NE(at, std::string::npos) << Screen();
  EXPECT_EQ(Attr(static_cast<int>(at) + 1, 6), 0x0C);
  std::size_t dots = row.find("...");
  // 0x8C is the light red 0x0C with the blink bit 0x80 added.
  EXPECT_EQ(Attr(static_cast<int>(dots) + 1, 6), 0x8C);
}

TEST_F(ViewerTest, RipCallerSeesTheExitSceneBeforeTheGoodbye) {
  BecomeRemote();
  door::Current().viewer.ripEnabled = true;
  door::Current().session.bbsName = "Board";
  // No key is waiting, so the exit scene runs through its progress bar before the goodbye is
  // written.
  EXPECT_EQ(RunUntilHalt([] { app::ExitToBbs(); }), 0);
  std::size_t scene = Sent().find("!|@6E7FWait or press any key");
  std::size_t goodbye = Sent().find("Now returning you to Board");
  ASSERT_NE(scene, std::string::npos);
  ASSERT_NE(goodbye, std::string::npos);
  EXPECT_LT(scene, goodbye);
}

// Gives ReadUsersDir a configuration file by way of the command line, the route it takes to find
// its path.
class UsersDirTest : public ViewerTest {
 protected:
  // Writes the configuration file and hands it to the command line as door
  // start-up would.
  void UseConfig(const std::string& bytes) {
    board_.Write("GANVIX.CFG", bytes);
    // The path is a member because argv_ points into its characters, which must outlive this call.
    configPath_ = board_.At("GANVIX.CFG");
    argv_[0] = "ganvix";
    argv_[1] = configPath_.c_str();
    door::SetCommandLine(door::ParseCommandLine(2, argv_));
  }

  std::string configPath_;
  const char* argv_[2] = {};
};

// Lines may end in CR LF, LF or CR alone. Blanks and tabs around the sixth line are dropped, and a
// backslash is added unless the line is empty, ends in one already or is a bare drive such as C:.
// The result is cut to 80 bytes, and an overlong earlier line still counts as one line.
TEST_F(UsersDirTest, SixthLineBecomesTheDirectory) {
  struct Case {
    std::string config;
    std::string usersDir;
  } cases[] = {
      {"TRIBBS\r\nC:\\\r\nBoard\r\n\r\n0\r\nC:\\TRIBBS\r\n", "C:\\TRIBBS\\"},
      {"TRIBBS\nC:\\\nBoard\n\n0\nC:\\TRIBBS\\\n", "C:\\TRIBBS\\"},
      {"1\r2\r3\r4\r5\rC:\r7\r", "C:"},
      {"1\n2\n3\n4\n5\n \t C:\\BBS \t\n", "C:\\BBS\\"},
      {"1\n2\n3\n4\n5\n", ""},                // no sixth line
      {"1\n2\n3\n4\n5\n\n", ""},              // empty sixth line
      {"1\n2\n3\n4\n5\x1a\nC:\\LOST\n", ""},  // Ctrl-Z ends the file
      {"1\n2\n3\n4\n5\n" + std::string(100, 'D') + "\n", std::string(80, 'D')},
      {"1\n2\n" + std::string(300, 'x') + "\n4\n5\nC:\\B\n", "C:\\B\\"},  // long line skipped
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.config);
    UseConfig(c.config);
    app::ReadUsersDir();
    EXPECT_EQ(userfile::UsersDir(), c.usersDir);
  }
}

TEST_F(UsersDirTest, EightyByteLineGetsNoBackslashRoom) {
  // The backslash is added after trimming and the result cut to 80 bytes.
  UseConfig("1\n2\n3\n4\n5\n" + std::string(80, 'D') + "\n");
  app::ReadUsersDir();
  // With the backslash the line would be 81 bytes, so the cut takes off exactly that backslash.
  EXPECT_EQ(userfile::UsersDir(), std::string(80, 'D'));
}

TEST_F(UsersDirTest, FileErrorsEndTheProgramWithTheDosErrorNumber) {
  // The file itself is good, so the failures below come from the injected errors.
  UseConfig("1\n2\n3\n4\n5\nC:\\B\n");
  struct Case {
    testing_support::FailingFileSystem::Operation op;
    int err;
    int exitCode;
  } cases[] = {
      {testing_support::FailingFileSystem::kOpen, ENOENT, 2},
      {testing_support::FailingFileSystem::kOpen, EACCES, 5},
      {testing_support::FailingFileSystem::kRead, EIO, 0},
      {testing_support::FailingFileSystem::kClose, EIO, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.op);
    testing_support::ScopedFailingFileSystem fs;
    fs->Fail(c.op, c.err);
    int code = RunUntilHalt([] { app::ReadUsersDir(); });
    // An exitCode of 0 in the table means that the number is taken from the door's own errno
    // mapping instead of being fixed here.
    int expected = c.exitCode != 0 ? c.exitCode : host::DosErrorFromErrno(c.err);
    EXPECT_EQ(code, expected);
    EXPECT_NE(Screen().find("Runtime error " + std::to_string(expected)), std::string::npos);
  }
}

TEST_F(UsersDirTest, MissingConfigFileIsFatalToo) {
  const char* argv[] = {"ganvix", "/no/such/dir/GANVIX.CFG"};
  door::SetCommandLine(door::ParseCommandLine(2, argv));
  int code = RunUntilHalt([] { app::ReadUsersDir(); });
  // The directory is missing as well as the file, so either of the two DOS errors is accepted.
  EXPECT_TRUE(code == host::kDosPathNotFound || code == host::kDosFileNotFound) << code;
}

}  // namespace
}  // namespace viewer_test
