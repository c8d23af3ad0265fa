// The viewer at the local console: the sysop logs on locally and uses every
// menu command on a board of fixed users, read back from the sysop's terminal.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e/harness.h"
#include "e2e/viewer_board.h"

namespace e2e {
namespace {

using testing_support::UserFields;

std::vector<UserFields> FixedUsers() {
  std::string today = TodayMmDdYy();
  return {
      {"JACKSON", "Jacksonville", "FL", today + " 08:10"},
      {"Sonia Blake", "", "WA", "11/02/25 19:45"},
      {"SMITH", "Nottingham", "NT", "05/05/25 09:00"},
      {"Smith John", "Portland", "OR", "10/01/25 12:00"},
      {"John Smith", "Austin", "TX", today + " 07:30"},
      {"Schmidt", "Berlin", "BE", "08/08/25 22:10"},
      {"Kim Lee", "", "", "01/01/25 10:00"},
  };
}

std::vector<UserFields> FortyUsers() {
  std::vector<UserFields> users;
  for (int i = 1; i <= 40; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "User %02d", i);
    users.push_back({name, "Town", "ST", "01/02/25 10:30"});
  }
  return users;
}

class LocalSessionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (BuiltProgram("ganvix").empty()) GTEST_SKIP() << "ganvix not built";
  }

  // Starts the door and logs on as Sysop; returns at the menu prompt.
  void LogOn() {
    session_ = std::make_unique<Session>(board_.Local());
    ASSERT_TRUE(session_->WaitForText("Please enter your name: ")) << Screen();
    session_->Type("Sysop\r");
    ASSERT_TRUE(WaitForMenu());
  }
  // The menu's prompt with the cursor after it, and the status area. The
  // terminal may get a screen in pieces and rows of the last screen can
  // still show meanwhile, so a text alone may be an old one; the cursor
  // stands after the prompt only once the new screen is drawn.
  bool WaitForMenu() {
    return session_->WaitUntil([this] {
      return Row(15).find("Command? ") != std::string::npos && MenuDrawn(session_->sysop()) &&
             Row(25).find("Time Left :") != std::string::npos;
    });
  }
  // The sysop's key help, both rows of it, in the status area.
  bool WaitForKeyHelp() {
    return session_->WaitUntil([this] {
      return Row(24).find("[F6] Take 5 Minutes") != std::string::npos &&
             Row(24).find("[ALT]+[D] Drop To DOS") != std::string::npos &&
             Row(24).find("[F9] Quit Door") != std::string::npos &&
             Row(25).find("[F7] Give 5 Minutes") != std::string::npos &&
             Row(25).find("[F10] Chat Mode") != std::string::npos;
    });
  }
  // Types keys and waits until the door waits at prompt, the cursor after it.
  bool Do(std::string_view keys, std::string_view prompt) {
    session_->Type(keys);
    return session_->WaitUntil([&] { return CursorAfter(session_->sysop(), prompt); });
  }
  // Types keys and waits until a message shows.
  bool DoShows(std::string_view keys, std::string_view text) {
    session_->Type(keys);
    return session_->WaitForText(text);
  }

  std::string Row(int row) { return session_->sysop().RowText(row); }
  std::string Screen() { return session_ ? session_->sysop().ScreenText() : ""; }
  Cell At(int row, int column) { return session_->sysop().CellAt(row, column); }

  // Names in column 1 of the list rows 3 to 20 of the page on screen.
  std::vector<std::string> Listed() {
    std::vector<std::string> names;
    for (int row = 3; row <= 20; ++row) {
      std::string name = Row(row).substr(0, 32);
      name.erase(name.find_last_not_of(' ') + 1);
      if (name.empty()) break;
      names.push_back(name);
    }
    return names;
  }

  void ExpectStatusArea() {
    // The terminal draws row by row; let it reach the last one first.
    session_->WaitUntil([this] { return Row(25).find("Time Left :") != std::string::npos; });
    EXPECT_NE(Row(24).find("Sysop"), std::string::npos) << Screen();
    EXPECT_NE(Row(24).find("Ganvix 3.0"), std::string::npos);
    EXPECT_NE(Row(24).find("Time On  :"), std::string::npos);
    EXPECT_NE(Row(25).find("(LOCAL)"), std::string::npos);
    EXPECT_NE(Row(25).find("Time Left :"), std::string::npos);
    EXPECT_EQ(At(24, 1).bg, PcBackgroundIndex(0x70));
  }

  int Quit() {
    session_->Type("R");
    return session_->WaitForExit();
  }

  ViewerBoard board_;
  std::unique_ptr<Session> session_;
};

TEST_F(LocalSessionTest, MenuStandsOnItsRowsWithTheStatusAreaBelow) {
  board_.WriteUsers(FixedUsers());
  LogOn();
  EXPECT_TRUE(Row(1).starts_with("  Ganvix 3.0 ")) << Screen();
  EXPECT_NE(Row(1).find("Copyright (C) 2026 The Ganvix Project"), std::string::npos);
  EXPECT_EQ(At(1, 1).bg, PcBackgroundIndex(0x4F));
  EXPECT_EQ(At(1, 78).bg, PcBackgroundIndex(0x4F));
  EXPECT_EQ(Row(7).substr(25, 18), "<V> View All Users");
  EXPECT_EQ(Row(8).substr(25, 24), "<T> View Today's Callers");
  EXPECT_EQ(Row(9).substr(25, 27), "<N> Search For User By Name");
  EXPECT_EQ(Row(10).substr(25, 27), "<C> Search For User By City");
  EXPECT_EQ(Row(11).substr(25, 27), "<S> Search For SoundEx Name");
  EXPECT_EQ(Row(13).substr(25, 17), "<R> Return to BBS");
  EXPECT_EQ(Row(15).substr(25, 27), "(0 used, 60 left) Command? ");
  EXPECT_EQ(At(7, 27).fg, PcForegroundIndex(0x0A));
  EXPECT_EQ(At(7, 30).fg, PcForegroundIndex(0x0D));
  ExpectStatusArea();

  // An unknown key redraws the menu and nothing of it stays on screen. The
  // door reads its keys in order, so once the help that the sysop's Home asks
  // for after it is drawn, the redraw for the unknown key is complete.
  session_->Type("x");
  session_->Press(Key::kHome);
  ASSERT_TRUE(WaitForKeyHelp()) << Screen();
  EXPECT_EQ(Row(16), std::string(80, ' '));
  EXPECT_EQ(Row(15).substr(25, 27), "(0 used, 60 left) Command? ");
  session_->Press(Key::kHome);
  ASSERT_TRUE(session_->WaitUntil([this] { return Row(25).find("(LOCAL)") != std::string::npos; }));

  session_->Type("R");
  ASSERT_TRUE(session_->WaitForText("Now returning you to Test Board..."));
  std::string goodbye = session_->sysop().ScreenText();
  // 31 characters centred: 24 spaces before them.
  EXPECT_NE(goodbye.find("\n" + std::string(24, ' ') + "Now returning you to Test Board..."),
            std::string::npos)
      << goodbye;
  EXPECT_EQ(session_->WaitForExit(), 0);
  EXPECT_TRUE(session_->SysopTerminalIsCooked());
}

TEST_F(LocalSessionTest, ViewAllPagesAtEighteenAndSStops) {
  board_.WriteUsers(FortyUsers());
  LogOn();
  ASSERT_TRUE(Do("V", "<S>top or Any other key to continue... ")) << Screen();
  EXPECT_TRUE(Row(1).starts_with("User Name                       City/State"));
  std::vector<std::string> page = Listed();
  ASSERT_EQ(page.size(), 18u) << Screen();
  EXPECT_EQ(page.front(), "User 01");
  EXPECT_EQ(page.back(), "User 18");
  EXPECT_EQ(At(3, 1).bg, PcBackgroundIndex(0x0E));
  EXPECT_EQ(At(4, 1).bg, PcBackgroundIndex(0x1E));
  EXPECT_TRUE(Row(22).starts_with("<S>top or Any other key to continue... "));
  ExpectStatusArea();

  // The second page, once the terminal has drawn all of it.
  session_->Type(" ");
  ASSERT_TRUE(session_->WaitUntil([this] {
    std::vector<std::string> names = Listed();
    return names.size() == 18 && names.front() == "User 19" && names.back() == "User 36" &&
           Row(22).starts_with("<S>top");
  })) << Screen();
  session_->Type(" ");
  ASSERT_TRUE(session_->WaitUntil([this] {
    return CursorAfter(session_->sysop(), "End of search...  Press any key... ");
  })) << Screen();
  EXPECT_EQ(Listed(), (std::vector<std::string>{"User 37", "User 38", "User 39", "User 40"}));
  session_->Type("k");
  ASSERT_TRUE(WaitForMenu());

  // S at the first pager goes straight back to the menu.
  ASSERT_TRUE(Do("v", "<S>top or Any other key to continue... "));
  session_->Type("S");
  ASSERT_TRUE(WaitForMenu()) << Screen();
  EXPECT_FALSE(session_->sysop().Contains("End of search"));
  EXPECT_EQ(Quit(), 0);
}

TEST_F(LocalSessionTest, NameCityAndSoundexSearches) {
  board_.WriteUsers(FixedUsers());
  LogOn();
  struct Case {
    std::string command;
    std::string text;
    std::vector<std::string> listed;
  } cases[] = {
      {"N", "son", {"JACKSON", "Sonia Blake"}},
      {"C", "Not", {"SMITH"}},
      {"S", "Smyth", {"SMITH", "Smith John", "John Smith"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command + " " + c.text);
    ASSERT_TRUE(Do(c.command, "(ENTER to Abort) ")) << Screen();
    ASSERT_TRUE(Do(c.text + "\r", "End of search...  Press any key... ")) << Screen();
    EXPECT_EQ(Listed(), c.listed) << Screen();
    ExpectStatusArea();
    session_->Type("k");
    ASSERT_TRUE(WaitForMenu());
  }
  ASSERT_TRUE(Do("s", "(ENTER to Abort) "));
  ASSERT_TRUE(DoShows("John Smith\r", "Only one word can be used for SOUNDEX searches!"))
      << Screen();
  ASSERT_TRUE(WaitForMenu());
  ASSERT_TRUE(Do("n", "(ENTER to Abort) "));
  ASSERT_TRUE(DoShows("nobody like this\r", "No Record Found For That Search String!"));
  ASSERT_TRUE(WaitForMenu());
  EXPECT_EQ(Quit(), 0);
}

TEST_F(LocalSessionTest, TodaysCallersWithAndWithout) {
  board_.WriteUsers(FixedUsers());
  LogOn();
  ASSERT_TRUE(Do("T", "End of search...  Press any key... ")) << Screen();
  EXPECT_EQ(Listed(), (std::vector<std::string>{"JACKSON", "John Smith"}));
  EXPECT_NE(Row(3).find(" Today!  08:10"), std::string::npos) << Row(3);
  EXPECT_TRUE(At(3, 65).blink || At(3, 66).blink);
  session_->Type("k");
  ASSERT_TRUE(WaitForMenu());
  EXPECT_EQ(Quit(), 0);

  board_.WriteUsers({{"Old Timer", "Town", "ST", "01/01/20 10:00"}});
  LogOn();
  ASSERT_TRUE(Do("t", "You are the first caller of the day!  Press any key... ")) << Screen();
  EXPECT_FALSE(session_->sysop().Contains("User Name"));
  session_->Type("k");
  ASSERT_TRUE(WaitForMenu());
  EXPECT_EQ(Quit(), 0);
}

TEST_F(LocalSessionTest, MissingUserFileStillGivesTheMenu) {
  LogOn();  // no user file written
  ASSERT_TRUE(Do("V", "End of search...  Press any key... ")) << Screen();
  EXPECT_FALSE(session_->sysop().Contains("User Name"));
  session_->Type("k");
  ASSERT_TRUE(WaitForMenu());
  ASSERT_TRUE(Do("N", "(ENTER to Abort) "));
  ASSERT_TRUE(DoShows("a\r", "No Record Found For That Search String!")) << Screen();
  ASSERT_TRUE(WaitForMenu());
  EXPECT_EQ(Quit(), 0);
  // The sysop learns why, once, after the screen is put back.
  EXPECT_EQ(session_->standardError(),
            "TriBBS user file board\\MWORK\\USERS.DAT: file not found (the user list stays "
            "empty); host file tried: " +
                board_.path() + "/board/MWORK/USERS.DAT\n");
}

TEST_F(LocalSessionTest, SysopKeysChangeTimeShowHelpAndQuit) {
  board_.WriteUsers(FixedUsers());
  LogOn();
  auto timeLeft = [this] { return Row(25).substr(65); };
  ASSERT_TRUE(session_->WaitUntil([&] { return timeLeft().find(" 60") != std::string::npos; }))
      << Row(25);
  session_->Press(Key::kF6);
  ASSERT_TRUE(session_->WaitUntil([&] { return timeLeft().find(" 55") != std::string::npos; }))
      << Row(25);
  session_->Press(Key::kF7);
  session_->Press(Key::kF7);
  ASSERT_TRUE(session_->WaitUntil([&] { return timeLeft().find(" 65") != std::string::npos; }))
      << Row(25);
  // The help replaces the caller's data; the terminal may get its text in pieces.
  session_->Press(Key::kHome);
  ASSERT_TRUE(WaitForKeyHelp()) << Screen();
  EXPECT_EQ(Row(24).find("Sysop"), std::string::npos) << Row(24);
  EXPECT_EQ(Row(25).find("Time Left"), std::string::npos) << Row(25);
  session_->Press(Key::kHome);
  ASSERT_TRUE(session_->WaitUntil([this] {
    return Row(25).find("(LOCAL)") != std::string::npos &&
           Row(25).find("Time Left :") != std::string::npos;
  }));
  session_->Press(Key::kF9);
  EXPECT_EQ(session_->WaitForExit(), 0);
  EXPECT_FALSE(session_->sysop().Contains("Now returning"));
}

}  // namespace
}  // namespace e2e
