/*
 * Checks the interpreter that shows door output on the local screen: it takes bytes one by one,
 * writes text into video memory and carries out cursor, colour and clear sequences. An unfinished
 * sequence is kept in the door's global state between calls, so a sequence may arrive in pieces.
 * The table tests pin down single sequences, including numbers that wrap and moves that leave the
 * window. The random tests then check general rules: nothing outside the window changes, the
 * stored sequence stays bounded, and the way the input is split makes no difference.
 */
#include "comm/local_ansi.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "comm/door_output.h"
#include "console/console.h"
#include "door/door.h"
#include "support/fresh_machine.h"

namespace comm {
namespace {

using console::CellAttr;
using console::CellChar;

// The door's layout: output window on rows 1 to 23, rows 24 and 25 below it.
class LocalAnsiTest : public ::testing::Test {
 protected:
  // Tests call this again for each case. The new LocalAnsiState drops a sequence left open and
  // forgets the saved cursor.
  void SetUp() override {
    testing_support::FreshMachine();
    door::Current().localAnsi = door::LocalAnsiState{};
    console::Window(1, 1, 80, 23);
    console::textAttr = 0x07;
  }
  void TearDown() override {
    door::Current().localAnsi = door::LocalAnsiState{};
    testing_support::FreshMachine();
  }

  static void Feed(std::string_view bytes) { LocalAnsiWriteText(bytes); }
  // Coordinates are relative to the window. The asserts catch a start position that GotoXY did not
  // take, which would make the results after it meaningless.
  static void At(int x, int y) {
    console::GotoXY(x, y);
    ASSERT_EQ(console::WhereX(), x);
    ASSERT_EQ(console::WhereY(), y);
  }
  static std::string Row(int row, int from = 1, int to = 80) {
    std::string s;
    for (int c = from; c <= to; ++c) s += static_cast<char>(CellChar(c, row));
    return s;
  }
  // Fills a row with a marker in an attribute no test writes with.
  static void Paint(int row, std::uint8_t ch, std::uint8_t attr) {
    // Writes straight into video memory, so the window, the cursor and the current colour play no
    // part. A row is 160 bytes, 80 cells of character then attribute; row 3 starts at offset 320.
    std::uint8_t* cells = console::VideoMemory() + (row - 1) * 160;
    for (int i = 0; i < 80; ++i) {
      cells[2 * i] = ch;
      cells[2 * i + 1] = attr;
    }
  }
};

// Positions here are column first, while the H and F sequences carry the row first.
struct MoveCase {
  const char* name;
  int startX, startY;
  std::string input;
  int expectX, expectY;
};

TEST_F(LocalAnsiTest, CursorSequences) {
  // A target outside the window is ignored, not cut to the edge: 5 down from row 20 would be 25,
  // so the cursor stays, while 3 down reaches 23. Numbers wrap at 16 bits and positions at 8:
  // 65541 - 65536 is row 5, and 255 up from row 5 is -250, whose low byte is 6. 250 right from
  // column 10 is 260, which lands on 4.
  const MoveCase cases[] = {
      {"row;column H", 3, 3, "\x1b[5;10H", 10, 5},
      {"row;column F", 3, 3, "\x1b[5;10F", 10, 5},
      {"row only", 3, 3, "\x1b[7H", 1, 7},
      {"row; without column stays", 3, 4, "\x1b[5;H", 3, 4},
      {"bare H homes", 30, 12, "\x1b[H", 1, 1},
      {"bare F homes", 30, 12, "\x1b[F", 1, 1},
      {"row 24 is outside the window", 5, 5, "\x1b[24;1H", 5, 5},
      {"column 81 is outside", 5, 5, "\x1b[1;81H", 5, 5},
      {"row 0 is outside", 5, 5, "\x1b[0;3H", 5, 5},
      {"row 261 wraps to 5", 5, 9, "\x1b[261;3H", 3, 5},
      {"number wraps in 16 bits", 5, 9, "\x1b[65541;2H", 2, 5},
      {"column 23 row 80 swapped is outside", 5, 5, "\x1b[80;23H", 5, 5},
      {"last cell of the window", 5, 5, "\x1b[23;80H", 80, 23},
      {"up at row 1", 4, 1, "\x1b[A", 4, 1},
      {"3 up at row 1", 4, 1, "\x1b[3A", 4, 1},
      {"up", 4, 6, "\x1b[A", 4, 5},
      {"4 up", 4, 6, "\x1b[4A", 4, 2},
      {"0 up does not move", 4, 6, "\x1b[0A", 4, 6},
      {"down", 4, 6, "\x1b[B", 4, 7},
      {"5 down at row 20 stays", 4, 20, "\x1b[5B", 4, 20},
      {"3 down at row 20 reaches 23", 4, 20, "\x1b[3B", 4, 23},
      {"down at row 23", 4, 23, "\x1b[B", 4, 23},
      {"right", 4, 6, "\x1b[C", 5, 6},
      {"right at column 80", 80, 6, "\x1b[C", 80, 6},
      {"76 right from 4", 4, 6, "\x1b[76C", 80, 6},
      {"77 right from 4 stays", 4, 6, "\x1b[77C", 4, 6},
      {"left", 4, 6, "\x1b[D", 3, 6},
      {"left at column 1", 1, 6, "\x1b[D", 1, 6},
      {"3 left from 4", 4, 6, "\x1b[3D", 1, 6},
      // A move past an edge is not stopped there: the 16-bit result's low
      // byte is the position tried.
      {"255 up from row 5 lands on row 6", 4, 5, "\x1b[255A", 4, 6},
      {"250 right from column 10 lands on 4", 10, 5, "\x1b[250C", 4, 5},
      {"256 down returns to the same row", 4, 5, "\x1b[256B", 4, 5},
      {"65535 left from 10 is one right", 10, 5, "\x1b[65535D", 11, 5},
      {"cursor query changes nothing", 7, 8, "\x1b[6n", 7, 8},
      {"unknown final changes nothing", 7, 8, "\x1b[3;4z", 7, 8},
  };
  for (const MoveCase& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    At(c.startX, c.startY);
    Feed(c.input);
    EXPECT_EQ(console::WhereX(), c.expectX);
    EXPECT_EQ(console::WhereY(), c.expectY);
    // Even a sequence that is ignored must be used up completely, or the next text would be read
    // as part of it.
    EXPECT_EQ(LocalAnsiState(), AnsiState::kGround);
    EXPECT_EQ(Row(c.startY), std::string(80, ' ')) << "a move shows nothing";
  }
}

TEST_F(LocalAnsiTest, SaveAndRestoreCursor) {
  Feed("\x1b[u");
  EXPECT_EQ(console::WhereX(), 1);
  EXPECT_EQ(console::WhereY(), 1) << "restore before any save goes to 1, 1";

  At(12, 7);
  Feed("\x1b[s");
  EXPECT_EQ(door::Current().localAnsi.savedCursorX, 12);
  EXPECT_EQ(door::Current().localAnsi.savedCursorY, 7);
  // Text, a line end and a jump all move the cursor without touching the saved position.
  Feed("some text\r\nand more\x1b[20;3H");
  Feed("\x1b[u");
  EXPECT_EQ(console::WhereX(), 12);
  EXPECT_EQ(console::WhereY(), 7);

  // With parameters s and u are unknown finals: nothing is saved or restored.
  At(2, 2);
  Feed("\x1b[1s\x1b[1u");
  // A save would have stored column 2 here, and a restore would have moved the cursor to column
  // 12.
  EXPECT_EQ(door::Current().localAnsi.savedCursorX, 12);
  EXPECT_EQ(console::WhereX(), 2);
}

TEST_F(LocalAnsiTest, RestoreOutsideASmallerWindowLeavesCursor) {
  At(5, 20);
  Feed("\x1b[s");
  // The saved row 20 no longer exists in a window of 10 rows, so the restore is dropped rather
  // than cut to row 10.
  console::Window(1, 1, 80, 10);
  At(3, 4);
  Feed("\x1b[u");
  EXPECT_EQ(console::WhereX(), 3);
  EXPECT_EQ(console::WhereY(), 4);
}

struct ColourCase {
  const char* name;
  std::uint8_t start;
  std::string input;
  std::uint8_t expect;
};

TEST_F(LocalAnsiTest, ColourSequences) {
  // A colour code replaces just its own three bits: 32 on 0x9F keeps 0x98 and adds 2, giving 0x9A.
  // An empty parameter counts as 0, so 1;;34 goes 0x0F, 0x07, 0x01, and the empty one after a
  // trailing semicolon resets too. A sequence with no parameters at all is dropped and leaves the
  // colour alone.
  const ColourCase cases[] = {
      {"no parameter is dropped", 0x1E, "\x1b[m", 0x1E},
      {"0 resets", 0x9E, "\x1b[0m", 0x07},
      {"empty parameter resets", 0x07, "\x1b[1;;34m", 0x01},
      {"trailing semicolon resets", 0x07, "\x1b[1;m", 0x07},
      {"full sequence", 0x07, "\x1b[0;5;1;31;40m", 0x8C},
      {"bright", 0x07, "\x1b[1m", 0x0F},
      {"blink", 0x07, "\x1b[5m", 0x87},
      {"foreground keeps bits 3-7", 0x9F, "\x1b[32m", 0x9A},
      {"background keeps bits 0-3 and 7", 0x8F, "\x1b[44m", 0x9F},
      {"only 0 clears bright and blink", 0x8F, "\x1b[37;40m", 0x8F},
      {"codes apply in order", 0x07, "\x1b[31;0;32m", 0x02},
      {"unknown codes ignored", 0x07, "\x1b[38;99;2;4;7;36m", 0x03},
      {"code wraps in 16 bits", 0x07, "\x1b[65567m", 0x04},  // 65567 - 65536 = 31
      {"leading zeros", 0x07, "\x1b[0031m", 0x04},
      {"every foreground", 0x70, "\x1b[30m", 0x70},
      {"red", 0x00, "\x1b[31m", 0x04},
      {"green", 0x00, "\x1b[32m", 0x02},
      {"brown", 0x00, "\x1b[33m", 0x06},
      {"blue", 0x00, "\x1b[34m", 0x01},
      {"magenta", 0x00, "\x1b[35m", 0x05},
      {"cyan", 0x00, "\x1b[36m", 0x03},
      {"light grey", 0x00, "\x1b[37m", 0x07},
      {"red background", 0x00, "\x1b[41m", 0x40},
      {"green background", 0x00, "\x1b[42m", 0x20},
      {"brown background", 0x00, "\x1b[43m", 0x60},
      {"blue background", 0x00, "\x1b[44m", 0x10},
      {"magenta background", 0x00, "\x1b[45m", 0x50},
      {"cyan background", 0x00, "\x1b[46m", 0x30},
      {"grey background", 0x00, "\x1b[47m", 0x70},
      {"black background", 0x70, "\x1b[40m", 0x00},
  };
  for (const ColourCase& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    console::textAttr = c.start;
    Feed(c.input);
    EXPECT_EQ(console::textAttr, c.expect);
    EXPECT_EQ(console::WhereX(), 1) << "a colour shows nothing";
  }
}

TEST_F(LocalAnsiTest, TextIsWrittenInTheCurrentColour) {
  // 1;33;44 on 0x07 makes bright 0x08, foreground 6 and background 0x10, together 0x1E.
  Feed("A\x1b[1;33;44mB\x1b[0mC");
  EXPECT_EQ(Row(1, 1, 3), "ABC");
  EXPECT_EQ(CellAttr(1, 1), 0x07);
  EXPECT_EQ(CellAttr(2, 1), 0x1E);
  EXPECT_EQ(CellAttr(3, 1), 0x07);
}

// The expected state tells a finished or dropped sequence from one that still waits for bytes,
// which can look the same on the screen.
struct ShownCase {
  const char* name;
  std::string input;
  std::string shown;  // row 1 from column 1
  int expectX;
  AnsiState state;
};

TEST_F(LocalAnsiTest, WhatIsShown) {
  // After ESC, a byte other than [ or a second ESC shows both as glyphs, so TAB and form feed lose
  // their usual effect there. A second ESC shows the first and starts a new wait. A sequence
  // dropped at ? or a leading semicolon swallows the bytes up to that point, and the rest is plain
  // text, as in 7h. Strings holding NUL need an explicit length, since a plain literal would end
  // there.
  const ShownCase cases[] = {
      {"plain text", "Hello", "Hello", 6, AnsiState::kGround},
      {"ESC X shows the ESC glyph", "\x1bX", "\x1bX", 3, AnsiState::kGround},
      {"ESC ESC shows one glyph and waits", "\x1b\x1b", "\x1b", 2, AnsiState::kEscape},
      {"ESC ESC [0m shows one glyph", "\x1b\x1b[0mZ", "\x1bZ", 3, AnsiState::kGround},
      {"ESC TAB writes TAB's glyph", std::string("\x1b\t"), "\x1b\t", 3, AnsiState::kGround},
      {"ESC NUL writes the NUL cell", std::string("\x1b\0", 2), std::string("\x1b\0", 2), 3,
       AnsiState::kGround},
      {"ESC FF writes FF's glyph", "ab\x1b\x0c", "ab\x1b\x0c", 5, AnsiState::kGround},
      {"ESC DEL writes DEL's glyph", "\x1b\x7f", "\x1b\x7f", 3, AnsiState::kGround},
      {"private sequence dropped at ?", "\x1b[?7h", "7h", 3, AnsiState::kGround},
      {"RIPscrip query dropped at !", "\x1b[!", "", 1, AnsiState::kGround},
      {"semicolon first is dropped", "\x1b[;5Hx", "5Hx", 4, AnsiState::kGround},
      {"cursor query shows nothing", "\x1b[6n", "", 1, AnsiState::kGround},
      {"NUL shows nothing", std::string("a\0b", 3), "ab", 3, AnsiState::kGround},
      {"other controls are glyphs", "\x01\x1a\xfe", "\x01\x1a\xfe", 4, AnsiState::kGround},
      {"open sequence waits", "ab\x1b[12;3", "ab", 3, AnsiState::kParameters},
      {"bracket waits", "ab\x1b[", "ab", 3, AnsiState::kBracket},
  };
  for (const ShownCase& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    Feed(c.input);
    // Padding to the full row also proves that nothing stray was shown further right.
    std::string expected = c.shown + std::string(80 - c.shown.size(), ' ');
    EXPECT_EQ(Row(1), expected);
    EXPECT_EQ(console::WhereX(), c.expectX);
    EXPECT_EQ(LocalAnsiState(), c.state);
  }
}

TEST_F(LocalAnsiTest, BackspaceAndDeleteBlankTheCellToTheLeft) {
  for (std::uint8_t key : {std::uint8_t{0x08}, std::uint8_t{0x7F}}) {
    SCOPED_TRACE(static_cast<int>(key));
    SetUp();
    Feed("ABCDEFGHI");
    console::textAttr = 0x1F;
    LocalAnsiWrite(key);
    EXPECT_EQ(console::WhereX(), 9);
    EXPECT_EQ(Row(1, 1, 10), "ABCDEFGH  ");
    // The blank takes the current colour, not that of the letter it replaces.
    EXPECT_EQ(CellAttr(9, 1), 0x1F);

    // At column 1 there is no cell to the left, and the cursor must not go back to the row above.
    At(1, 2);
    LocalAnsiWrite(key);
    EXPECT_EQ(console::WhereX(), 1);
    EXPECT_EQ(console::WhereY(), 2);
  }
}

TEST_F(LocalAnsiTest, TabWritesSpacesToTheNextStop) {
  struct {
    int start;
    int expectX, expectY;
    int spaces;
  } const cases[] = {
      {1, 9, 1, 8}, {8, 9, 1, 1}, {9, 17, 1, 8}, {10, 17, 1, 7}, {72, 73, 1, 1}, {73, 1, 2, 8},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.start);
    SetUp();
    // The marker cells have attribute 0x07 and the tab writes in 0x2F, so the attribute tells
    // which cells were written.
    Paint(1, '#', 0x07);
    At(c.start, 1);
    console::textAttr = 0x2F;
    Feed("\t");
    EXPECT_EQ(console::WhereX(), c.expectX);
    EXPECT_EQ(console::WhereY(), c.expectY);
    int written = 0;
    for (int col = 1; col <= 80; ++col) {
      if (CellAttr(col, 1) == 0x2F) {
        EXPECT_EQ(CellChar(col, 1), ' ');
        ++written;
      }
    }
    EXPECT_EQ(written, c.spaces);
  }
}

TEST_F(LocalAnsiTest, ClearsActOnTheWindowOnly) {
  // When both flags are false, the sequence must change nothing. Parameters matter: 02 counts as 2
  // for J, but K acts without a parameter and 0K does not.
  struct {
    const char* name;
    std::string input;
    bool clearsWindow;
    bool clearsLineTail;
  } const cases[] = {
      {"FF", "\x0c", true, false},           {"ESC [2J", "\x1b[2J", true, false},
      {"ESC [02J", "\x1b[02J", true, false}, {"ESC [J", "\x1b[J", false, false},
      {"ESC [0J", "\x1b[0J", false, false},  {"ESC [1J", "\x1b[1J", false, false},
      {"ESC [K", "\x1b[K", false, true},     {"ESC [0K", "\x1b[0K", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    for (int row = 1; row <= 25; ++row) Paint(row, 'x', 0x0E);
    // Column 41 splits the row in half. The cell under the cursor belongs to the cleared tail, so
    // 40 cells stay and 40 go.
    At(41, 5);
    console::textAttr = 0x4F;
    Feed(c.input);
    if (c.clearsWindow) {
      EXPECT_EQ(Row(1), std::string(80, ' '));
      EXPECT_EQ(Row(23), std::string(80, ' '));
      EXPECT_EQ(CellAttr(80, 23), 0x4F);
      EXPECT_EQ(console::WhereX(), 1);
      EXPECT_EQ(console::WhereY(), 1);
    } else if (c.clearsLineTail) {
      EXPECT_EQ(Row(5), std::string(40, 'x') + std::string(40, ' '));
      EXPECT_EQ(CellAttr(41, 5), 0x4F);
      EXPECT_EQ(CellAttr(40, 5), 0x0E);
      EXPECT_EQ(console::WhereX(), 41);
    } else {
      EXPECT_EQ(Row(5), std::string(80, 'x'));
      EXPECT_EQ(console::WhereX(), 41);
      EXPECT_EQ(console::WhereY(), 5);
    }
    // Rows 24 and 25 are below the window and must survive even a full clear.
    EXPECT_EQ(Row(24), std::string(80, 'x'));
    EXPECT_EQ(Row(25), std::string(80, 'x'));
    EXPECT_EQ(CellAttr(1, 24), 0x0E);
  }
}

TEST_F(LocalAnsiTest, SequenceSplitAcrossCallsActsAsOne) {
  Feed("\x1b");
  // The waiting ESC is held in the door's state, not in the call, so the next call can complete
  // it.
  EXPECT_EQ(LocalAnsiState(), AnsiState::kEscape);
  Feed("[1m");
  EXPECT_EQ(console::textAttr, 0x0F);
  EXPECT_EQ(console::WhereX(), 1);

  Feed("\x1b[");
  Feed("1");
  Feed("2;");
  Feed("4");
  // The pieces add up to 12;40H. A number may be split between its digits, as 40 is here.
  Feed("0H");
  EXPECT_EQ(console::WhereX(), 40);
  EXPECT_EQ(console::WhereY(), 12);
}

TEST_F(LocalAnsiTest, ParameterListIsCutAt255Characters) {
  // ESC [ 0 and 252 semicolons fill door::Current().localAnsi.sequence; the ";31" after it is lost,
  // so only resets (the 0 and the empty parameters) reach the colour.
  std::string input = "\x1b[0" + std::string(252, ';');
  // ESC, [ and 0 are 3 characters; with 252 semicolons that makes exactly 255.
  console::textAttr = 0x1E;
  Feed(input);
  EXPECT_EQ(door::Current().localAnsi.sequence.size(), 255u);
  Feed(";31");
  EXPECT_EQ(door::Current().localAnsi.sequence.size(), 255u);
  // Characters past the limit are lost, but the sequence stays open. Closing it early would show
  // the rest of the list as text.
  EXPECT_EQ(LocalAnsiState(), AnsiState::kParameters);
  Feed("m");
  EXPECT_EQ(LocalAnsiState(), AnsiState::kGround);
  EXPECT_EQ(console::textAttr, 0x07);

  // One character shorter, the 31 fits (its 1 is the 255th character).
  console::textAttr = 0x1E;
  // 3 + 250 + 2 is 255, so nothing is cut: the resets give 0x07, then 31 changes the foreground to
  // 4.
  Feed("\x1b[0" + std::string(250, ';') + "31m");
  EXPECT_EQ(console::textAttr, 0x04);

  // A very long list stays bounded and ends on its final byte.
  Feed("\x1b[1" + std::string(100000, '9') + "Hok");
  EXPECT_EQ(LocalAnsiState(), AnsiState::kGround);
  // The cut number is a 1 and 252 nines. In 16 bits that is 65535, whose low byte 255 is no row of
  // the window, so the cursor has not moved and the text starts at column 1.
  EXPECT_EQ(Row(1, 1, 2), "ok");
}

// Streams drawn mostly from the bytes that steer the interpreter, so that every
// state and every final is reached often, split at random points.
std::string RandomStream(std::mt19937& rng, std::size_t length) {
  // Characters repeated here are drawn more often. ESC and [ have to follow each other for a
  // sequence to open at all.
  static const std::string kSteering =
      "\x1b\x1b\x1b[[[[;;;0123456789sSuKHFABCDJmnh?!\t\b\x7f\x0c\r\n";
  std::uniform_int_distribution<int> pick(0, 99);
  std::uniform_int_distribution<int> anyByte(0, 255);
  // Both bounds of the distribution are inclusive, hence the - 1.
  std::uniform_int_distribution<std::size_t> steering(0, kSteering.size() - 1);
  std::string s;
  s.reserve(length);
  // A run of semicolons can carry the result up to 299 characters past length, so callers must use
  // the string's own size.
  while (s.size() < length) {
    int p = pick(rng);
    // Out of 100 draws, about 60 give a steering byte, 2 a long run and 38 any byte at all.
    if (p < 60) {
      s += kSteering[steering(rng)];
    } else if (p < 62) {
      // 300 is more than the 255 the stored sequence can hold, so a run inside an open sequence
      // reaches the cut.
      s += std::string(300, ';');  // overlong lists
    } else {
      s += static_cast<char>(anyByte(rng));
    }
  }
  return s;
}

// Checks the stored prefix of an unfinished sequence: ESC, then [, then a digit, then digits and
// semicolons. A failed ASSERT leaves just this function, so the caller has to check for it.
void ExpectSequenceWellFormed() {
  const text::Text& seq = door::Current().localAnsi.sequence;
  if (seq.empty()) return;
  ASSERT_EQ(seq[0], 0x1B);
  if (seq.size() >= 2) {
    ASSERT_EQ(seq[1], '[');
  }
  if (seq.size() >= 3) {
    // A semicolon is not allowed here, because one directly after the bracket drops the sequence.
    ASSERT_TRUE(seq[2] >= '0' && seq[2] <= '9');
  }
  for (std::size_t i = 3; i < seq.size(); ++i) {
    ASSERT_TRUE((seq[i] >= '0' && seq[i] <= '9') || seq[i] == ';');
  }
}

TEST_F(LocalAnsiTest, RandomStreamsStayInsideTheWindow) {
  struct {
    // Besides the normal layout these cover a window in the middle, one of a single row, where
    // each line end scrolls, and the full screen, which has no outside rows to compare.
    int top, bottom;
  } const windows[] = {{1, 23}, {10, 12}, {25, 25}, {1, 25}};
  // A fixed seed makes a failure repeatable with the same standard library.
  std::mt19937 rng(20261222);
  for (const auto& w : windows) {
    SCOPED_TRACE(w.top);
    SetUp();
    for (int row = 1; row <= 25; ++row) Paint(row, '@', 0xA5);
    std::array<std::uint8_t, console::kVideoBytes> before;
    // Taken after painting and before any output, as the reference for the rows outside the
    // window.
    std::memcpy(before.data(), console::VideoMemory(), before.size());
    console::Window(1, w.top, 80, w.bottom);
    // WhereY() counts from the top of the window, so for rows 10 to 12 its limit is 3, not 12.
    int rows = w.bottom - w.top + 1;

    std::set<AnsiState> seen;
    std::string stream = RandomStream(rng, 1 << 18);
    // Pieces of length 0 are wanted too: an empty write must leave the state alone.
    std::uniform_int_distribution<std::size_t> chunk(0, 40);
    std::size_t pos = 0;
    while (pos < stream.size()) {
      // The last piece is cut to what is left of the stream.
      std::size_t n = std::min(chunk(rng), stream.size() - pos);
      LocalAnsiWriteText(std::string_view(stream).substr(pos, n));
      pos += n;
      seen.insert(LocalAnsiState());
      ASSERT_GE(console::WhereX(), 1);
      ASSERT_LE(console::WhereX(), 80);
      ASSERT_GE(console::WhereY(), 1);
      ASSERT_LE(console::WhereY(), rows);
      ASSERT_LE(door::Current().localAnsi.sequence.size(), 255u);
      // Turns a failure inside the helper into an end of this test; otherwise the loop would go on
      // and report it again for each piece.
      ASSERT_NO_FATAL_FAILURE(ExpectSequenceWellFormed());
    }
    // The state is sampled between pieces, so this also shows that the stream was split inside
    // sequences.
    EXPECT_EQ(seen.size(), 4u) << "every state reached";

    const std::uint8_t* now = console::VideoMemory();
    for (int row = 1; row <= 25; ++row) {
      if (row >= w.top && row <= w.bottom) continue;
      // Compares all 160 bytes of the row, so a changed attribute counts as much as a changed
      // character.
      ASSERT_EQ(std::memcmp(now + (row - 1) * 160, before.data() + (row - 1) * 160, 160), 0)
          << "row " << row << " outside the window changed";
    }
  }
}

TEST_F(LocalAnsiTest, SplittingNeverChangesTheResult) {
  std::mt19937 rng(7);
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE(round);
    std::string stream = RandomStream(rng, 4000);

    SetUp();
    LocalAnsiWriteText(stream);
    // The first run's results are copied out, because the second SetUp() resets the screen, the
    // colour and the stored sequence.
    std::array<std::uint8_t, console::kVideoBytes> whole;
    std::memcpy(whole.data(), console::VideoMemory(), whole.size());
    int x = console::WhereX(), y = console::WhereY();
    std::uint8_t attr = console::textAttr;
    text::Text seq = door::Current().localAnsi.sequence;

    SetUp();
    // The finest split possible, against the whole stream in a single call.
    for (char c : stream) LocalAnsiWrite(static_cast<std::uint8_t>(c));
    EXPECT_EQ(std::memcmp(whole.data(), console::VideoMemory(), whole.size()), 0);
    EXPECT_EQ(console::WhereX(), x);
    EXPECT_EQ(console::WhereY(), y);
    EXPECT_EQ(console::textAttr, attr);
    // The stream may end inside a sequence, and the part kept must then be the same as well.
    EXPECT_EQ(door::Current().localAnsi.sequence, seq);
  }
}

// A colour change from the door sets textAttr at once when the interpreter is
// in the ground state; inside a sequence the caller's text left open its
// bytes go through one by one. Either way the screen, the colour, the cursor
// and the interpreter's state end as the bytes' own would leave them.
TEST_F(LocalAnsiTest, ColourChangeEqualsItsSequenceByteByByte) {
  // The first and the last leave the interpreter in the ground state, the last after a completed
  // cursor save. The others stop after ESC, after the bracket, inside a number and after a
  // semicolon.
  const char* const openings[] = {"", "\x1b", "\x1b[", "\x1b[3", "\x1b[1;", "\x1b[s"};
  const std::uint8_t attributes[] = {0x00, 0x07, 0x1E, 0x70, 0x8C, 0xFF, 0x4A};
  for (const char* opening : openings) {
    for (std::uint8_t attr : attributes) {
      SCOPED_TRACE("opening of " + std::to_string(std::strlen(opening)) + " bytes, attribute " +
                   std::to_string(attr));
      // Copied into a string, so the bytes outlive the temporary that AnsiColorSequence returns.
      std::string sequence(AnsiColorSequence(attr).view());
      std::array<std::uint8_t, console::kVideoBytes> cells[2];
      std::uint8_t colour[2];
      int x[2], y[2];
      AnsiState state[2];
      for (int way = 0; way < 2; ++way) {
        SetUp();
        // 0x2B is none of the attributes tested, so a change that does nothing cannot pass unseen.
        console::textAttr = 0x2B;
        At(10, 5);
        Feed(opening);
        if (way == 0) {
          // This way passes both the bytes and the attribute, which have to describe the same
          // colour. After a lone ESC the shortcut would be wrong: the sequence's own ESC makes the
          // first one show as a glyph and moves the cursor from column 10 to 11.
          LocalAnsiWriteColour(sequence, attr);
        } else {
          for (char c : sequence) LocalAnsiWrite(static_cast<std::uint8_t>(c));
        }
        std::memcpy(cells[way].data(), console::VideoMemory(), console::kVideoBytes);
        colour[way] = console::textAttr;
        x[way] = console::WhereX();
        y[way] = console::WhereY();
        state[way] = LocalAnsiState();
      }
      // Index 0 is the colour call and index 1 the byte-by-byte run; the whole screen is compared,
      // so a glyph shown by just one of them is found.
      EXPECT_EQ(cells[0], cells[1]);
      EXPECT_EQ(colour[0], colour[1]);
      EXPECT_EQ(x[0], x[1]);
      EXPECT_EQ(y[0], y[1]);
      EXPECT_EQ(state[0], state[1]);
    }
  }
}

}  // namespace
}  // namespace comm
