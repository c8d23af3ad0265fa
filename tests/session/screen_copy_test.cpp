/*
 * Checks the path of screen cells from video memory into a buffer and back, and the replay of a
 * whole saved screen through the door's output. Save and restore are compared byte for byte with
 * video memory, while the repaint is judged by the bytes sent on the fake UART and by the local
 * cells. The remote cases call MakeRemote() before RepaintScreen, because it opens the port and
 * empties the record of sent bytes.
 */
#include "session/screen_copy.h"

#include <gtest/gtest.h>

#include <array>
#include <string>

#include "comm/door_output.h"
#include "console/console.h"
#include "door/door.h"
#include "session/screen_copy_fixture.h"

namespace {

using screen_test::DoorScreenTest;
using session::RepaintScreen;
using session::RestoreScreen;
using session::SaveScreen;
using session::ScreenCopy;

class ScreenCopyTest : public DoorScreenTest {};

TEST_F(ScreenCopyTest, SaveCopiesARectanglePackedRowAfterRowWhateverTheWindow) {
  FillScreen();
  console::Window(10, 5, 20, 8);  // absolute positions, not window-relative
  // Two rows of two cells take 2 x 2 x 2 = 8 of the 14 bytes. The rest keeps its fill, so bytes 8
  // and 13 reveal a write past the packed rectangle.
  std::array<std::uint8_t, 3 * 2 * 2 + 2> buffer{};
  buffer.back() = 0xEE;
  SaveScreen(79, 24, 80, 25, buffer.data());
  // Columns 79-80 of rows 24-25: char, attr, char, attr per row.
  EXPECT_EQ(buffer[0], console::CellChar(79, 24));
  EXPECT_EQ(buffer[1], console::CellAttr(79, 24));
  EXPECT_EQ(buffer[2], console::CellChar(80, 24));
  EXPECT_EQ(buffer[4], console::CellChar(79, 25));
  EXPECT_EQ(buffer[7], console::CellAttr(80, 25));
  EXPECT_EQ(buffer[8], 0);  // exactly 2 x 2 cells written
  EXPECT_EQ(buffer.back(), 0xEE);
}

TEST_F(ScreenCopyTest, WholeScreenCopyIsTheVideoMemoryAndRestoresIt) {
  FillScreen();
  std::string before = Screen();
  ScreenCopy copy{};
  SaveScreen(1, 1, 80, 25, copy.data());
  EXPECT_EQ(std::string(copy.begin(), copy.end()), before);

  // Clearing first makes the equality below prove that the restore wrote the cells, not that they
  // were still there.
  console::ClrScr();
  ASSERT_NE(Screen(), before);
  RestoreScreen(1, 1, 80, 25, copy.data());
  EXPECT_EQ(Screen(), before);
}

TEST_F(ScreenCopyTest, RestoreWritesOnlyItsRectangle) {
  FillScreen();
  std::string before = Screen();
  std::array<std::uint8_t, 3 * 2 * 2> cells{};
  for (std::size_t i = 0; i < cells.size(); i += 2) {
    // Six cells numbered 0 to 5, three to a row: row 24 takes 012 and row 25 takes 345.
    cells[i] = static_cast<std::uint8_t>('0' + i / 2);
    cells[i + 1] = 0x4F;
  }
  RestoreScreen(2, 24, 4, 25, cells.data());
  // Byte 8 of a row is column 5, (5 - 1) * 2, the first cell right of the rectangle, which must
  // keep its old character.
  EXPECT_EQ(Row(24, 1, 5), before.substr(23 * 160, 1) + "012" + before.substr(23 * 160 + 8, 1));
  EXPECT_EQ(Row(25, 2, 4), "345");
  EXPECT_EQ(console::CellAttr(4, 25), 0x4F);
  EXPECT_EQ(console::CellAttr(5, 25), before[24 * 160 + 9]);
  EXPECT_EQ(Screen().substr(0, 23 * 160), before.substr(0, 23 * 160));
}

// A copy whose rows are 'a' + row, with attribute 0 in the first cells, so
// the repaint's first colour sequence must wait for the first other attribute.
ScreenCopy PatternCopy() {
  ScreenCopy copy{};
  for (int row = 1; row <= 25; ++row) {
    for (int column = 1; column <= 80; ++column) {
      int offset = (row - 1) * 160 + (column - 1) * 2;
      copy[offset] = static_cast<std::uint8_t>('a' + row - 1);
      std::uint8_t attr = 0x07;
      if (row == 1 && column <= 3) attr = 0x00;
      if (row == 1 && column >= 41) attr = 0x1E;
      copy[offset + 1] = attr;
    }
  }
  // These marks lie beyond the 78 columns that the repaint sends of row 23, so either letter in
  // the output shows that it went too far.
  copy[(23 - 1) * 160 + 78 * 2] = 'X';  // row 23, column 79
  copy[(23 - 1) * 160 + 79 * 2] = 'Y';  // row 23, column 80
  return copy;
}

std::string Letters(char c, int n) { return std::string(static_cast<std::size_t>(n), c); }

TEST_F(ScreenCopyTest, RepaintWithAnsiSendsSequencesOnlyOnChanges) {
  MakeRemote();
  ScreenCopy copy = PatternCopy();
  RepaintScreen(copy);

  // Three cells of attribute 0 go out bare, 0x07 is announced at column 4 and 0x1E at column 41.
  // Row 2 returns to 0x07, which then holds to the end without another sequence.
  std::string expected = "aaa\x1b[0;37;40m" + Letters('a', 37) + "\x1b[0;1;33;44m" +
                         Letters('a', 40) + "\x1b[0;37;40m";
  for (char c = 'b'; c <= 'v'; ++c) expected += Letters(c, 80);
  expected += Letters('w', 78);
  EXPECT_EQ(Sent(), expected);
}

TEST_F(ScreenCopyTest, RepaintWithoutAnsiSends1838BareCharacters) {
  MakeRemote();
  door::Current().session.ansiEnabled = false;
  ScreenCopy copy = PatternCopy();
  RepaintScreen(copy);

  std::string expected;
  for (char c = 'a'; c <= 'v'; ++c) expected += Letters(c, 80);
  expected += Letters('w', 78);
  // 22 full rows and 78 columns: 22 * 80 + 78 = 1838.
  ASSERT_EQ(expected.size(), 1838u);
  EXPECT_EQ(Sent(), expected);
}

TEST_F(ScreenCopyTest, RepaintShowsTheCopyOnTheLocalScreenAboveTheStatusArea) {
  FillScreen();
  std::string statusRows = Screen().substr(23 * 160);
  console::Window(1, 1, 80, 23);
  console::GotoXY(1, 1);
  ScreenCopy copy = PatternCopy();
  RepaintScreen(copy);

  for (int row = 1; row <= 22; ++row) {
    SCOPED_TRACE(row);
    EXPECT_EQ(Row(row), Letters(static_cast<char>('a' + row - 1), 80));
  }
  EXPECT_EQ(Row(23, 1, 78), Letters('w', 78));
  EXPECT_EQ(console::CellAttr(2, 1), 0x07);  // attribute 0 cells in the colour in force
  EXPECT_EQ(console::CellAttr(41, 1), 0x1E);
  EXPECT_EQ(console::CellAttr(40, 1), 0x07);
  EXPECT_EQ(Screen().substr(23 * 160), statusRows);
  EXPECT_EQ(console::WhereX(), 79);
  EXPECT_EQ(console::WhereY(), 23);
}

}  // namespace
