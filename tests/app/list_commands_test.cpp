/*
 * Runs the list commands from end to end: a test writes the user file, queues the keys, calls one
 * command and then reads the screen. The keys have to be queued first, because the command reads
 * them before it returns. Covered are searches, prompts, today's callers, paging at eighteen rows
 * and a user file that cannot be opened.
 */
#include "app/list_commands.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/list_pages.h"
#include "app/viewer.h"
#include "app/viewer_fixture.h"
#include "console/console.h"
#include "door/door.h"

namespace viewer_test {
namespace {

// Two of the calls are on the test day, 12/22/26, and one user has no city. SMITH, Smith John,
// John Smith and Schmidt are close enough that a search must tell them apart.
const std::vector<UserFixture>& BoardUsers() {
  static const std::vector<UserFixture> users = {
      {"JACKSON", "Jacksonville", "FL", "12/22/26 08:10"},
      {"Sonia Blake", "", "WA", "11/02/26 19:45"},
      {"SMITH", "Nottingham", "NT", "12/22/26 09:00"},
      {"Smith John", "Portland", "OR", "10/01/26 12:00"},
      {"John Smith", "Austin", "TX", "09/09/26 07:30"},
      {"Schmidt", "Berlin", "BE", "08/08/26 22:10"},
      {"MARY ANN JONES", "Anyville", "NY", "07/07/26 06:00"},
      {"Bj\x94rn Olsen", "Oslo", "NO", "06/06/26 18:00"},
  };
  return users;
}

class ListCommandsTest : public ViewerTest {
 protected:
  // Names on the rows of the page now on screen, from row 3 to the first
  // row that is not a user row.
  std::vector<std::string> ListedNames() const {
    std::vector<std::string> names;
    for (int row = 3; row <= 20; ++row) {
      std::string name = Row(row).substr(0, 32);
      name.erase(name.find_last_not_of(' ') + 1);
      // The closing line and the pager put text in the name columns too, but leave columns 65 to
      // 67 blank, where a user row has its date.
      if (name.empty() || Row(row).substr(64, 3) == "   ") break;
      names.push_back(name);
    }
    return names;
  }
};

using Names = std::vector<std::string>;

// A leading blank counts: " SMITH" finds John Smith but not SMITH. "Not" finds Nottingham, and
// must not find the user whose empty city is shown as Not Available. Smyth takes in the three
// Smiths and leaves Schmidt out.
TEST_F(ListCommandsTest, SearchesListTheMatchingUsers) {
  struct Case {
    void (*command)();
    std::string text;
    Names listed;
  } cases[] = {
      {app::SearchByName, "son", {"JACKSON", "Sonia Blake"}},
      {app::SearchByName, "SMITH", {"SMITH", "Smith John", "John Smith"}},
      {app::SearchByName, " SMITH", {"John Smith"}},
      {app::SearchByName, "\x94r", {"Bj\x94rn Olsen"}},
      {app::SearchByCity, "Not", {"SMITH"}},
      {app::SearchByCity, "VILLE", {"JACKSON", "MARY ANN JONES"}},
      {app::SearchBySoundex, "Smyth", {"SMITH", "Smith John", "John Smith"}},
      {app::SearchBySoundex, "O'Brien", {}},
      {app::SearchBySoundex, "annjones", {"MARY ANN JONES"}},
      {app::SearchBySoundex, "Mary", {"MARY ANN JONES"}},
  };
  WriteUsers(BoardUsers());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    console::ClrScr();
    // The search text and Enter; a key for the closing line only when there
    // is one (the no-record message reads none).
    Type(c.text + "\r" + (c.listed.empty() ? "" : "k"));
    c.command();
    if (c.listed.empty()) {
      EXPECT_NE(Screen().find("No Record Found For That Search String!"), std::string::npos)
          << Screen();
    } else {
      EXPECT_EQ(ListedNames(), c.listed) << Screen();
      EXPECT_NE(Screen().find("End of search...  Press any key..."), std::string::npos);
    }
    // A leftover key would feed the next case, so each command must have read exactly what was
    // typed.
    EXPECT_FALSE(console::KeyPressed());
  }
}

TEST_F(ListCommandsTest, SearchPromptsAndTheBlueField) {
  struct Case {
    void (*command)();
    std::string prompt;
  } cases[] = {
      {app::SearchByName, "Enter Search String For Name (ENTER to Abort) "},
      {app::SearchByCity, "Enter Search String For City (ENTER to Abort) "},
      {app::SearchBySoundex, "Enter Search SoundEx For Name (ENTER to Abort) "},
  };
  WriteUsers(BoardUsers());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.prompt);
    console::ClrScr();
    Type("\r");  // Enter alone: straight back, nothing more written
    c.command();
    // Five line breaks put the prompt on row 6; its last blank is cut here because Screen gives no
    // trailing blanks.
    EXPECT_EQ(Screen(), "\n\n\n\n\n" + c.prompt.substr(0, c.prompt.size() - 1));
    EXPECT_EQ(Row(6).substr(0, c.prompt.size()), c.prompt);
    int field = static_cast<int>(c.prompt.size()) + 1;
    // The name prompt is 46 characters long, so its field runs from column 47 to column 76, bright
    // white on blue.
    EXPECT_EQ(Attr(field, 6), 0x1F);
    EXPECT_EQ(Attr(field + 29, 6), 0x1F);
    EXPECT_EQ(Attr(1, 6), 0x0F);
    EXPECT_EQ(Attr(static_cast<int>(c.prompt.find('(')) + 1, 6), 0x0E);
  }
}

TEST_F(ListCommandsTest, SoundexWordIsBlinkingGreen) {
  Type("\r");
  app::SearchBySoundex();
  EXPECT_EQ(Attr(14, 6), 0x8A);  // "SoundEx " after "Enter Search "
  EXPECT_EQ(Attr(22, 6), 0x0F);
}

// A blank, a comma and a full stop each part the text into two words. The refusal stays up for at
// least five seconds, counted in nanoseconds, and no no-record message follows.
TEST_F(ListCommandsTest, TwoWordSoundexTextsAreRefused) {
  WriteUsers(BoardUsers());
  for (std::string text : {"John Smith", "Smith,John", "Smith.John"}) {
    SCOPED_TRACE(text);
    console::ClrScr();
    Type(text + "\r");
    std::int64_t before = host::NowNanos();
    app::SearchBySoundex();
    EXPECT_GE(host::NowNanos() - before, 5'000'000'000);
    EXPECT_NE(Screen().find("\n\n\nOnly one word can be used for SOUNDEX searches!"),
              std::string::npos)
        << Screen();
    EXPECT_EQ(Screen().find("No Record Found"), std::string::npos);
  }
}

TEST_F(ListCommandsTest, TodaysCallers) {
  WriteUsers(BoardUsers());
  Type("k");
  app::ListTodaysCallers();
  EXPECT_EQ(ListedNames(), (Names{"JACKSON", "SMITH"}));
  EXPECT_NE(Screen().find("End of search...  Press any key..."), std::string::npos);
}

TEST_F(ListCommandsTest, NobodyTodayGivesTheFirstCallerLineWithoutAHeader) {
  WriteUsers({{"Old Timer", "Town", "ST", "01/01/20 10:00"}});
  Type("k");
  app::ListTodaysCallers();
  EXPECT_EQ(Screen(), "\nYou are the first caller of the day!  Press any key...");
}

// The eighteenth caller fills the page and brings the pager, which takes the blank. The next
// record is from yesterday, so no new header follows, and k answers the closing line.
TEST_F(ListCommandsTest, EighteenTodayAndContinueClosesOnAClearedScreen) {
  std::vector<UserFixture> users(18, {"Caller", "Town", "ST", std::string(kToday) + " 10:00"});
  users.push_back({"Yesterday", "Town", "ST", "12/21/26 10:00"});
  WriteUsers(users);
  Type(" k");
  app::ListTodaysCallers();
  EXPECT_EQ(Screen(), "\nEnd of search...  Press any key...");
}

// 40 users make pages of 18, 18 and 4, so two pagers come before the last page.
TEST_F(ListCommandsTest, ViewAllPagesAtEighteen) {
  std::vector<UserFixture> users;
  for (int i = 1; i <= 40; ++i) {
    users.push_back({"User " + std::to_string(i), "Town", "ST", "01/02/25 10:30"});
  }
  WriteUsers(users);
  Type("  k");  // continue twice, then the closing line
  app::ListAllUsers();
  EXPECT_EQ(ListedNames(), (Names{"User 37", "User 38", "User 39", "User 40"}));
  EXPECT_NE(Screen().find("End of search...  Press any key..."), std::string::npos);
}

TEST_F(ListCommandsTest, StopAtThePagerReturnsWithoutAClosingLine) {
  std::vector<UserFixture> users(40, {"Someone", "Town", "ST", "01/02/25 10:30"});
  WriteUsers(users);
  Type("S");
  app::ListAllUsers();
  EXPECT_EQ(ListedNames().size(), 18u);
  EXPECT_EQ(Screen().find("End of search"), std::string::npos);
  EXPECT_FALSE(console::KeyPressed());
}

TEST_F(ListCommandsTest, UnopenableUserFileListsNothing) {
  // -1 is the count given for a file that is not open; each command must then take its empty-list
  // ending.
  door::Current().viewer.userCount = -1;
  Type("k");
  app::ListAllUsers();
  EXPECT_EQ(Screen(), "\nEnd of search...  Press any key...");
  console::ClrScr();
  Type("x\r");
  app::SearchByName();
  EXPECT_NE(Screen().find("No Record Found For That Search String!"), std::string::npos);
  console::ClrScr();
  Type("k");
  app::ListTodaysCallers();
  EXPECT_EQ(Screen(), "\nYou are the first caller of the day!  Press any key...");
}

}  // namespace
}  // namespace viewer_test
