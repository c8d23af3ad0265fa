/*
 * Checks the parts a list is built from: one user row, the page made of such rows, and the
 * messages that close a list. A row is written from the record buffer, so each user is fetched
 * before the call that shows it. For whole pages the test plays the list command: it keeps the row
 * count and the nothing-found flag and passes both to AddListRow, which writes the row and, on a
 * full page, waits for a key. Remote callers are checked through the bytes sent to them.
 */
#include "app/list_pages.h"

#include <gtest/gtest.h>

#include <string>

#include "app/viewer.h"
#include "app/viewer_fixture.h"
#include "console/console.h"
#include "door/door.h"
#include "door/door_session.h"
#include "host/clock.h"
#include "session/status_line.h"
#include "userfile/users_file.h"

namespace viewer_test {
namespace {

class ListPagesTest : public ViewerTest {
 protected:
  // Writes user as record 1, loads it into the buffer and writes its row at the
  // top of a cleared window.
  void WriteRowOf(const UserFixture& user, std::uint8_t shade = 0) {
    WriteUsers({user});
    userfile::FetchUserRecord(1);
    console::ClrScr();
    // WriteUserRow takes its shade from the viewer state, 0 for black and 1 for blue, so it has to
    // be set before the call.
    door::Current().viewer.rowShade = shade;
    app::WriteUserRow();
  }
};

TEST_F(ListPagesTest, RowFieldsStandInTheirColumnsAndColours) {
  for (std::uint8_t shade : {0, 1}) {
    SCOPED_TRACE(shade);
    WriteRowOf({"JOHN SMITH", "Seattle", "WA", "01/02/25 10:30"}, shade);
    std::string row = Row(1);
    EXPECT_EQ(row.substr(0, 32), "JOHN SMITH" + std::string(22, ' '));
    EXPECT_EQ(row.substr(32, 32), "Seattle, WA" + std::string(21, ' '));
    EXPECT_EQ(row.substr(64, 14), "01/02/25 10:30");
    // The shade becomes the background half of the attribute: 1 gives 0x10, so the yellow name
    // 0x0E is 0x1E on blue.
    std::uint8_t back = static_cast<std::uint8_t>(shade << 4);
    EXPECT_EQ(Attr(1, 1), 0x0E | back);   // yellow name
    EXPECT_EQ(Attr(32, 1), 0x0E | back);  // its gap
    EXPECT_EQ(Attr(33, 1), 0x0A | back);  // light green location
    EXPECT_EQ(Attr(65, 1), 0x0D | back);  // light magenta date
    EXPECT_EQ(Attr(74, 1), 0x0F | back);  // bright white time
    EXPECT_EQ(Attr(79, 1) & 0x70, 0);     // the line end paints no blue
    EXPECT_EQ(console::WhereY(), 2);
    EXPECT_EQ(console::WhereX(), 1);
  }
}

// The row writer puts the replacement text into the record buffer itself, as the last check shows.
// With shade 1 the attribute 0x9C is blink 0x80, blue 0x10 and light red 0x0C.
TEST_F(ListPagesTest, EmptyCityShowsNotAvailableBlinkingWithItsGap) {
  WriteRowOf({"Sonia Blake", "", "WA", "01/02/25 10:30"}, 1);
  EXPECT_EQ(Row(1).substr(32, 32), "Not Available., WA" + std::string(14, ' '));
  EXPECT_EQ(Attr(33, 1), 0x9C);
  EXPECT_EQ(Attr(64, 1), 0x9C);
  EXPECT_EQ(userfile::UserCity(), "Not Available.");
}

TEST_F(ListPagesTest, EmptyCityAndStateLeaveTheComma) {
  WriteRowOf({"Nobody", "", "", "01/02/25 10:30"});
  EXPECT_EQ(Row(1).substr(32, 32), "Not Available., " + std::string(16, ' '));
}

// The mark takes the nine cells of the date and its separator, 65 to 73, so the time keeps its
// place at column 74.
TEST_F(ListPagesTest, TodaysCallShowsTheBlinkingMark) {
  WriteRowOf({"JACKSON", "Miami", "FL", std::string(kToday) + " 09:15"});
  EXPECT_EQ(Row(1).substr(64, 14), " Today!  09:15");
  EXPECT_EQ(Attr(65, 1), 0x8C);
  EXPECT_EQ(Attr(73, 1), 0x8C);
  EXPECT_EQ(Attr(74, 1), 0x0F);
}

TEST_F(ListPagesTest, TodayIsTheLocalDateAtTheRowUpToMidnightExactly) {
  // A row written in the last hundredth of the day still marks that day's
  // calls; the next row, a nanosecond past midnight, marks the new day's.
  host::ScopedTestClock clock(host::LocalDateTime{2026, 12, 31, 23, 59, 59, 99});
  const std::string lastOfYear = "12/31/26 23:58";
  const std::string firstOfYear = "01/01/27 00:00";
  // Each advance is added to the ones before it. At 23:59:59.99 one hundredth, 10,000,000 ns, is
  // left of the day: all but one of them still gives 31 December, and the single nanosecond after
  // that reaches midnight. At both of these later moments the two dates are tried, and exactly one
  // must show the mark.
  struct Step {
    std::int64_t advance;
    const std::string* lastCall;
    const char* shown;
  } steps[] = {
      {0, &lastOfYear, " Today!  23:58"},  {10'000'000 - 1, &lastOfYear, " Today!  23:58"},
      {0, &firstOfYear, "01/01/27 00:00"}, {1, &lastOfYear, "12/31/26 23:58"},
      {0, &firstOfYear, " Today!  00:00"},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(std::string(step.shown) + " after " + std::to_string(step.advance));
    clock->Advance(step.advance);
    WriteRowOf({"Night Owl", "Town", "ST", *step.lastCall});
    EXPECT_EQ(Row(1).substr(64, 14), step.shown);
  }
}

// 31 cells of each column hold text. A city of 29 characters with the comma and blank uses them
// up, so the state is lost; with 30 characters the blank after the comma is cut too.
TEST_F(ListPagesTest, LongNamesAndCitiesAreCutToTheirColumns) {
  // Every row keeps the header's columns: name 1-32, location 33-64, date
  // 65-73, time 74-78; a field keeps its column's last cell as the gap.
  struct Case {
    std::string name, city, state;
    std::string nameCells, locationCells;  // columns 1-32 and 33-64 as shown
  } cases[] = {
      {std::string(31, 'N'), "City", "ST", std::string(31, 'N') + " ",
       "City, ST" + std::string(24, ' ')},
      {"Maximilian Fitzgerald-Kensington", "Spokane", "WA", "Maximilian Fitzgerald-Kensingto ",
       "Spokane, WA" + std::string(21, ' ')},
      {std::string(40, 'L'), "Llanfairpwllgwyngyllgogerychwyrn", "GB", std::string(31, 'L') + " ",
       "Llanfairpwllgwyngyllgogerychwyr "},
      {"Ann", std::string(29, 'c'), "WA", "Ann" + std::string(29, ' '),
       std::string(29, 'c') + ",  "},
      {"Ann", std::string(30, 'c'), "WA", "Ann" + std::string(29, ' '),
       std::string(30, 'c') + ", "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name + " / " + c.city);
    WriteRowOf({c.name, c.city, c.state, "01/02/25 10:30"}, 1);
    std::string row = Row(1);
    EXPECT_EQ(row.substr(0, 32), c.nameCells);
    EXPECT_EQ(row.substr(32, 32), c.locationCells);
    EXPECT_EQ(row.substr(64, 16), "01/02/25 10:30  ");
    EXPECT_EQ(Attr(33, 1), 0x1A);  // the location starts in its own colour
    EXPECT_EQ(Attr(65, 1), 0x1D);
    EXPECT_EQ(console::WhereY(), 2);  // one screen row, never wrapped
  }
}

TEST_F(ListPagesTest, ShortLastCallShowsWhatIsThere) {
  WriteRowOf({"Short", "Town", "ST", "01/02"});
  EXPECT_EQ(Row(1).substr(64, 16), "01/02" + std::string(11, ' '));
}

TEST_F(ListPagesTest, PagerComesAfterEighteenRowsAndSStops) {
  std::vector<UserFixture> users;
  for (int i = 0; i < 18; ++i)
    users.push_back({"User " + std::to_string(i), "Town", "ST", "01/02/25 10:30"});
  WriteUsers(users);
  std::int16_t rowsOnPage = 0;
  bool nothingFound = true;
  Type("s");
  bool stopped = false;
  // AddListRow adds the fetched user and returns true when the pager is answered with S, here in
  // lower case. The first 17 rows must not ask, or the waiting key would stop the list early.
  for (int j = 1; j <= 18 && !stopped; ++j) {
    userfile::FetchUserRecord(j);
    stopped = app::AddListRow(rowsOnPage, nothingFound);
    if (j < 18) {
      EXPECT_FALSE(stopped) << j;
    }
  }
  EXPECT_TRUE(stopped);
  EXPECT_FALSE(nothingFound);
  EXPECT_EQ(Row(1).substr(0, 78),
            "User Name                       City/State                      Last Date/Time");
  EXPECT_EQ(Attr(1, 1), 0x4F);
  EXPECT_EQ(Attr(78, 1), 0x4F);
  EXPECT_EQ(Row(2), std::string(80, ' '));
  EXPECT_TRUE(Row(3).starts_with("User 0 "));
  EXPECT_TRUE(Row(20).starts_with("User 17 "));
  EXPECT_EQ(Attr(1, 3), 0x0E);  // first row on black
  EXPECT_EQ(Attr(1, 4), 0x1E);  // second on blue
  EXPECT_EQ(Row(21), std::string(80, ' '));
  EXPECT_TRUE(Row(22).starts_with("<S>top or Any other key to continue... "));
  EXPECT_EQ(Attr(1, 22), 0x8A);
  EXPECT_EQ(Attr(2, 22), 0x0F);
  EXPECT_EQ(Attr(3, 22), 0x8A);
  EXPECT_EQ(door::Current().viewer.pagerKey, 's');
}

TEST_F(ListPagesTest, NineteenthRowStartsANewPageOnBlack) {
  std::vector<UserFixture> users;
  for (int i = 0; i < 19; ++i)
    users.push_back({"User " + std::to_string(i), "Town", "ST", "01/02/25 10:30"});
  WriteUsers(users);
  std::int16_t rowsOnPage = 0;
  bool nothingFound = true;
  Type("P");  // the header scene's continue button
  for (int j = 1; j <= 19; ++j) {
    userfile::FetchUserRecord(j);
    EXPECT_FALSE(app::AddListRow(rowsOnPage, nothingFound)) << j;
  }
  // The counter went back to 0 after the pager, so the nineteenth row counts as the first of its
  // page.
  EXPECT_EQ(rowsOnPage, 1);
  EXPECT_TRUE(Row(1).starts_with("User Name"));
  EXPECT_TRUE(Row(3).starts_with("User 18 "));
  EXPECT_EQ(Attr(1, 3), 0x0E);
  // Row 4 held a user on the first page; blank now, it shows that the screen was cleared.
  EXPECT_EQ(Row(4), std::string(80, ' '));
}

TEST_F(ListPagesTest, APageHoldsTheScreensRowsLessSeven) {
  struct Case {
    door::ScreenSize screen;
    bool rip;
    std::int16_t rows;
  } cases[] = {
      {{25, 80}, false, 18}, {{24, 80}, false, 17},    {{50, 132}, false, 43},
      {{20, 80}, false, 13}, {{200, 255}, false, 193}, {{50, 132}, true, 18},
      {{24, 80}, true, 18},
  };
  // RIP keeps the page at 18 rows whatever the screen: 24 rows give 17 without it but 18 with it,
  // and 50 rows give 43 or 18.
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.screen.rows << " rows, rip " << c.rip);
    EXPECT_EQ(app::RowsPerPage(c.screen, c.rip), c.rows);
  }
}

// A page's length is taken with its header: a screen that changes size while
// a page is shown changes the next page, never the one under way. The pager
// stays on the row after the last user's gap.
TEST_F(ListPagesTest, EachPageTakesItsLengthFromTheScreenAtItsHeader) {
  std::vector<UserFixture> users;
  for (int i = 0; i < 60; ++i)
    users.push_back({"User " + std::to_string(i), "Town", "ST", "01/02/25 10:30"});
  WriteUsers(users);
  BecomeRemote();
  door::Current().session.commandLineScreenRows = 24;
  std::int16_t rowsOnPage = 0;
  bool nothingFound = true;
  Type("s");
  int stoppedAt = 0;
  for (int j = 1; j <= 60 && stoppedAt == 0; ++j) {
    userfile::FetchUserRecord(j);
    if (app::AddListRow(rowsOnPage, nothingFound)) stoppedAt = j;
  }
  // 24 screen rows less 7 make a page of 17, whose last user stands on row 3 + 16 = 19.
  EXPECT_EQ(stoppedAt, 17);
  EXPECT_TRUE(Row(3).starts_with("User 0 "));
  EXPECT_TRUE(Row(19).starts_with("User 16 "));
  EXPECT_EQ(Row(20), std::string(80, ' '));
  EXPECT_TRUE(Row(21).starts_with("<S>top or Any other key to continue... ")) << Screen();

  rowsOnPage = 0;
  Type("PP");
  std::vector<int> pagerAfter;
  for (int j = 1; j <= 60; ++j) {
    userfile::FetchUserRecord(j);
    ASSERT_FALSE(app::AddListRow(rowsOnPage, nothingFound)) << j;
    // A count of 0 after a row means that this row filled the page and its pager has been
    // answered.
    if (rowsOnPage != 0) continue;
    pagerAfter.push_back(j);
    // The caller's screen grows while the pager waits.
    door::Current().session.commandLineScreenRows = 30;
  }
  // The second page takes the new height: 30 - 7 = 23 rows, so its pager comes after user 17 + 23
  // = 40, and the 20 left do not fill a third page.
  EXPECT_EQ(pagerAfter, (std::vector<int>{17, 40}));
  EXPECT_EQ(rowsOnPage, 20);
}

// On a screen of 50 rows the page is 43 users long; the sysop's 80 by 25
// screen scrolls it within the output window, the status area stays.
TEST_F(ListPagesTest, ALongPageScrollsWithinTheLocalWindow) {
  std::vector<UserFixture> users;
  for (int i = 0; i < 43; ++i)
    users.push_back({"User " + std::to_string(i), "Town", "ST", "01/02/25 10:30"});
  WriteUsers(users);
  BecomeRemote();
  door::Current().session.commandLineScreenRows = 50;
  door::Current().session.commandLineScreenCols = 132;
  session::DrawStatusLine(true);
  std::string status24 = Row(24);
  std::string status25 = Row(25);
  std::int16_t rowsOnPage = 0;
  bool nothingFound = true;
  Type("s");
  bool stopped = false;
  for (int j = 1; j <= 43 && !stopped; ++j) {
    userfile::FetchUserRecord(j);
    stopped = app::AddListRow(rowsOnPage, nothingFound);
    EXPECT_EQ(stopped, j == 43) << j;
  }
  // Unscrolled, the last user would stand on row 3 + 42 = 45. The output window ends at row 23, so
  // the user moves up to row 21, with the blank row and the pager below.
  EXPECT_TRUE(Row(21).starts_with("User 42 "));
  EXPECT_EQ(Row(22), std::string(80, ' '));
  EXPECT_TRUE(Row(23).starts_with("<S>top or Any other key to continue... "));
  EXPECT_EQ(Row(24), status24);
  EXPECT_EQ(Row(25), status25);
  // The caller got all 43 rows after one header.
  const std::string& sent = Sent();
  // This takes the last header sent. User 0 found after it proves that no new header came within
  // the page.
  std::size_t header = sent.rfind("User Name");
  ASSERT_NE(header, std::string::npos);
  EXPECT_NE(sent.find("User 0 ", header), std::string::npos);
  EXPECT_NE(sent.find("User 42 ", header), std::string::npos);
  EXPECT_EQ(sent.find("User Name", header + 1), std::string::npos);
}

TEST_F(ListPagesTest, RipCallerGetsTheHeaderSceneBeforeEveryPage) {
  BecomeRemote();
  door::Current().viewer.ripEnabled = true;
  app::ShowListHeader();
  const std::string& sent = Sent();
  ASSERT_TRUE(sent.starts_with("!|*"));
  std::size_t sceneEnd = sent.find("<>P|#|#|#");
  std::size_t clear = sent.find("\x1b[2J");
  std::size_t titles = sent.find("User Name");
  ASSERT_NE(sceneEnd, std::string::npos);
  EXPECT_LT(sceneEnd, clear);
  EXPECT_LT(clear, titles);
  // A RIP command ends with its line, so a line break has to part the scene from the ANSI clear,
  // which would otherwise be read as part of the command.
  EXPECT_NE(sent.substr(sceneEnd, clear - sceneEnd).find("\r\n"), std::string::npos);
}

TEST_F(ListPagesTest, NoRecordFoundWaitsThreeSecondsWithoutReadingAKey) {
  Type("k");
  std::int64_t before = host::NowNanos();
  app::ShowNoRecordFound();
  EXPECT_GE(host::NowNanos() - before, 3'000'000'000);
  EXPECT_NE(Screen().find("\n\nNo Record Found For That Search String!"), std::string::npos);
  EXPECT_EQ(Attr(1, 3), 0x0C);  // light red
  // The key typed beforehand is still waiting, so the message ended on time alone.
  EXPECT_TRUE(console::KeyPressed());
}

TEST_F(ListPagesTest, EndOfListWaitsForAKey) {
  Type("k");
  app::ShowEndOfList(app::kEndOfSearch);
  EXPECT_EQ(door::Current().viewer.endKey, 'k');
  // A line break first puts the message on row 2; its 35 characters and 45 blanks fill the 80
  // columns.
  EXPECT_EQ(Row(2), "End of search...  Press any key... " + std::string(45, ' '));
}

}  // namespace
}  // namespace viewer_test
