/*
 * Checks the text console against its video memory, where a cell is a character byte and an
 * attribute byte. Tests set a window, a cursor position and textAttr, write or clear, and then
 * read the cells back in screen coordinates to see both what changed and what was left alone. Keys
 * are pushed into a queue and taken out by ReadKey and ReadLine, which wait through the host's
 * participants when it is empty. Window, cursor, attribute and keys are global, so the fixture
 * resets the machine before and after each test.
 */
#include "console/console.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "host/clock.h"
#include "host/host_wait.h"
#include "support/fresh_machine.h"

namespace console {
namespace {

class ConsoleTest : public ::testing::Test {
 protected:
  void SetUp() override { testing_support::FreshMachine(); }
  void TearDown() override { testing_support::FreshMachine(); }

  // Columns and rows count from 1 on the whole screen, not within the window, and the end column
  // is included.
  static std::string RowText(int row, int from = 1, int to = kScreenColumns) {
    std::string s;
    for (int c = from; c <= to; ++c) s.push_back(static_cast<char>(CellChar(c, row)));
    return s;
  }
  // Fills every cell with a marker so that clears and scrolls show their reach.
  static void FillScreen(std::uint8_t ch, std::uint8_t attr) {
    std::uint8_t* v = VideoMemory();
    for (int i = 0; i < kVideoBytes; i += 2) {
      v[i] = ch;
      v[i + 1] = attr;
    }
  }
};

TEST_F(ConsoleTest, VideoMemoryIsCharThenAttributeRowAfterRow) {
  Window(1, 1, 80, 25);
  GotoXY(3, 2);
  textAttr = 0x1E;
  ConsoleWrite('Q');
  const std::uint8_t* v = VideoMemory();
  // Column 3 of row 2 is cell 80 + 2 = 82, and at two bytes a cell it starts at byte 164.
  std::size_t at = ((2 - 1) * 80 + (3 - 1)) * 2;
  EXPECT_EQ(v[at], 'Q');
  EXPECT_EQ(v[at + 1], 0x1E);
  EXPECT_EQ(CellChar(3, 2), 'Q');
  EXPECT_EQ(CellAttr(3, 2), 0x1E);
  EXPECT_EQ(WhereX(), 4);
  EXPECT_EQ(WhereY(), 2);
}

TEST_F(ConsoleTest, GotoOutsideTheWindowLeavesTheCursor) {
  Window(1, 1, 80, 23);
  GotoXY(10, 5);
  struct Case {
    int column, row;
  } cases[] = {{0, 5}, {81, 5}, {10, 0}, {10, 24}, {10, 25}, {-3, -3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.column) + "," + std::to_string(c.row));
    GotoXY(c.column, c.row);
    EXPECT_EQ(WhereX(), 10);
    EXPECT_EQ(WhereY(), 5);
  }
  GotoXY(80, 23);
  EXPECT_EQ(WhereX(), 80);
  EXPECT_EQ(WhereY(), 23);
}

TEST_F(ConsoleTest, CursorIsRelativeToTheWindow) {
  Window(11, 5, 30, 10);
  EXPECT_EQ(WhereX(), 1);
  EXPECT_EQ(WhereY(), 1);
  GotoXY(2, 3);
  ConsoleWrite('x');
  // Window column 2 and row 3 are screen column 11 + 2 - 1 = 12 and row 5 + 3 - 1 = 7.
  EXPECT_EQ(CellChar(12, 7), 'x');
  GotoXY(21, 1);  // the window is 20 columns wide
  EXPECT_EQ(WhereX(), 3);
  EXPECT_EQ(WindowLeft(), 11);
  EXPECT_EQ(WindowRight(), 30);
  EXPECT_EQ(WindowTop(), 5);
  EXPECT_EQ(WindowBottom(), 10);
}

// An edge off the 80 by 25 screen, or a left or top edge past its opposite, leaves the old window
// and also the cursor, which a valid call would have moved to 1, 1.
TEST_F(ConsoleTest, InvalidWindowIsIgnored) {
  Window(1, 1, 80, 23);
  GotoXY(5, 5);
  struct Case {
    int c1, r1, c2, r2;
  } cases[] = {{0, 1, 80, 23}, {1, 0, 80, 23}, {1, 1, 81, 23},
               {1, 1, 80, 26}, {10, 1, 9, 23}, {1, 10, 80, 9}};
  for (const Case& c : cases) {
    Window(c.c1, c.r1, c.c2, c.r2);
    EXPECT_EQ(WindowTop(), 1);
    EXPECT_EQ(WindowBottom(), 23);
    EXPECT_EQ(WindowLeft(), 1);
    EXPECT_EQ(WindowRight(), 80);
    EXPECT_EQ(WhereX(), 5);
  }
}

// The cursor wraps as soon as the last cell is filled, without waiting for another character. The
// 'Z' therefore ends up in row 22, and the blank row that comes in takes the attribute in force at
// that moment, 1Fh, not the 07h of the earlier clear.
TEST_F(ConsoleTest, WritingPastTheLastCellScrollsOnlyTheWindow) {
  FillScreen('s', 0x70);
  Window(1, 1, 80, 23);
  textAttr = 0x07;
  ClrScr();
  GotoXY(1, 1);
  ConsoleWrite("top");
  GotoXY(1, 2);
  ConsoleWrite("second");
  GotoXY(80, 23);
  textAttr = 0x1F;
  ConsoleWrite('Z');  // the last cell of the window: wraps, so the window scrolls
  EXPECT_EQ(RowText(1, 1, 6), "second");
  EXPECT_EQ(CellChar(80, 22), 'Z');
  EXPECT_EQ(CellAttr(80, 22), 0x1F);
  EXPECT_EQ(RowText(23), std::string(80, ' '));
  EXPECT_EQ(CellAttr(1, 23), 0x1F);  // the new row is blank in textAttr
  EXPECT_EQ(WhereX(), 1);
  EXPECT_EQ(WhereY(), 23);
  // The status area below the window is untouched.
  EXPECT_EQ(RowText(24), std::string(80, 's'));
  EXPECT_EQ(RowText(25), std::string(80, 's'));
  EXPECT_EQ(CellAttr(40, 24), 0x70);
}

TEST_F(ConsoleTest, WrapAndScrollStayInsideANarrowWindow) {
  FillScreen('.', 0x07);
  Window(5, 2, 8, 3);  // 4 columns, 2 rows
  ClrScr();
  // The cursor wraps as soon as a row is full, so the last cell scrolls too.
  ConsoleWrite("abcdefghijkl");
  EXPECT_EQ(RowText(2, 5, 8), "ijkl");
  EXPECT_EQ(RowText(3, 5, 8), "    ");
  EXPECT_EQ(RowText(2, 1, 4), "....");
  EXPECT_EQ(RowText(2, 9, 12), "....");
  EXPECT_EQ(RowText(1, 1, 80), std::string(80, '.'));
  EXPECT_EQ(RowText(4, 1, 80), std::string(80, '.'));
  EXPECT_EQ(WhereX(), 1);
  EXPECT_EQ(WhereY(), 2);
  ConsoleWrite("mn");
  EXPECT_EQ(RowText(3, 4, 9), ".mn  .");
}

// A text written in one call goes to the cells a run at a time; written byte
// by byte it must leave the same cells, attributes and cursor, whatever the
// window, the start column and the controls in the text.
TEST_F(ConsoleTest, TextInOneCallEqualsItsBytesOneByOne) {
  struct Case {
    int left, top, right, bottom;
    int startX, startY;
    std::string text;
  };
  const std::string longRun(200, 'r');
  // Covers runs that start near a row's end, scroll the window or meet controls midway, and a
  // window one column wide, where a single character already wraps.
  const Case cases[] = {
      {1, 1, 80, 23, 1, 1, "plain text"},
      {1, 1, 80, 23, 75, 23, "wraps at the last row and scrolls the window"},
      {1, 1, 80, 23, 1, 22, longRun + "\r\nafter\b\bX\a\n\n\ntail"},
      {5, 2, 8, 3, 3, 2, "abcdefghijklmnop\rq\nr"},
      {1, 24, 80, 25, 79, 2, "status area\r\n" + longRun},
      {40, 1, 40, 25, 1, 25, "one column"},
      {1, 1, 80, 25, 80, 25, std::string("\x01\x1b\t\x7f\xff", 5) + longRun},
      // Bytes below 0Eh that are glyphs, and controls, at every place of
      // eight, in runs that cross a row's end.
      {1, 1, 80, 23, 70, 3,
       "0123456\x01"
       "89abcdef\x0e\x0d"
       "ghijklmnopqrstu\x0c"
       "vwxyz0123456\x07"
       "789ABCDEF" +
           longRun + "\n" + longRun},
      {3, 5, 14, 9, 2, 1,
       "abcdefghij\x03klmnopqrstuvwxyz\x0b\x08"
       "ABCDEFGHIJKLMNOPQRSTU"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 20));
    std::uint8_t cells[2][kVideoBytes];
    int cursor[2][2];
    for (int way = 0; way < 2; ++way) {
      // Both ways must start from the same machine, as the cells, cursor and window left by the
      // first would otherwise show up in the second.
      testing_support::FreshMachine();
      FillScreen('.', 0x4E);
      Window(c.left, c.top, c.right, c.bottom);
      GotoXY(c.startX, c.startY);
      textAttr = 0x1E;
      if (way == 0) {
        ConsoleWrite(c.text);
      } else {
        // The cast picks the single-byte form and keeps FFh at 255 where char is signed.
        for (char ch : c.text) ConsoleWrite(static_cast<std::uint8_t>(ch));
      }
      std::copy(VideoMemory(), VideoMemory() + kVideoBytes, cells[way]);
      cursor[way][0] = WhereX();
      cursor[way][1] = WhereY();
    }
    EXPECT_TRUE(std::equal(cells[0], cells[0] + kVideoBytes, cells[1]));
    EXPECT_EQ(cursor[0][0], cursor[1][0]);
    EXPECT_EQ(cursor[0][1], cursor[1][1]);
  }
}

TEST_F(ConsoleTest, ControlBytes) {
  Window(1, 1, 80, 23);
  // BS puts the cursor back on 'b', X replaces it and the cursor ends in column 3. After CR and Y
  // it stands in column 2, which is the column LF then keeps.
  ConsoleWrite("ab\bX");
  EXPECT_EQ(RowText(1, 1, 3), "aX ");  // BS moves left without erasing; X overwrote b
  ConsoleWrite("\rY");
  EXPECT_EQ(RowText(1, 1, 2), "YX");
  ConsoleWrite("\n");  // LF goes down, keeping the column
  EXPECT_EQ(WhereX(), 2);
  EXPECT_EQ(WhereY(), 2);
  ConsoleWrite("\r\b\b");
  EXPECT_EQ(WhereX(), 1);  // not past column 1
  ConsoleWrite('\a');
  EXPECT_EQ(WhereX(), 1);
  EXPECT_EQ(CellChar(1, 2), ' ');
  // Other control bytes are glyphs like any other.
  ConsoleWrite("\t\x1b\x01");
  EXPECT_EQ(CellChar(1, 2), '\t');
  EXPECT_EQ(CellChar(2, 2), 0x1B);
  EXPECT_EQ(CellChar(3, 2), 0x01);
  // LF on the last row scrolls.
  GotoXY(5, 23);
  ConsoleWrite('L');
  ConsoleWrite('\n');
  EXPECT_EQ(CellChar(5, 22), 'L');
  EXPECT_EQ(WhereY(), 23);
}

TEST_F(ConsoleTest, ClearsUseTextAttrAndStayInTheWindow) {
  FillScreen('#', 0x4E);
  Window(1, 1, 80, 23);
  textAttr = 0x17;
  GotoXY(7, 4);
  ClrScr();
  EXPECT_EQ(WhereX(), 1);
  EXPECT_EQ(WhereY(), 1);
  EXPECT_EQ(RowText(1), std::string(80, ' '));
  EXPECT_EQ(RowText(23), std::string(80, ' '));
  EXPECT_EQ(CellAttr(80, 23), 0x17);
  EXPECT_EQ(RowText(24), std::string(80, '#'));

  ConsoleWrite("0123456789");
  GotoXY(4, 1);
  textAttr = 0x20;
  // Clears from the cursor to the window's right edge in the current attribute, so column 4 turns
  // 20h while column 3 keeps 17h, and the cursor stays where it is.
  ClrEol();
  EXPECT_EQ(RowText(1, 1, 10), "012       ");
  EXPECT_EQ(CellAttr(4, 1), 0x20);
  EXPECT_EQ(CellAttr(80, 1), 0x20);
  EXPECT_EQ(CellAttr(3, 1), 0x17);
  EXPECT_EQ(WhereX(), 4);
  EXPECT_EQ(CellAttr(1, 2), 0x17);
}

TEST_F(ConsoleTest, ClrEolInANarrowWindowStopsAtItsRightEdge) {
  FillScreen('#', 0x07);
  Window(10, 1, 20, 5);
  GotoXY(5, 1);
  ClrEol();
  // Window column 5 is screen column 14, so columns 14 to 20 are blanked: 13 marks, 7 blanks, then
  // the 5 marks of columns 21 to 25.
  EXPECT_EQ(RowText(1, 1, 25), "#############       #####");
}

// An extended key takes two reads. The leading 0 tells the reader that the next value is a scan
// code and not a character.
TEST_F(ConsoleTest, ExtendedKeysReadAsZeroThenScanCode) {
  EXPECT_FALSE(KeyPressed());
  PushKeys("a");
  PushExtendedKey(32);
  EXPECT_TRUE(KeyPressed());
  EXPECT_TRUE(KeyPressed());  // testing takes nothing
  EXPECT_EQ(ReadKey(), 'a');
  EXPECT_EQ(ReadKey(), 0);
  EXPECT_EQ(ReadKey(), 32);
  EXPECT_FALSE(KeyPressed());
}

// A participant that delivers a key the third time the door waits, as the view
// does when the sysop types.
class LateKeyboard : public host::WaitParticipant {
 public:
  void AfterWait(std::span<const pollfd>) override {
    if (++waits == 3) PushKeys("k");
  }
  int waits = 0;
};

// A participant that has a key to hand over at its next pump.
class PumpedKeyboard : public host::WaitParticipant {
 public:
  // The flag makes this a single key, however often the door pumps.
  void Pump() override {
    if (!delivered) PushKeys("p");
    delivered = true;
  }
  bool delivered = false;
};

TEST_F(ConsoleTest, KeyPressedIsAPumpPoint) {
  PumpedKeyboard keyboard;
  host::RegisterWaitParticipant(&keyboard);
  bool pressed = KeyPressed();
  // The participant is a local object, so it is taken off the list before it goes out of scope.
  // The result is checked afterwards.
  host::UnregisterWaitParticipant(&keyboard);
  EXPECT_TRUE(pressed);
  EXPECT_EQ(ReadKey(), 'p');
}

TEST_F(ConsoleTest, ReadKeyBlocksInTheWaitsUntilAKeyArrives) {
  host::ScopedTestClock clock;
  LateKeyboard keyboard;
  host::RegisterWaitParticipant(&keyboard);
  EXPECT_EQ(ReadKey(), 'k');
  host::UnregisterWaitParticipant(&keyboard);
  EXPECT_EQ(keyboard.waits, 3);
  EXPECT_GT(clock->waitedNanos(), 0);  // it waited on the clock, not in a loop
}

TEST_F(ConsoleTest, ReadLineEditing) {
  struct Case {
    const char* name;
    std::string keys;
    std::string line;
  } cases[] = {
      {"plain", "Sysop\r", "Sysop"},
      {"backspace removes one", "abx\bc\r", "abc"},
      {"backspace on empty", "\b\bok\r", "ok"},
      {"escape removes all", "wrong\x1bright\r", "right"},
      {"extended key ignored",
       std::string("a\0\x48"
                   "b\r",
                   5),
       "ab"},
      {"other controls ignored", "a\x01\nb\r", "ab"},
      {"empty", "\r", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing_support::FreshMachine();
    PushKeys(c.keys);
    EXPECT_EQ(ReadLine(), c.line);
    EXPECT_FALSE(KeyPressed());
  }
}

TEST_F(ConsoleTest, ReadLineEchoesTheEditedLineAndEndsWithCrLf) {
  GotoXY(1, 3);
  // The keys make "Jom", "Jo", "John", then nothing after Esc, then "Jane", "Jan" and "Janet". The
  // blanks checked after the name show that removed characters are also erased from the screen.
  PushKeys("Jom\bhn\x1bJane\bet\r");
  EXPECT_EQ(ReadLine(), "Janet");
  EXPECT_EQ(RowText(3, 1, 8), "Janet   ");
  EXPECT_EQ(WhereX(), 1);
  EXPECT_EQ(WhereY(), 4);
}

TEST_F(ConsoleTest, ReadLineKeepsAtMost126Characters) {
  // Of the 130 characters the last four are dropped, not queued, so one backspace takes the 126th
  // and leaves 125.
  PushKeys(std::string(130, 'x') + "\b\r");
  EXPECT_EQ(ReadLine(), std::string(125, 'x'));
}

TEST_F(ConsoleTest, DelayWaitsAboutThatLong) {
  host::ScopedTestClock clock;
  std::int64_t before = host::NowNanos();
  Delay(250);
  EXPECT_GE(host::NowNanos() - before, 250'000'000);
  // The wait may run over, but by less than 60 ms, a little more than one timer tick of 55 ms.
  EXPECT_LT(host::NowNanos() - before, 250'000'000 + 60'000'000);
  before = host::NowNanos();
  Delay(0);
  EXPECT_EQ(host::NowNanos(), before);
}

// A waiting key must neither cut the delay short nor be used up by it.
TEST_F(ConsoleTest, DelayWithAKeyWaitingStillTakesItsTime) {
  host::ScopedTestClock clock;
  PushKeys("x");
  std::int64_t before = host::NowNanos();
  Delay(100);
  EXPECT_GE(host::NowNanos() - before, 100'000'000);
  EXPECT_EQ(ReadKey(), 'x');
}

TEST_F(ConsoleTest, HeadlessReportsGoToStandardErrorAsUtf8) {
  ConsoleStart(true);
  EXPECT_TRUE(ConsoleIsHeadless());
  EXPECT_FALSE(StartedInMonochrome());
  EXPECT_FALSE(KeyPressed());
  ::testing::internal::CaptureStderr();
  // FEh is the black square of code page 437, U+25A0, which is E2 96 A0 in UTF-8. A line end is
  // added to each report.
  ReportOutsideScreen("\xFE Reading DOOR.SYS", false);
  ReportOutsideScreen("Runtime error 100", true);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "\xE2\x96\xA0 Reading DOOR.SYS\nRuntime error 100\n");
}

TEST_F(ConsoleTest, SuspendAndResumeDoNothingWhenHeadless) {
  ConsoleStart(true);
  ConsoleSuspendView();
  ConsoleResumeView();
  ConsoleWrite("still");
  EXPECT_EQ(RowText(1, 1, 5), "still");
  ConsoleStop();
  // Stopping does not bring the view back: the console still counts as headless.
  EXPECT_TRUE(ConsoleIsHeadless());
}

TEST_F(ConsoleTest, ResetForTestRestoresTheStartState) {
  // Each setting is first moved away from its start value, so that the checks below can tell a
  // reset from a value that was never changed.
  Window(1, 1, 80, 23);
  textAttr = 0x4F;
  GotoXY(5, 5);
  ConsoleWrite('x');
  PushKeys("abc");
  SetCursorVisible(false);
  testing_support::FreshMachine();
  EXPECT_EQ(WindowTop(), 1);
  EXPECT_EQ(WindowBottom(), 25);
  EXPECT_EQ(textAttr, 0x07);
  EXPECT_EQ(WhereX(), 1);
  EXPECT_EQ(WhereY(), 1);
  EXPECT_EQ(CellChar(5, 5), ' ');
  EXPECT_EQ(CellAttr(5, 5), 0x07);
  EXPECT_FALSE(KeyPressed());
  EXPECT_TRUE(CursorVisible());
}

}  // namespace
}  // namespace console
