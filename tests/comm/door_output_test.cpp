/*
 * Checks that door output does two things at once: it sends bytes to the caller and it changes the
 * local screen, colour and cursor. Each test sets the caller's ANSI flag and baud rate, runs an
 * output call, then reads the fake UART's transmitted bytes and the console state. A baud rate of
 * 0 means a local session, where the door's writes reach the screen but not the line. Since the
 * door and console state is global, the fixture rebuilds it around each test, and the table-driven
 * tests do so again for each case.
 */
#include "comm/door_output.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>

#include "comm/local_ansi.h"
#include "comm/uart_driver.h"
#include "console/console.h"
#include "door/door.h"
#include "host/clock.h"
#include "session/status_line.h"
#include "support/fake_uart_bus.h"
#include "support/fresh_machine.h"

namespace comm {
namespace {

class DoorOutputTest : public ::testing::Test {
 protected:
  // Also called from inside tests to start a case afresh. The bus is installed before the port
  // opens, and what the opening sent is cleared, so that Sent() begins empty.
  void SetUp() override {
    testing_support::FreshMachine();
    door::Current().localAnsi = door::LocalAnsiState{};
    door::Current().port.callerCleared = false;
    door::Current().status = door::StatusAreaState{};
    door::Current().session = door::DoorSession{};
    door::Current().port = door::PortState{};
    bus_ = std::make_unique<testing_support::FakeUartBus>();
    bus_->Install();
    PortOpen(1);
    PortSetParams(2400, 8, 0, 1);
    bus_->transmitted.clear();
    // The output window ends at row 23; rows 24 and 25 stay free for the status area.
    console::Window(1, 1, 80, 23);
    console::textAttr = 0x07;
    door::Current().session.logonTime = {12, 0, 0};
  }
  void TearDown() override {
    PortClose();
    bus_.reset();
    door::Current().port = door::PortState{};
    door::Current().session = door::DoorSession{};
    door::Current().status = door::StatusAreaState{};
    door::Current().localAnsi = door::LocalAnsiState{};
    testing_support::FreshMachine();
  }
  // Must follow SetUp(), which replaces the whole session and with it both of these values.
  void Caller(bool ansi, std::int32_t baud) {
    door::Current().session.ansiEnabled = ansi;
    door::Current().session.baudRate = baud;
  }
  // Takes the bytes out as it returns them, so a second call gives only what was sent since the
  // first.
  std::string Sent() {
    std::string s = bus_->transmitted;
    bus_->transmitted.clear();
    return s;
  }
  // Columns are inclusive and the row counts from the top of the screen, not of the window, so
  // rows 24 and 25 can be read too.
  static std::string Row(int row, int from, int to) {
    std::string s;
    for (int c = from; c <= to; ++c) s += static_cast<char>(console::CellChar(c, row));
    return s;
  }

  host::ScopedTestClock clock_;
  std::unique_ptr<testing_support::FakeUartBus> bus_;
};

TEST(AnsiColorSequenceTest, BuildsTheFullSequence) {
  // 0x8C shows the mapping: bit 7 gives 5 (blink), bit 3 gives 1 (bright), foreground 4 gives 31
  // and background 0 gives 40. The PC numbers blue 1 and red 4 while ANSI has red 1 and blue 4, so
  // the two swap: 0x12 is 32;44. Only the low eight bits count, so 0x107 acts as 0x07 and -1 as
  // 0xFF.
  struct {
    std::int16_t attribute;
    const char* expect;
  } const cases[] = {
      {0x07, "\x1b[0;37;40m"},  {0x1E, "\x1b[0;1;33;44m"}, {0x8C, "\x1b[0;5;1;31;40m"},
      {0x70, "\x1b[0;30;47m"},  {0x00, "\x1b[0;30;40m"},   {0xFF, "\x1b[0;5;1;37;47m"},
      {0x107, "\x1b[0;37;40m"}, {-1, "\x1b[0;5;1;37;47m"}, {0x80, "\x1b[0;5;30;40m"},
      {0x21, "\x1b[0;34;42m"},  {0x43, "\x1b[0;36;41m"},   {0x65, "\x1b[0;35;43m"},
      {0x56, "\x1b[0;33;45m"},  {0x34, "\x1b[0;31;46m"},   {0x12, "\x1b[0;32;44m"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.attribute);
    EXPECT_EQ(AnsiColorSequence(c.attribute).view(), c.expect);
  }
}

// What AnsiColorSequence builds, the local interpreter maps back to the same
// attribute whatever colour was in force before.
TEST(AnsiColorSequenceTest, InterpreterMapsEveryAttributeBack) {
  testing_support::FreshMachine();
  door::Current().localAnsi = door::LocalAnsiState{};
  for (int attr = 0; attr < 256; ++attr) {
    SCOPED_TRACE(attr);
    // The complement differs from attr in every bit, so a bit the sequence fails to set or clear
    // shows up as a mismatch.
    console::textAttr = static_cast<std::uint8_t>(255 - attr);
    LocalAnsiWriteText(AnsiColorSequence(static_cast<std::int16_t>(attr)));
    EXPECT_EQ(console::textAttr, attr);
  }
  // A cursor still in column 1 shows that no part of the sequences was written as text.
  EXPECT_EQ(console::WhereX(), 1);
  testing_support::FreshMachine();
}

// One output call with the state before it and everything it may change. An empty sent means that
// nothing may go out, not that the line is left unchecked.
struct OutputCase {
  const char* name;
  bool ansi;
  std::int32_t baud;
  std::uint8_t startAttr;
  std::function<void()> action;
  std::string sent;
  std::uint8_t endAttr;
  int endX, endY;
};

TEST_F(DoorOutputTest, BytesOnTheLineAndLocalState) {
  const std::string kGrey = "\x1b[0;37;40m";
  const std::string kYellowOnBlue = "\x1b[0;1;33;44m";
  // Colours combine as background * 16 + foreground, and bit 3 of the background is the blink bit:
  // background 9 with 14 is 0x9E, the same as background 1 with 14 + 128. DoorGotoXY takes the
  // column first while its sequence has the row first, so (80, 1) sends 1;80. With ANSI off,
  // colour and goto calls do nothing even on the local screen. A line end goes out in grey and
  // then restores the colour, even when that was grey already.
  const OutputCase cases[] = {
      {"write, remote", true, 2400, 0x07, [] { DoorWrite("Hi"); }, "Hi", 0x07, 3, 1},
      {"write, local", true, 0, 0x07, [] { DoorWrite("Hi"); }, "", 0x07, 3, 1},
      {"write empty", true, 2400, 0x07, [] { DoorWrite(""); }, "", 0x07, 1, 1},
      {"write carries sequences", true, 2400, 0x07, [] { DoorWrite("\x1b[1;31mR"); }, "\x1b[1;31mR",
       0x0C, 2, 1},
      {"line, ANSI on", true, 2400, 0x1E, [] { DoorWriteLn("Hi"); },
       "Hi" + kGrey + "\r\n" + kYellowOnBlue, 0x1E, 1, 2},
      {"line in grey repeats grey", true, 2400, 0x07, [] { DoorWriteLn("Hi"); },
       "Hi" + kGrey + "\r\n" + kGrey, 0x07, 1, 2},
      {"empty line, ANSI on", true, 2400, 0x07, [] { DoorWriteLn(""); }, kGrey + "\r\n" + kGrey,
       0x07, 1, 2},
      {"line, ANSI off", false, 2400, 0x1E, [] { DoorWriteLn("Hi"); }, "Hi\r\n", 0x1E, 1, 2},
      {"line, local", true, 0, 0x1E, [] { DoorWriteLn("Hi"); }, "", 0x1E, 1, 2},
      {"line keeps blink", true, 2400, 0x9E, [] { DoorWriteLn(""); },
       kGrey + "\r\n\x1b[0;5;1;33;44m", 0x9E, 1, 2},
      {"colour, remote", true, 2400, 0x07, [] { DoorSetColor(14, 1); }, kYellowOnBlue, 0x1E, 1, 1},
      {"colour, local", true, 0, 0x07, [] { DoorSetColor(14, 1); }, "", 0x1E, 1, 1},
      {"colour, ANSI off", false, 2400, 0x07, [] { DoorSetColor(14, 1); }, "", 0x07, 1, 1},
      {"same colour sent again", true, 2400, 0x1E, [] { DoorSetColor(14, 1); }, kYellowOnBlue, 0x1E,
       1, 1},
      {"blink foreground", true, 2400, 0x07, [] { DoorSetColor(14 + 128, 1); }, "\x1b[0;5;1;33;44m",
       0x9E, 1, 1},
      {"background 9 blinks", true, 2400, 0x07, [] { DoorSetColor(14, 9); }, "\x1b[0;5;1;33;44m",
       0x9E, 1, 1},
      {"goto, remote", true, 2400, 0x07, [] { DoorGotoXY(1, 23); }, "\x1b[23;1H", 0x07, 1, 23},
      {"goto row first", true, 2400, 0x07, [] { DoorGotoXY(80, 1); }, "\x1b[1;80H", 0x07, 80, 1},
      {"goto, local", true, 0, 0x07, [] { DoorGotoXY(10, 5); }, "", 0x07, 10, 5},
      {"goto, ANSI off", false, 2400, 0x07, [] { DoorGotoXY(10, 5); }, "", 0x07, 1, 1},
      {"int -5", true, 2400, 0x07, [] { DoorWriteInt(-5); }, "-5", 0x07, 3, 1},
      {"int 0", true, 2400, 0x07, [] { DoorWriteInt(0); }, "0", 0x07, 2, 1},
      {"int -32768", true, 2400, 0x07, [] { DoorWriteInt(-32768); }, "-32768", 0x07, 7, 1},
      {"int 32767", true, 2400, 0x07, [] { DoorWriteInt(32767); }, "32767", 0x07, 6, 1},
      {"local colour never sent", true, 2400, 0x07, [] { LocalSetColor(4, 1); }, "", 0x14, 1, 1},
      {"local colour without ANSI", false, 2400, 0x07, [] { LocalSetColor(4, 1); }, "", 0x14, 1, 1},
      {"send text never local", true, 0, 0x07, [] { SendText("\x1b[1mAB"); }, "\x1b[1mAB", 0x07, 1,
       1},
      // The first clear of an ANSI caller sets the normal colour on the line
      // first; the local screen keeps its colour.
      {"first clear, ANSI on", true, 2400, 0x1E, [] { DoorClearScreen(); },
       "\x1b[0;37;40m\x1b[2J\x1b[H", 0x1E, 1, 1},
      {"clears after the first, ANSI on", true, 2400, 0x07,
       [] {
         // Two calls in one case, because the colour sequence belongs to the first clear alone;
         // the second must send just the clear and the home.
         DoorClearScreen();
         DoorClearScreen();
       },
       "\x1b[0;37;40m\x1b[2J\x1b[H\x1b[2J\x1b[H", 0x07, 1, 1},
      {"clears, ANSI off", false, 2400, 0x07,
       [] {
         // Without ANSI there is no colour to set first, so each clear is a single form feed.
         DoorClearScreen();
         DoorClearScreen();
       },
       "\x0c\x0c", 0x07, 1, 1},
      {"clear, ANSI off", false, 2400, 0x07, [] { DoorClearScreen(); }, "\x0c", 0x07, 1, 1},
      {"clear, local", true, 0, 0x07, [] { DoorClearScreen(); }, "", 0x07, 1, 1},
  };
  for (const OutputCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The port state remembers whether the caller's screen has been cleared. Without a new start,
    // a clear in one case would change what the next one sends.
    TearDown();
    SetUp();
    Caller(c.ansi, c.baud);
    // Set after SetUp(), which puts the colour back to 0x07.
    console::textAttr = c.startAttr;
    c.action();
    EXPECT_EQ(Sent(), c.sent);
    EXPECT_EQ(console::textAttr, c.endAttr);
    EXPECT_EQ(console::WhereX(), c.endX);
    EXPECT_EQ(console::WhereY(), c.endY);
  }
}

TEST_F(DoorOutputTest, EveryByteGoesOutUnchanged) {
  // ANSI is off but the line is on, so even ESC, NUL and form feed must pass through as plain
  // bytes.
  Caller(false, 2400);
  std::string all;
  for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
  DoorWrite(all);
  EXPECT_EQ(Sent(), all);
}

TEST_F(DoorOutputTest, LineEndIsWrittenInGreyLocally) {
  Caller(true, 0);
  console::textAttr = 0x1E;
  // The local interpreter carries out this sequence and puts the cursor two cells before the end
  // of the window.
  DoorWrite("\x1b[23;79H");
  DoorWriteLn("ab");
  // "ab" fills columns 79 and 80 and wraps; the line end then scrolls the
  // window once more, and the new bottom row is blanked in grey.
  EXPECT_EQ(console::CellChar(79, 21), 'a');
  // The text started on row 23, moved to 22 when the wrap scrolled and to 21 at the line end, and
  // kept its own colour.
  EXPECT_EQ(console::CellAttr(79, 21), 0x1E);
  EXPECT_EQ(console::CellAttr(1, 23), 0x07);
  EXPECT_EQ(console::textAttr, 0x1E);
}

TEST_F(DoorOutputTest, ColourHalvesRestoreTheAttribute) {
  Caller(true, 2400);
  DoorSetColor(14 + 128, 1);
  // The attribute is 0x9E. The low half is 14 and the high half is 9, so the blink given with the
  // foreground comes back with the background.
  EXPECT_EQ(DoorGetForeground(), 14);
  EXPECT_EQ(DoorGetBackground(), 9);
  for (int attr = 0; attr < 256; ++attr) {
    SCOPED_TRACE(attr);
    console::textAttr = static_cast<std::uint8_t>(attr);
    std::int16_t fg = DoorGetForeground();
    std::int16_t bg = DoorGetBackground();
    // Inverts every bit first, so the old attribute can only come back through fg and bg.
    console::textAttr = static_cast<std::uint8_t>(~attr);
    DoorSetColor(fg, bg);
    EXPECT_EQ(console::textAttr, attr);
  }
}

TEST_F(DoorOutputTest, ClearScreenClearsTheWindowAndRedrawsTheStatusArea) {
  for (bool ansi : {true, false}) {
    SCOPED_TRACE(ansi);
    TearDown();
    SetUp();
    Caller(ansi, 2400);
    // The name has to be set after SetUp(), which gives the door a new session.
    door::Current().session.userName = "Jane Caller";
    DoorWrite("text on row one");
    console::textAttr = 0x1F;
    DoorClearScreen();
    // Fifteen columns is the length of the text written above.
    EXPECT_EQ(Row(1, 1, 15), std::string(15, ' '));
    EXPECT_EQ(console::CellAttr(1, 1), 0x1F);
    EXPECT_EQ(Row(24, 2, 13), "Jane Caller ");
    EXPECT_EQ(Row(25, 33, 47), "[HOME] For Help");
    EXPECT_EQ(console::CellAttr(33, 25), 0x70);
    // The status rows lie outside the window, so drawing them must leave the window, the colour
    // and the cursor as the clear set them.
    EXPECT_EQ(console::WindowTop(), 1);
    EXPECT_EQ(console::WindowBottom(), 23);
    EXPECT_EQ(console::textAttr, 0x1F);
    EXPECT_EQ(console::WhereX(), 1);
    EXPECT_EQ(console::WhereY(), 1);
    EXPECT_EQ(Sent().find("Jane"), std::string::npos) << "the status area is never sent";
  }
}

}  // namespace
}  // namespace comm
