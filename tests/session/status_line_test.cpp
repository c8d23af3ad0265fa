/*
 * Checks the two-row status area under the door's output window by drawing it and reading rows 24
 * and 25 back from the console cells. What is drawn comes from the global door state (session
 * figures, help mode) and from the test clock, so each test sets these first and then calls
 * DrawStatusLine, whose argument says whether the rows are cleared before the texts are written.
 * The state also remembers the last draw and the cursor shape first read, so the order of calls
 * matters. The tests cover the layout, the skipping of needless writes, and what a draw must leave
 * as it found it.
 */
#include "session/status_line.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "console/console.h"
#include "door/door.h"
#include "host/clock.h"
#include "support/fresh_state.h"

namespace session {
namespace {

using console::CellAttr;
using console::CellChar;

// The door's screen during a session: output window on rows 1 to 23, the
// caller logged on at 12:00:00, the clock at 12:05:20.
class StatusLineTest : public ::testing::Test {
 protected:
  // Table tests call this again for each case. It renews the clock, window, colour, name and logon
  // time, but leaves other session fields and the status state as the last case set them.
  void SetUp() override {
    door::Current().session.userName = "Jane Caller";
    door::Current().session.logonTime = {12, 0, 0};
    // The old clock must be gone before the next is made. Assigning alone would build the new one
    // first and run the old one's destructor after it.
    clock_.reset();
    clock_ = std::make_unique<host::ScopedTestClock>();
    (*clock_)->AdvanceSeconds(5 * 60 + 20);
    console::Window(1, 1, 80, 23);
    console::textAttr = 0x07;
  }
  void TearDown() override {
    clock_.reset();
    // Puts the global door state back, so that a test such as the cursor shape one can count on
    // finding it unread.
    testing_support::StartAfresh();
  }

  static std::string Row(int row) {
    std::string s;
    for (int c = 1; c <= 80; ++c) s += static_cast<char>(CellChar(c, row));
    return s;
  }
  // An 80-column row of blanks with each text placed at its column.
  static std::string Layout(std::initializer_list<std::pair<int, std::string>> items) {
    std::string row(80, ' ');
    // Columns count from 1 and string positions from 0. Where items overlap, the later one wins,
    // as with texts drawn in that order.
    for (const auto& [column, text] : items) row.replace(column - 1, text.size(), text);
    return row;
  }
  // Writes the cells directly, so the cursor, window and current colour are not disturbed.
  static void Paint(int row, char ch, std::uint8_t attr) {
    std::uint8_t* cells = console::VideoMemory() + (row - 1) * 160;
    for (int i = 0; i < 80; ++i) {
      cells[2 * i] = static_cast<std::uint8_t>(ch);
      cells[2 * i + 1] = attr;
    }
  }

  std::unique_ptr<host::ScopedTestClock> clock_;
};

TEST_F(StatusLineTest, LocalLogon) {
  // Ten characters centred on column 40 start at 40 - 10 / 2 = 35. No baud rate is set, which
  // shows as LOCAL, and the 55 minutes left are the session's limit of 60 less the 5 used.
  door::Current().session.programTitle = "Ganvix 3.0";
  DrawStatusLine(true);
  EXPECT_EQ(Row(24), Layout({{2, "Jane Caller "}, {35, "Ganvix 3.0"}, {66, "Time On  :   5"}}));
  EXPECT_EQ(Row(25), Layout({{2, "Security Level: 0"},
                             {33, "[HOME] For Help"},
                             {52, "(LOCAL)"},
                             {66, "Time Left : 55"}}));
  for (int row = 24; row <= 25; ++row)
    for (int col = 1; col <= 80; ++col) ASSERT_EQ(CellAttr(col, row), 0x70) << col << "," << row;
}

TEST_F(StatusLineTest, RemoteCaller) {
  door::Current().session.baudRate = 2400;
  door::Current().session.securityLevel = 4464;
  door::Current().session.timeLimit = 30;
  DrawStatusLine(true);
  EXPECT_EQ(Row(24), Layout({{2, "Jane Caller "}, {66, "Time On  :   5"}}));
  EXPECT_EQ(Row(25), Layout({{2, "Security Level: 4464"},
                             {33, "[HOME] For Help"},
                             {52, "(2400)"},
                             {66, "Time Left : 25"}}));
}

// The start column is 55 less half the length with brackets, rounded down: (2400) has 6 characters
// and starts at 52, (14400) has 7 and also starts at 52.
TEST_F(StatusLineTest, ConnectionFigureIsCentredOnColumn55) {
  struct {
    std::int32_t baud;
    int column;
    std::string text;
  } const cases[] = {
      {300, 53, "(300)"},       {2400, 52, "(2400)"}, {14400, 52, "(14400)"},
      {115200, 51, "(115200)"}, {-1, 53, "(-1)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.baud);
    SetUp();
    door::Current().session.baudRate = c.baud;
    DrawStatusLine(true);
    // Columns 48 to 65 are the gap between the help hint and the minutes, so only the connection
    // figure is compared.
    EXPECT_EQ(Row(25).substr(47, 18), Layout({{c.column, c.text}}).substr(47, 18));
  }
}

// The start column is 40 less half the length, rounded down: 9 characters start at 36, while 10
// and 11 both start at 35.
TEST_F(StatusLineTest, TitleIsCentredOnColumn40) {
  struct {
    std::string title;
    int column;
  } const cases[] = {
      {"", 40}, {"X", 40}, {"AB", 39}, {"123456789", 36}, {"1234567890", 35}, {"12345678901", 35},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title);
    SetUp();
    door::Current().session.userName = "";
    door::Current().session.programTitle = text::Text(c.title);
    DrawStatusLine(true);
    // The blank written after the name remains even when the name is empty.
    EXPECT_EQ(Row(24), Layout({{2, " "}, {c.column, c.title}, {66, "Time On  :   5"}}));
  }
}

// Three columns are a minimum width, not a limit: longer figures grow to the right until column 80
// cuts them. In the last case 61000 s is 1016 minutes, and 32767 - 1016 = 31751 shows as 3175.
TEST_F(StatusLineTest, MinuteFiguresAreRightAlignedInThreeColumns) {
  struct {
    std::int64_t usedSeconds;
    std::int16_t limit;
    std::string on, left;  // columns 66 to 80
  } const cases[] = {
      {59, 60, "Time On  :   0 ", "Time Left : 60 "},
      {60, 60, "Time On  :   1 ", "Time Left : 59 "},
      {600, 10, "Time On  :  10 ", "Time Left :  0 "},
      {300, 0, "Time On  :   5 ", "Time Left : -5 "},
      {6000, 1000, "Time On  : 100 ", "Time Left :900 "},
      {120, 1440, "Time On  :   2 ", "Time Left :1438"},
      {120, -200, "Time On  :   2 ", "Time Left :-202"},
      // Past column 80 a figure is cut, and the area does not scroll.
      {61000, 32767, "Time On  : 1016", "Time Left :3175"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.usedSeconds);
    SetUp();
    // This clock starts at the logon time, so the case's seconds are the whole time used, without
    // the 5:20 that SetUp adds to its own clock.
    host::ScopedTestClock clock;
    clock->AdvanceSeconds(c.usedSeconds);
    door::Current().session.timeLimit = c.limit;
    DrawStatusLine(true);
    EXPECT_EQ(Row(24).substr(65), c.on);
    EXPECT_EQ(Row(25).substr(65), c.left);
    EXPECT_EQ(Row(24).substr(0, 13), " Jane Caller ");
    EXPECT_EQ(Row(25).substr(32, 15), "[HOME] For Help");
  }
}

TEST_F(StatusLineTest, OverlongTextsAreCutAtTheScreenEdges) {
  door::Current().session.userName = text::Text(std::string(200, 'N'));
  door::Current().session.programTitle = text::Text(std::string(100, 'T'));
  DrawStatusLine(true);
  // The name fills row 24 to column 80; the title, centred on column 40,
  // would start left of column 1 and shows from column 1, over the name;
  // the minutes are written over both.
  EXPECT_EQ(Row(24), std::string(65, 'T') + "Time On  :   5" + "T");
  EXPECT_EQ(Row(25).substr(32, 15), "[HOME] For Help");
  // Blank rows above prove that the overlong texts neither wrapped nor scrolled the screen.
  for (int row = 1; row <= 23; ++row) EXPECT_EQ(Row(row), std::string(80, ' ')) << row;
}

// From 23:30:00 to 00:10:59 is 40 full minutes, which leaves 20 of the 60.
TEST_F(StatusLineTest, MinutesCountAcrossMidnight) {
  host::ScopedTestClock clock({2026, 12, 22, 0, 10, 59, 0});
  door::Current().session.logonTime = {23, 30, 0};
  DrawStatusLine(true);
  EXPECT_EQ(Row(24).substr(65, 14), "Time On  :  40");
  EXPECT_EQ(Row(25).substr(65, 14), "Time Left : 20");
}

TEST_F(StatusLineTest, KeyHelpLayout) {
  door::Current().status.helpMode = true;
  door::Current().session.programTitle = "Ganvix";
  DrawStatusLine(true);
  EXPECT_EQ(
      Row(24),
      Layout({{2, "[F6] Take 5 Minutes"}, {30, "[ALT]+[D] Drop To DOS"}, {65, "[F9] Quit Door"}}));
  // Blanks after the second text show that the help replaces the caller's figures and is not added
  // to them.
  EXPECT_EQ(Row(25), Layout({{2, "[F7] Give 5 Minutes"}, {30, "[F10] Chat Mode"}}));
  EXPECT_EQ(CellAttr(1, 25), 0x70);
  EXPECT_EQ(CellAttr(80, 24), 0x70);
}

TEST_F(StatusLineTest, WithoutClearingOldTextShowsThrough) {
  door::Current().session.userName = "Bartholomew Longname";
  DrawStatusLine(true);
  door::Current().session.userName = "Al";
  (*clock_)->AdvanceSeconds(10 * 60);
  DrawStatusLine(false);
  // The short name and its blank cover columns 2 to 4 only, so the old name shows from its fourth
  // letter on.
  EXPECT_EQ(Row(24).substr(0, 22), " Al tholomew Longname ");
  EXPECT_EQ(Row(24).substr(65, 14), "Time On  :  15");

  // Key help drawn over the caller's data without clearing keeps the data
  // that the five texts do not cover; the next clearing draw removes it.
  door::Current().status.helpMode = true;
  DrawStatusLine(false);
  // The help text ends at column 78, so the last digit of the 15 minutes survives in column 79.
  EXPECT_EQ(Row(24).substr(64, 15), "[F9] Quit Door5");
  EXPECT_EQ(Row(25).substr(65, 14), "Time Left : 45");
  DrawStatusLine(true);
  EXPECT_EQ(Row(25).substr(65, 14), std::string(14, ' '));
}

// A draw over rows that still hold what the last draw left may write nothing;
// whatever changed since, in the cells or in the figures, a draw leaves the
// rows exactly as a draw that knew nothing of the last one would.
TEST_F(StatusLineTest, ADrawAfterAnyChangeLeavesWhatAFirstDrawWould) {
  struct Change {
    const char* name;
    void (*apply)(host::TestClock& clock);
  };
  // The entries alter either the cells behind the drawing code's back or the figures it shows. Row
  // offsets are 160 bytes with character and attribute in turn, so byte 4 is the character of
  // column 3 and byte 5 its attribute.
  const Change changes[] = {
      {"nothing", [](host::TestClock&) {}},
      {"a name cell overwritten",
       [](host::TestClock&) { console::VideoMemory()[23 * 160 + 4] = 'X'; }},
      {"a colour in row 25", [](host::TestClock&) { console::VideoMemory()[24 * 160 + 5] = 0x1F; }},
      {"the output window cleared",
       [](host::TestClock&) {
         console::textAttr = 0x07;
         console::ClrScr();
       }},
      {"the whole screen cleared",
       [](host::TestClock&) {
         console::Window(1, 1, 80, 25);
         console::textAttr = 0x07;
         console::ClrScr();
         console::Window(1, 1, 80, 23);
       }},
      {"a minute passed", [](host::TestClock& clock) { clock.AdvanceSeconds(60); }},
      {"seconds passed", [](host::TestClock& clock) { clock.AdvanceSeconds(5); }},
      {"minutes given", [](host::TestClock&) { door::Current().session.timeLimit += 5; }},
      {"another level", [](host::TestClock&) { door::Current().session.securityLevel = 255; }},
      {"a remote caller", [](host::TestClock&) { door::Current().session.baudRate = 38400; }},
      {"a shorter name", [](host::TestClock&) { door::Current().session.userName = "Al"; }},
      {"a title", [](host::TestClock&) { door::Current().session.programTitle = "Ganvix"; }},
      {"the key help", [](host::TestClock&) { door::Current().status.helpMode = true; }},
  };
  for (const Change& change : changes) {
    SCOPED_TRACE(change.name);
    SetUp();
    // SetUp does not reset this, and a remembered draw or help mode from the last case would
    // change what is tested. Session fields such as the baud rate do carry over, which does no
    // harm because each case is compared only with itself.
    door::Current().status = door::StatusAreaState{};
    DrawStatusLine(true);
    // A second draw with nothing changed puts the state where a draw may skip its writes, which is
    // the state the change must break.
    DrawStatusLine(false);
    change.apply(**clock_);
    std::uint8_t before[console::kVideoBytes];
    std::memcpy(before, console::VideoMemory(), sizeof before);
    DrawStatusLine(false);
    std::uint8_t drawn[console::kVideoBytes];
    std::memcpy(drawn, console::VideoMemory(), sizeof drawn);

    // Both draws must start from identical cells, or a difference would not tell whether the
    // remembered draw was at fault.
    std::memcpy(console::VideoMemory(), before, sizeof before);
    door::Current().status.drawn = false;  // as if never drawn before
    DrawStatusLine(false);
    EXPECT_EQ(std::memcmp(drawn, console::VideoMemory(), sizeof drawn), 0) << Row(24) << "\n"
                                                                           << Row(25);
  }
}

TEST_F(StatusLineTest, OnlyTheStatusRowsChange) {
  // A fill unlike anything the status area writes makes any stray write visible, in character or
  // colour.
  for (int row = 1; row <= 25; ++row) Paint(row, '.', 0x1E);
  std::uint8_t before[console::kVideoBytes];
  std::memcpy(before, console::VideoMemory(), sizeof before);
  DrawStatusLine(false);
  EXPECT_EQ(std::memcmp(before, console::VideoMemory(), 23 * 160), 0);
  // Texts start at column 2, so column 1 keeps its dot and its colour when nothing is cleared
  // first.
  EXPECT_EQ(Row(24).substr(0, 14), ".Jane Caller .");  // written over, not cleared
  EXPECT_EQ(CellAttr(1, 24), 0x1E);
  EXPECT_EQ(CellAttr(2, 24), 0x70);
}

// Cursor position and colour come back as they were, but the window does not: whatever it was
// before, a draw leaves rows 1 to 23. A chat half on rows 13 to 23 must therefore be set again by
// its owner after a draw.
TEST_F(StatusLineTest, RestoresCursorColourAndWindow) {
  struct {
    const char* name;
    int top, bottom;
    int x, y;
    int expectX, expectY;
  } const cases[] = {
      {"output window", 1, 23, 17, 9, 17, 9},
      {"bottom right of the output window", 1, 23, 80, 23, 80, 23},
      {"whole screen at start-up", 1, 25, 33, 12, 33, 12},
      {"a chat half", 13, 23, 5, 4, 5, 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    console::Window(1, c.top, 80, c.bottom);
    console::GotoXY(c.x, c.y);
    // A colour other than the status area's own 0x70, so a draw that failed to put it back would
    // be noticed.
    console::textAttr = 0x9E;
    DrawStatusLine(true);
    EXPECT_EQ(console::WindowTop(), 1);
    EXPECT_EQ(console::WindowBottom(), 23);
    EXPECT_EQ(console::WhereX(), c.expectX);
    EXPECT_EQ(console::WhereY(), c.expectY);
    EXPECT_EQ(console::textAttr, 0x9E);
    EXPECT_TRUE(console::CursorVisible());
  }
}

// The shape starts as unread, the first hide or show stores what it finds, and later shows use the
// stored value without looking at the cursor again.
TEST_F(StatusLineTest, CursorShapeIsReadOnceAndRestored) {
  EXPECT_EQ(door::Current().status.savedCursorShape, kCursorShapeUnread);
  HideCursor();
  EXPECT_EQ(door::Current().status.savedCursorShape, kCursorShapeUnderline);
  EXPECT_FALSE(console::CursorVisible());
  ShowCursor();
  EXPECT_TRUE(console::CursorVisible());

  // A cursor hidden when first read stays hidden at every show, whatever
  // happens to it later.
  door::Current().status = door::StatusAreaState{};
  console::SetCursorVisible(false);
  ShowCursor();
  EXPECT_EQ(door::Current().status.savedCursorShape, kCursorShapeHidden);
  EXPECT_FALSE(console::CursorVisible());
  console::SetCursorVisible(true);
  // The cursor is visible just before this draw, yet the draw ends by applying the stored hidden
  // shape.
  DrawStatusLine(true);
  EXPECT_FALSE(console::CursorVisible());
  EXPECT_EQ(door::Current().status.savedCursorShape, kCursorShapeHidden);
}

}  // namespace
}  // namespace session
