/*
 * Checks how a burst of terminal input becomes PC key codes. Input items are either characters,
 * which may form escape sequences, or keys already recognised by curses, and both go through
 * TranslateTerminalInput. The result is a byte string in which an extended key is a zero byte
 * followed by its scan code.
 */
#include "console/console_keys.h"

// Must come before curses.h, which reads it to decide whether to declare its wide-character
// functions.
#define NCURSES_WIDECHAR 1
#include <curses.h>
#include <gtest/gtest.h>

#include <string>

namespace console {
namespace {

std::vector<TerminalInput> Chars(std::u32string_view text) {
  std::vector<TerminalInput> burst;
  for (char32_t c : text) burst.push_back({false, static_cast<int>(c)});
  return burst;
}

// Built from a character list, since a string literal would end at the leading zero.
std::string Ext(int scan) { return std::string{'\0', static_cast<char>(scan)}; }

// Esc followed by a letter is Alt with that letter, and modifiers inside a sequence are ignored,
// so Ctrl+Up reads as Up, 72. Alt with a digit runs from 120 for 1 to 129 for 0. Unknown or
// cut-off sequences vanish whole, so their tail is not taken for typing.
TEST(ConsoleKeysTest, CharactersAndEscapes) {
  struct Case {
    const char* name;
    std::u32string typed;
    std::string codes;
  } cases[] = {
      {"printable", U"aZ9 ", "aZ9 "},
      {"controls are keys", U"\x03\x1a\x13\t\r", "\x03\x1a\x13\t\r"},
      {"DEL is Backspace", U"\x7f", "\b"},
      {"lone Esc", U"\x1b", "\x1b"},
      {"Esc Esc", U"\x1b\x1b", "\x1b\x1b"},
      {"Alt+D",
       U"\x1b"
       U"d",
       Ext(32)},
      {"Alt+shift D",
       U"\x1b"
       U"D",
       Ext(32)},
      {"Alt+Q and Alt+M", U"\x1bq\x1bm", Ext(16) + Ext(50)},
      {"Alt+1 and Alt+0",
       U"\x1b"
       U"1\x1b"
       U"0",
       Ext(120) + Ext(129)},
      {"Esc then non-letter", U"\x1b!", "\x1b!"},
      {"CSI arrows", U"\x1b[A\x1b[B\x1b[C\x1b[D", Ext(72) + Ext(80) + Ext(77) + Ext(75)},
      {"CSI with modifiers", U"\x1b[1;5A", Ext(72)},
      {"SS3 arrows and F1-F4", U"\x1bOA\x1bOP\x1bOS", Ext(72) + Ext(59) + Ext(62)},
      {"tilde keys", U"\x1b[2~\x1b[3~\x1b[5~\x1b[6~\x1b[1~\x1b[4~",
       Ext(82) + Ext(83) + Ext(73) + Ext(81) + Ext(71) + Ext(79)},
      {"tilde F5-F12", U"\x1b[15~\x1b[17~\x1b[21~\x1b[24~", Ext(63) + Ext(64) + Ext(68) + Ext(134)},
      {"unknown sequence dropped", U"\x1b[99~x\x1b[?1;2cy", "xy"},
      {"cut-off sequence dropped", U"\x1b[1;", ""},
      {"code page 437 letters", U"\u00E9\u00C7\u2502", "\x82\x80\xB3"},
      {"no glyph dropped", U"\u4E00a", "a"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(TranslateTerminalInput(Chars(c.typed)), c.codes);
  }
}

TEST(ConsoleKeysTest, TerminalDescriptionKeys) {
  struct Case {
    int key;
    std::string codes;
  } cases[] = {
      {KEY_F(1), Ext(59)},   {KEY_F(10), Ext(68)},  {KEY_F(11), Ext(133)}, {KEY_F(13), Ext(84)},
      {KEY_F(25), Ext(94)},  {KEY_F(49), Ext(104)}, {KEY_HOME, Ext(71)},   {KEY_UP, Ext(72)},
      {KEY_PPAGE, Ext(73)},  {KEY_LEFT, Ext(75)},   {KEY_RIGHT, Ext(77)},  {KEY_END, Ext(79)},
      {KEY_DOWN, Ext(80)},   {KEY_NPAGE, Ext(81)},  {KEY_IC, Ext(82)},     {KEY_DC, Ext(83)},
      {KEY_BACKSPACE, "\b"}, {KEY_ENTER, "\r"},     {KEY_BTAB, Ext(15)},   {KEY_MOUSE, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    EXPECT_EQ(TranslateTerminalInput({{true, c.key}}), c.codes);
  }
  // A recognised key between characters keeps its place.
  EXPECT_EQ(TranslateTerminalInput({{false, 'a'}, {true, KEY_F(6)}, {false, 'b'}}),
            "a" + Ext(64) + "b");
}

TEST(ConsoleKeysTest, AltScanCodesFollowThePcKeyboard) {
  std::string letters = "qwertyuiopasdfghjklzxcvbnm";
  // Codes run on within a keyboard row and jump between rows: q to p are 16 to 25, a to l 30 to
  // 38, z to m 44 to 50.
  int expected[] = {16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 30, 31, 32,
                    33, 34, 35, 36, 37, 38, 44, 45, 46, 47, 48, 49, 50};
  for (std::size_t i = 0; i < letters.size(); ++i) {
    SCOPED_TRACE(letters[i]);
    EXPECT_EQ(AltScanCode(letters[i]), expected[i]);
  }
  EXPECT_EQ(AltScanCode('!'), 0);
  EXPECT_EQ(AltScanCode(0), 0);
}

}  // namespace
}  // namespace console
