/*
 * Walks one burst of terminal input from front to back and joins the PC codes of each unit.
 * Recognised key codes, plain characters and Esc take separate paths; the Esc path may use up
 * several units and moves the shared index itself. An input with no PC equivalent adds an empty
 * string, so it vanishes without disturbing its neighbours. Scan codes come from three numberings:
 * curses function keys, the parameter before a tilde, and final letters.
 */
#include "console/console_keys.h"

// Must come before curses.h, which reads it to decide whether to declare its wide-character
// interface.
#define NCURSES_WIDECHAR 1
#include <curses.h>

#include <cstdint>
#include <cstring>

#include "console/pc_keys.h"
#include "text/control_bytes.h"
#include "text/cp437.h"

namespace console {
namespace {

// The brace list keeps the leading zero byte, where a C string would end at it. Codes above 127,
// such as 129 for Alt+0, may be negative as char, so readers must convert to an unsigned byte.
std::string Extended(int scan) { return std::string{'\0', static_cast<char>(scan)}; }

// xterm numbers its function keys past F12 by modifier: F13-F24 with Shift,
// F25-F36 with Ctrl, F49-F60 with Alt.
int FunctionKeyScan(int n) {
  // Example: n = 27 gives modifier 2 and key 2, which is Ctrl+F3. F37-F48 give modifier 3, whose
  // zero base marks them as unmapped.
  int modifier = (n - 1) / 12;
  int key = (n - 1) % 12;  // 0 = F1
  static constexpr int kBase[5] = {kScanF1, kScanShiftF1, kScanCtrlF1, 0, kScanAltF1};
  static constexpr int kHigh[5][2] = {{kScanF11, kScanF12},
                                      {kScanShiftF11, kScanShiftF12},
                                      {kScanCtrlF11, kScanCtrlF12},
                                      {0, 0},
                                      {kScanAltF11, kScanAltF12}};
  // The range test must stay first, as it guards the table index.
  if (modifier > 4 || kBase[modifier] == 0) return 0;
  return key < 10 ? kBase[modifier] + key : kHigh[modifier][key - 10];
}

std::string CursesKey(int code) {
  if (code >= KEY_F(1) && code <= KEY_F(60)) {
    int scan = FunctionKeyScan(code - KEY_F0);
    return scan ? Extended(scan) : std::string();
  }
  switch (code) {
    case KEY_HOME:
    case KEY_A1:
      return Extended(kScanHome);
    case KEY_UP:
      return Extended(kScanUp);
    case KEY_PPAGE:
    case KEY_A3:
      return Extended(kScanPgUp);
    case KEY_LEFT:
      return Extended(kScanLeft);
    case KEY_B2:
      return Extended(kScanCenter);
    case KEY_RIGHT:
      return Extended(kScanRight);
    case KEY_END:
    case KEY_C1:
      return Extended(kScanEnd);
    case KEY_DOWN:
      return Extended(kScanDown);
    case KEY_NPAGE:
    case KEY_C3:
      return Extended(kScanPgDn);
    case KEY_IC:
      return Extended(kScanIns);
    case KEY_DC:
      return Extended(kScanDel);
    case KEY_BTAB:
      return Extended(kScanShiftTab);
    case KEY_BACKSPACE:
      return "\b";
    case KEY_ENTER:
      return "\r";
    default:
      return std::string();
  }
}

std::string TypedChar(int ch) {
  if (ch == 127) return "\b";  // most terminals send DEL for Backspace
  if (ch >= 0 && ch < 0x80) return std::string(1, static_cast<char>(ch));
  int byte = text::UnicodeToCp437(static_cast<char32_t>(ch));
  return byte < 0 ? std::string() : std::string(1, static_cast<char>(byte));
}

// CSI sequences ending in '~': the first parameter names the key.
int TildeKeyScan(int n) {
  switch (n) {
    case 1:
    case 7:
      return kScanHome;
    case 2:
      return kScanIns;
    case 3:
      return kScanDel;
    case 4:
    case 8:
      return kScanEnd;
    case 5:
      return kScanPgUp;
    case 6:
      return kScanPgDn;
    case 11:
    case 12:
    case 13:
    case 14:
    case 15:
      // 15 gives F1 + 4, which is F5. The numbering skips 16, so F6 starts again from 17 below.
      return kScanF1 + (n - 11);
    case 17:
    case 18:
    case 19:
    case 20:
    case 21:
      return kScanF1 + 5 + (n - 17);
    case 23:
      return kScanF11;
    case 24:
      return kScanF12;
    default:
      return 0;
  }
}

// Final letters shared by CSI and SS3 forms (cursor keys, F1-F4, keypad Enter).
std::string FinalLetterKey(int final) {
  switch (final) {
    case 'A':
      return Extended(kScanUp);
    case 'B':
      return Extended(kScanDown);
    case 'C':
      return Extended(kScanRight);
    case 'D':
      return Extended(kScanLeft);
    case 'E':
      return Extended(kScanCenter);
    case 'H':
      return Extended(kScanHome);
    case 'F':
      return Extended(kScanEnd);
    case 'P':
    case 'Q':
    case 'R':
    case 'S':
      return Extended(kScanF1 + (final - 'P'));
    case 'Z':
      return Extended(kScanShiftTab);
    case 'M':
      return "\r";
    default:
      return std::string();
  }
}

bool IsChar(const std::vector<TerminalInput>& burst, std::size_t i) {
  return i < burst.size() && !burst[i].isKeyCode;
}

// Decodes the escape sequence at burst[i] (an Esc); returns its PC codes and
// advances i past it.
std::string EscapeAt(const std::vector<TerminalInput>& burst, std::size_t& i) {
  ++i;
  // Esc at the end, or before a recognised key code, stands alone; that key code is left for the
  // caller's loop.
  if (!IsChar(burst, i)) return std::string(1, static_cast<char>(text::kEsc));
  int next = burst[i].value;
  if (next == 'O') {
    ++i;
    // With nothing after it, Esc O can't be a key sequence, so it counts as Alt+O.
    if (!IsChar(burst, i)) return Extended(AltScanCode('O'));
    return FinalLetterKey(burst[i++].value);
  }
  if (next == '[') {
    ++i;
    int firstParam = -1;
    bool inFirst = true;
    while (IsChar(burst, i)) {
      int c = burst[i++].value;
      if (c >= '0' && c <= '9' && inFirst) {
        firstParam = (firstParam < 0 ? 0 : firstParam * 10) + (c - '0');
        // The cap stops a long run of digits from overflowing int, and 1000 still names no key.
        if (firstParam > 1000) firstParam = 1000;
      } else if (c >= 0x20 && c <= 0x3F) {
        // Later parameters are skipped, so 1;5A yields plain Up and its modifier is lost.
        inFirst = false;
      } else if (c >= 0x40 && c <= 0x7E) {
        if (c == '~') {
          int scan = TildeKeyScan(firstParam);
          return scan ? Extended(scan) : std::string();
        }
        return FinalLetterKey(c);
      } else {
        return std::string();  // not a sequence after all
      }
    }
    return std::string();  // cut off: nothing a key would send
  }
  if (next == text::kEsc)
    return std::string(1, static_cast<char>(text::kEsc));  // the next Esc starts anew
  // Esc x becomes scan code 45. Without an Alt code the character isn't consumed, so it follows
  // the Esc as ordinary input.
  int scan = AltScanCode(next);
  if (scan) {
    ++i;
    return Extended(scan);
  }
  return std::string(1, static_cast<char>(text::kEsc));
}

}  // namespace

int AltScanCode(int ch) {
  static constexpr char kRows[] = "qwertyuiop";    // 16-25
  static constexpr char kHomeRow[] = "asdfghjkl";  // 30-38
  static constexpr char kBottom[] = "zxcvbnm";     // 44-50
  if (ch >= 'A' && ch <= 'Z') ch += 'a' - 'A';
  // Zero must be refused here because strchr would match it to the string's terminator.
  if (ch <= 0 || ch > 0x7F) return 0;
  if (const char* p = std::strchr(kRows, ch)) return 16 + static_cast<int>(p - kRows);
  if (const char* p = std::strchr(kHomeRow, ch)) return 30 + static_cast<int>(p - kHomeRow);
  if (const char* p = std::strchr(kBottom, ch)) return 44 + static_cast<int>(p - kBottom);
  if (ch >= '1' && ch <= '9') return 120 + (ch - '1');
  if (ch == '0') return 129;
  if (ch == '-') return 130;
  if (ch == '=') return 131;
  return 0;
}

std::string TranslateTerminalInput(const std::vector<TerminalInput>& burst) {
  std::string codes;
  std::size_t i = 0;
  while (i < burst.size()) {
    const TerminalInput& in = burst[i];
    // Test the flag before the value: curses key codes and Unicode characters overlap as numbers.
    if (in.isKeyCode) {
      codes += CursesKey(in.value);
      ++i;
    } else if (in.value == text::kEsc) {
      codes += EscapeAt(burst, i);
    } else {
      codes += TypedChar(in.value);
      ++i;
    }
  }
  return codes;
}

}  // namespace console
