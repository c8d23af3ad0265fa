// The console driver on a real pty, read back through libvterm: the terminal
// shows what the cells hold, keys arrive as PC codes, and the terminal is put
// back as it was however the program ends.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "console/console.h"
#include "e2e/harness.h"
#include "text/cp437.h"

namespace e2e {
namespace {

// Runs the console driver on a pty in one mode per session and judges it by what the emulated
// terminal shows, what the driver writes into the temporary directory, and how it exits. ReadDump
// loads the cells the driver holds, Differences works out how a terminal should show them, and
// ExpectScreenMatches polls until both agree. A typed key moves the driver on from a phase, so
// tests wait for that phase's text or file before they type. The last test needs no driver: it
// checks the harness's own byte conversion.
struct Dump {
  std::string cells;  // kVideoBytes bytes
  int cursorColumn = 0, cursorRow = 0;
  bool cursorVisible = true;
};

// Accepts only a file of exactly kVideoBytes + 3 bytes: the cells, then cursor column, cursor row
// and a visibility flag. A half-written file gives false and leaves dump untouched, so callers can
// simply poll.
bool ReadDump(const std::string& path, Dump& dump) {
  std::string raw = ReadFile(path);
  if (raw.size() != console::kVideoBytes + 3) return false;
  dump.cells = raw.substr(0, console::kVideoBytes);
  // The cast keeps a byte above 127 from turning negative. Column and row are later compared
  // directly with the emulator's, so both sides must count from the same base.
  dump.cursorColumn = static_cast<unsigned char>(raw[console::kVideoBytes]);
  dump.cursorRow = static_cast<unsigned char>(raw[console::kVideoBytes + 1]);
  dump.cursorVisible = raw[console::kVideoBytes + 2] != 0;
  return true;
}

// Cells where the terminal differs from the dump, as readable lines.
// colourMode: 16 (bright as colours 8-15), 8 (bright as bold) or 0 (monochrome).
std::vector<std::string> Differences(const Terminal& term, const Dump& dump, int colourMode,
                                     int rows = 25, int columns = 80) {
  std::vector<std::string> out;
  for (int r = 1; r <= rows; ++r) {
    for (int c = 1; c <= columns; ++c) {
      // Rows in the dump are always 80 cells long, even when fewer columns are compared, and a
      // cell is a character byte followed by its attribute. Row 10, column 40 is at (9 * 80 + 39)
      // * 2 = 1518.
      std::size_t at = static_cast<std::size_t>(((r - 1) * 80 + (c - 1)) * 2);
      auto ch = static_cast<std::uint8_t>(dump.cells[at]);
      auto attr = static_cast<std::uint8_t>(dump.cells[at + 1]);
      Cell cell = term.CellAt(r, c);
      Cell want;
      want.ch = text::Cp437ToUnicode(ch);
      // Bit 7 of the attribute means blink in every mode, not a bright background.
      want.blink = (attr & 0x80) != 0;
      if (colourMode == 16) {
        want.fg = PcForegroundIndex(attr);
        want.bg = PcBackgroundIndex(attr);
      } else if (colourMode == 8) {
        // The intensity bit is taken out of the colour and expected as bold instead: 0x0E is
        // looked up as 0x06 with bold set.
        want.fg = PcForegroundIndex(attr & 0xF7);
        want.bg = PcBackgroundIndex(attr);
        want.bold = (attr & 0x08) != 0;
        // Light grey on black is the terminal's default pair there.
        if (want.fg == 7) want.fg = kDefaultColour;
        if (want.bg == 0) want.bg = kDefaultColour;
        // The terminal may report an explicit 7 or 0 where the default pair is expected, and both
        // look the same. Folding happens only where the default is wanted, so a 7 in place of
        // another colour still counts as a difference.
        if (want.fg == kDefaultColour && cell.fg == 7) cell.fg = kDefaultColour;
        if (want.bg == kDefaultColour && cell.bg == 0) cell.bg = kDefaultColour;
      } else {
        // Without colours any background bit asks for reverse video, and foreground 1 on no
        // background asks for underline: 0x70 is reverse, 0x01 underlined, 0x09 bold and
        // underlined.
        want.reverse = (attr & 0x70) != 0;
        want.bold = (attr & 0x08) != 0;
        want.underline = (attr & 0x70) == 0 && (attr & 0x07) == 1;
        // Takes colour out of the comparison, since want was given none in this mode.
        cell.fg = cell.bg = kDefaultColour;
      }
      // Bold is ignored with 16 colours, where brightness is already part of the colour index.
      // Reverse and underline count only in monochrome.
      bool same =
          cell.ch == want.ch && cell.fg == want.fg && cell.bg == want.bg &&
          cell.blink == want.blink && (colourMode == 16 || (cell.bold == want.bold)) &&
          (colourMode != 0 || (cell.reverse == want.reverse && cell.underline == want.underline));
      // Twelve lines are enough for a failure message. The cap does not affect the verdict, as an
      // empty result still means that all compared cells agree.
      if (!same && out.size() < 12) {
        std::ostringstream s;
        s << "row " << r << " col " << c << ": byte " << int(ch) << " attr " << std::hex
          << int(attr) << std::dec << " -> U+" << std::hex << int(cell.ch) << std::dec << " fg "
          << cell.fg << " bg " << cell.bg << " bold " << cell.bold << " blink " << cell.blink
          << " reverse " << cell.reverse << "; want U+" << std::hex << int(want.ch) << std::dec
          << " fg " << want.fg << " bg " << want.bg;
        out.push_back(s.str());
      }
    }
  }
  return out;
}

std::string Join(const std::vector<std::string>& lines) {
  std::string s;
  for (const std::string& l : lines) s += l + "\n";
  return s;
}

class ConsoleE2eTest : public ::testing::Test {
 protected:
  // A fatal failure here keeps the test body from running, so no session is started with an empty
  // path.
  void SetUp() override {
    driver = BuiltProgram("console_driver");
    ASSERT_FALSE(driver.empty()) << "console_driver was not built";
  }

  // The driver gets the mode and the temporary directory as arguments, and its dumps and key log
  // are read back from there. The locale is UTF-8 because the tests look for glyphs such as
  // U+2554.
  ProgramOptions Options(const std::string& mode, std::string term = "xterm-256color",
                         int rows = 25, int columns = 80) {
    ProgramOptions o;
    o.path = driver;
    o.args = {mode, dir.path()};
    o.term = std::move(term);
    o.rows = rows;
    o.columns = columns;
    o.env = {"LANG=C.UTF-8", "LC_ALL="};
    return o;
  }

  // Waits until the terminal matches the dump (drawing may arrive in pieces).
  void ExpectScreenMatches(Session& s, const char* dumpName, int colourMode) {
    Dump dump;
    // A failed ASSERT returns from this helper only; the calling test goes on.
    ASSERT_TRUE(s.WaitUntil([&] { return ReadDump(dir.At(dumpName), dump); }))
        << dumpName << " never written";
    // Lives outside the lambda so that the message below shows the differences of the last poll.
    std::vector<std::string> diff;
    bool matched = s.WaitUntil([&] {
      diff = Differences(s.sysop(), dump, colourMode);
      // The cursor's position matters only while the dump says it is visible. Visibility itself is
      // not compared here; tests that care check it themselves.
      return diff.empty() &&
             (!dump.cursorVisible || (s.sysop().cursorRow() == dump.cursorRow &&
                                      s.sysop().cursorColumn() == dump.cursorColumn));
    });
    EXPECT_TRUE(matched) << Join(diff) << "cursor " << s.sysop().cursorRow() << ","
                         << s.sysop().cursorColumn() << " want " << dump.cursorRow << ","
                         << dump.cursorColumn << "\n"
                         << s.sysop().ScreenText();
  }

  // Reads the whole log afresh on each call, one line per key, so callers can poll it for growth.
  std::vector<std::string> Keys() {
    std::vector<std::string> keys;
    std::istringstream in(ReadFile(dir.At("keys.txt")));
    std::string line;
    while (std::getline(in, line)) keys.push_back(line);
    return keys;
  }

  std::string driver;
  TempDir dir;
};

TEST_F(ConsoleE2eTest, TerminalShowsTheCellsInTheirColours) {
  Session s(Options("screen"));
  ASSERT_TRUE(s.WaitForText("PHASE1")) << s.sysop().ScreenText() << s.standardError();
  EXPECT_TRUE(s.sysop().altScreen());
  ExpectScreenMatches(s, "cells1.bin", 16);
  EXPECT_TRUE(s.sysop().Contains("MONO=0"));
  EXPECT_EQ(s.sysop().bells(), 1);
  // Spot checks in plain terms: the box, the control-range glyphs, the status area.
  EXPECT_EQ(s.sysop().CellAt(1, 2).ch, U'\u2554');
  EXPECT_EQ(s.sysop().CellAt(12, 10).ch, U'\u263A');
  // Column 72 holds the glyph of byte 0x7F, which is also outside the printable ASCII range.
  EXPECT_EQ(s.sysop().CellAt(13, 9 + 63).ch, U'\u2302');
  EXPECT_EQ(s.sysop().CellAt(24, 1).bg, 7);
  EXPECT_TRUE(s.sysop().CellAt(2, 40).blink);

  // The space releases the driver into its next phase. Each phase has a dump file of its own, so
  // an earlier dump cannot be mistaken for the new one.
  s.Type(" ");
  ASSERT_TRUE(s.WaitForText("PHASE2")) << s.sysop().ScreenText();
  ExpectScreenMatches(s, "cells2.bin", 16);
  // The clear, the ignored move and six scrolls, as the terminal shows them.
  EXPECT_EQ(s.sysop().RowText(4).substr(0, 11), "         XY");
  // substr counts from 0, so 69 is column 70, and the 11 characters run to column 80 with the
  // trailing blanks included.
  EXPECT_EQ(s.sysop().RowText(2).substr(69), "top line   ");
  EXPECT_TRUE(s.sysop().Contains("scrolled 5"));
  EXPECT_TRUE(s.sysop().RowText(24).starts_with(" STATUS \u2502 row 24"));
  // The cursor's hiding may come after the cells it hides among.
  EXPECT_TRUE(s.WaitUntil([&] { return !s.sysop().cursorVisible(); }));

  s.Type(" ");
  // The cursor's return marks this phase, and it must be visible before the screen is compared
  // with the third dump.
  ASSERT_TRUE(s.WaitUntil([&] { return s.sysop().cursorVisible(); }));
  ExpectScreenMatches(s, "cells3.bin", 16);
  s.Type(" ");
  // Whether the terminal was put back can be judged only once the program has ended, so the wait
  // comes before the checks below.
  EXPECT_EQ(s.WaitForExit(), 3);
  EXPECT_FALSE(s.sysop().altScreen());
  EXPECT_TRUE(s.SysopTerminalIsCooked());
  EXPECT_TRUE(s.sysop().cursorVisible());
}

TEST_F(ConsoleE2eTest, EightColourTerminalShowsBrightAsBold) {
  Session s(Options("screen", "xterm"));
  ASSERT_TRUE(s.WaitForText("PHASE1")) << s.sysop().ScreenText() << s.standardError();
  ExpectScreenMatches(s, "cells1.bin", 8);
  // A plain SIGTERM, with no handler of the door's own, still restores.
  s.Kill(SIGTERM);
  // Which status a SIGTERM leaves is left open; the state of the terminal is what counts.
  EXPECT_NE(s.WaitForExit(), -1);
  EXPECT_FALSE(s.sysop().altScreen());
  EXPECT_TRUE(s.SysopTerminalIsCooked());
}

TEST_F(ConsoleE2eTest, TerminalWithoutColoursStartsMonochrome) {
  Session s(Options("screen", "vt100"));
  ASSERT_TRUE(s.WaitForText("PHASE1")) << s.sysop().ScreenText() << s.standardError();
  // The driver reports 1 here and 0 under xterm-256color, so the choice follows from the terminal
  // description alone.
  EXPECT_TRUE(s.sysop().Contains("MONO=1"));
  ExpectScreenMatches(s, "cells1.bin", 0);
}

// The emulator sends xterm's sequences; under other terminal descriptions the
// keys they do not name must still come out right.
class ConsoleKeysE2eTest : public ConsoleE2eTest,
                           public ::testing::WithParamInterface<const char*> {};

INSTANTIATE_TEST_SUITE_P(Terminals, ConsoleKeysE2eTest,
                         ::testing::Values("xterm-256color", "xterm", "screen-256color", "vt100"));

TEST_P(ConsoleKeysE2eTest, KeysArriveAsPcCodes) {
  Session s(Options("keys", GetParam()));
  ASSERT_TRUE(s.WaitForText("KEYS READY")) << s.sysop().ScreenText() << s.standardError();
  // Keys with a character log one number, the others 0 and a scan code: F1 is 59, so F5 is 59 + 4
  // = 63. Typed Unicode arrives as its code page 437 byte, U+2502 as 179 (0xB3). U+4E00 has no
  // such byte and must log nothing, so its case expects only the 98 of the b that follows.
  struct Case {
    const char* name;
    std::function<void()> press;
    std::string codes;
  } cases[] = {
      {"letter", [&] { s.Type("a"); }, "97"},
      {"Enter", [&] { s.Press(Key::kEnter); }, "13"},
      {"Backspace", [&] { s.Press(Key::kBackspace); }, "8"},
      {"Tab", [&] { s.Press(Key::kTab); }, "9"},
      {"Esc", [&] { s.Press(Key::kEscape); }, "27"},
      {"Ctrl-C", [&] { s.TypeBytes("\x03"); }, "3"},
      {"Ctrl-Z", [&] { s.TypeBytes("\x1a"); }, "26"},
      {"Ctrl-S", [&] { s.TypeBytes("\x13"); }, "19"},
      {"Ctrl-Q", [&] { s.TypeBytes("\x11"); }, "17"},
      {"F1", [&] { s.Press(Key::kF1); }, "0,59"},
      {"F2", [&] { s.Press(Key::kF2); }, "0,60"},
      {"F5", [&] { s.Press(Key::kF5); }, "0,63"},
      {"F6", [&] { s.Press(Key::kF6); }, "0,64"},
      {"F7", [&] { s.Press(Key::kF7); }, "0,65"},
      {"F9", [&] { s.Press(Key::kF9); }, "0,67"},
      {"F10", [&] { s.Press(Key::kF10); }, "0,68"},
      {"Home", [&] { s.Press(Key::kHome); }, "0,71"},
      {"Up", [&] { s.Press(Key::kUp); }, "0,72"},
      {"PgUp", [&] { s.Press(Key::kPageUp); }, "0,73"},
      {"Left", [&] { s.Press(Key::kLeft); }, "0,75"},
      {"Right", [&] { s.Press(Key::kRight); }, "0,77"},
      {"End", [&] { s.Press(Key::kEnd); }, "0,79"},
      {"Down", [&] { s.Press(Key::kDown); }, "0,80"},
      {"PgDn", [&] { s.Press(Key::kPageDown); }, "0,81"},
      {"Ins", [&] { s.Press(Key::kInsert); }, "0,82"},
      {"Del", [&] { s.Press(Key::kDelete); }, "0,83"},
      {"Alt+D", [&] { s.PressAlt('d'); }, "0,32"},
      {"Alt+X", [&] { s.PressAlt('x'); }, "0,45"},
      {"Alt+A", [&] { s.PressAlt('a'); }, "0,30"},
      {"e acute", [&] { s.Type("\u00e9"); }, "130"},
      {"box glyph", [&] { s.Type("\u2502"); }, "179"},
      {"no glyph, then a letter", [&] { s.Type("\u4e00b"); }, "98"},
  };
  std::size_t logged = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.press();
    // One key at a time: a lone Esc must not run into the next key.
    ASSERT_TRUE(s.WaitUntil([&] { return Keys().size() > logged; })) << s.sysop().ScreenText();
    std::vector<std::string> keys = Keys();
    // An escape sequence that was not recognised as a whole would come out as several keys and add
    // more than one line.
    EXPECT_EQ(keys.size(), logged + 1);
    EXPECT_EQ(keys.back(), c.codes);
    // Takes the real count instead of adding one, so a surplus key fails its own case without
    // shifting the later ones.
    logged = keys.size();
  }
  // Ctrl-C and Ctrl-Z would raise signals if the terminal still handled them itself; here they
  // must have been plain input.
  EXPECT_TRUE(s.running()) << "a control key ended the program";
  s.Type("Q");
  EXPECT_EQ(s.WaitForExit(), 0);
  EXPECT_TRUE(s.SysopTerminalIsCooked());
}

TEST_F(ConsoleE2eTest, ResizeRedrawsAndASmallTerminalShowsWhatFits) {
  Session s(Options("screen", "xterm-256color", 10, 40));
  // Waits for the dump file instead of the phase text, which a terminal of 10 rows by 40 columns
  // need not show.
  ASSERT_TRUE(s.WaitUntil(
      [&] { return ReadFile(dir.At("cells1.bin")).size() == console::kVideoBytes + 3; }));
  Dump dump;
  ASSERT_TRUE(ReadDump(dir.At("cells1.bin"), dump));
  std::vector<std::string> diff;
  EXPECT_TRUE(s.WaitUntil([&] {
    // Calls Differences directly because ExpectScreenMatches compares the full 25 by 80 and the
    // cursor as well. The same dump serves all three sizes: a resize may change what is shown,
    // never the cells.
    diff = Differences(s.sysop(), dump, 16, 10, 40);
    return diff.empty();
  })) << Join(diff);
  s.ResizeSysop(25, 80);
  EXPECT_TRUE(s.WaitUntil([&] {
    diff = Differences(s.sysop(), dump, 16);
    return diff.empty();
  })) << Join(diff)
      << s.sysop().ScreenText();
  s.ResizeSysop(30, 100);
  EXPECT_TRUE(s.WaitUntil([&] {
    diff = Differences(s.sysop(), dump, 16);
    return diff.empty();
  })) << Join(diff);
  // Row 28, column 90 lies outside the 25 by 80 picture, which stays at the top left, and must be
  // blank.
  EXPECT_EQ(s.sysop().CellAt(28, 90).ch, U' ');
}

TEST_F(ConsoleE2eTest, CrashPutsTheTerminalBack) {
  // An abort, and a stack overflow (whose handler needs a stack of its own).
  // The sanitizer build reports the overflow itself and exits with 1, or
  // aborts when ASAN_OPTIONS asks it to (abort_on_error, as the test script does).
  for (const char* mode : {"crash", "overflow"}) {
    SCOPED_TRACE(mode);
    Session s(Options(mode));
    ASSERT_TRUE(s.WaitForText("ABOUT TO CRASH")) << s.standardError();
    // Makes sure the driver had really changed the terminal; otherwise the cooked state found
    // after the crash would prove nothing.
    EXPECT_FALSE(s.SysopTerminalIsCooked());
    s.Type(" ");
    int code = s.WaitForExit();
    if (std::string(mode) == "crash") {
      // A death by signal counts as 128 plus the signal's number, 134 for SIGABRT.
      EXPECT_EQ(code, 128 + SIGABRT);
    } else {
      EXPECT_TRUE(code == 128 + SIGSEGV || code == 1 || code == 128 + SIGABRT) << code;
    }
    EXPECT_FALSE(s.sysop().altScreen());
    EXPECT_TRUE(s.sysop().cursorVisible());
    EXPECT_TRUE(s.SysopTerminalIsCooked());
  }
}

TEST_F(ConsoleE2eTest, FatalErrorReportStaysVisibleAfterTheTerminalIsBack) {
  Session s(Options("halt"));
  ASSERT_TRUE(s.WaitForText("ABOUT TO FAIL")) << s.standardError();
  s.Type(" ");
  EXPECT_EQ(s.WaitForExit(), 100);
  EXPECT_FALSE(s.sysop().altScreen());
  EXPECT_TRUE(s.SysopTerminalIsCooked());
  // The whole of standard error must match, so any stray output fails the test too.
  EXPECT_EQ(s.standardError(), "Runtime error 100\n");
}

TEST_F(ConsoleE2eTest, SuspendGivesThePlainTerminalAndResumeRedraws) {
  Session s(Options("suspend"));
  ASSERT_TRUE(s.WaitForText("BEFORE SUSPEND")) << s.standardError();
  s.Type(" ");
  ASSERT_TRUE(s.WaitForText("plain terminal here")) << s.sysop().ScreenText();
  EXPECT_FALSE(s.sysop().altScreen());
  EXPECT_TRUE(s.SysopTerminalIsCooked());
  // The plain terminal turns the carriage return into a newline, so the driver reads "ok\n", the 3
  // bytes it reports after resuming.
  s.Type("ok\r");
  // The redraw may reach the terminal in pieces: wait for all of it.
  ASSERT_TRUE(s.WaitUntil([&] {
    return s.sysop().Contains("RESUMED after 3 bytes") && s.sysop().Contains("BEFORE SUSPEND") &&
           s.sysop().RowText(24).starts_with(" STATUS");
  })) << s.sysop().ScreenText();
  EXPECT_TRUE(s.sysop().altScreen());
  // Both keys arrive as escape sequences, which shows that key decoding works again after the
  // resume and not only the drawing.
  s.Press(Key::kUp);
  s.PressAlt('d');
  ASSERT_TRUE(s.WaitUntil([&] { return Keys().size() >= 2; }));
  EXPECT_EQ(Keys(), (std::vector<std::string>{"0,72", "0,32"}));
  s.Type("Q");
  EXPECT_EQ(s.WaitForExit(), 0);
}

TEST_F(ConsoleE2eTest, HeadlessDrawsNothingAndReadsNoKeys) {
  Session s(Options("headless"));
  s.Type("abc");
  EXPECT_EQ(s.WaitForExit(), 0);
  // No key may be reported although abc was typed.
  EXPECT_EQ(s.standardError(), "\u25A0 notice from a headless run\nkeypressed=0 cell=d\n");
  EXPECT_FALSE(s.sysop().altScreen());
  EXPECT_FALSE(s.sysop().Contains("drawn nowhere"));
}

// The mode is the interactive "keys", yet the output must equal that of a headless run: with the
// caller on standard input and output, the console must neither draw there nor take the caller's
// bytes as keys.
TEST_F(ConsoleE2eTest, CallerLineStdioMeansHeadless) {
  ProgramOptions o = Options("keys");
  o.callerOnStdio = true;
  Session s(o);
  s.CallerTypeBytes("xyz");
  EXPECT_EQ(s.WaitForExit(), 0);
  EXPECT_EQ(s.standardError(), "\u25A0 notice from a headless run\nkeypressed=0 cell=d\n");
  EXPECT_EQ(s.callerReceived(), "");
}

TEST_F(ConsoleE2eTest, UnknownTerminalTypeRunsHeadlessAndSaysSo) {
  Session s(Options("keys", "no-such-terminal"));
  EXPECT_EQ(s.WaitForExit(), 0);
  // The exact match also fixes the order: the reason comes before the program's own notice.
  EXPECT_EQ(s.standardError(),
            "The local screen is off: the terminal type \"no-such-terminal\" cannot be used.\n"
            "\u25A0 notice from a headless run\nkeypressed=0 cell=d\n");
  EXPECT_TRUE(s.SysopTerminalIsCooked());
}

TEST_F(ConsoleE2eTest, CallerSideSeesCodePage437AsUnicodeAndCanHangUp) {
  ProgramOptions o = Options("line");
  o.callerLine = true;
  Session s(o);
  ASSERT_TRUE(s.WaitForCallerText("\u2554\u2550\u2557 caller \u263A")) << s.caller().ScreenText();
  Cell corner = s.caller().CellAt(1, 1);
  EXPECT_EQ(corner.fg, 3);
  EXPECT_TRUE(corner.bold);
  // The line itself carries code page 437 bytes; they become Unicode only for the emulated
  // caller's screen. The escape sequence is 7 bytes and the three box characters make 10.
  EXPECT_EQ(s.callerReceived().substr(0, 10), "\x1b[1;33m\xC9\xCD\xBB");
  // Byte 0x82 is 130, and it must reach the driver unconverted.
  s.CallerTypeBytes("\x82");
  ASSERT_TRUE(s.WaitForCallerText("got 130")) << s.caller().ScreenText();
  ASSERT_TRUE(s.WaitForText("LINE got 130"));
  s.HangUpCaller();
  EXPECT_EQ(s.WaitForExit(), 5);
}

// Escape, CR, LF, backspace, tab, bell and form feed pass through because a terminal acts on them.
// Other low bytes such as 0x01 and 0x10 become their glyphs, as does 0x7F.
TEST(CallerBytesTest, GlyphsBecomeUnicodeAndTerminalControlsStay) {
  struct Case {
    std::string cp437, utf8;
  } cases[] = {
      {"plain", "plain"},
      {"\x1b[2J\r\n\b\t\a\f", "\x1b[2J\r\n\b\t\a\f"},
      {"\xB3\xDB\xFE", "\u2502\u2588\u25A0"},
      {"\x01\x10\x7f", "\u263A\u25BA\u2302"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cp437);
    EXPECT_EQ(CallerBytesToUtf8(c.cp437), c.utf8);
  }
}

}  // namespace
}  // namespace e2e
