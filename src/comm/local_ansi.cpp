#include "comm/local_ansi.h"

#include <array>
#include <cstddef>
#include <cstring>

#include "console/console.h"
#include "door/door.h"
#include "text/control_bytes.h"
#include "text/text_utils.h"

namespace comm {

namespace {

door::LocalAnsiState& State() { return door::Current().localAnsi; }

bool IsDigit(std::uint8_t c) { return c >= '0' && c <= '9'; }

// Coordinates arrive computed in 16 bits; the move takes their low 8 bits, so
// a result of 256 or more wraps first. The console leaves the cursor where it
// is when the position lies outside the window.
void MoveCursor(std::uint16_t column, std::uint16_t row) {
  console::GotoXY(static_cast<std::uint8_t>(column), static_cast<std::uint8_t>(row));
}

std::uint16_t CursorColumn() { return static_cast<std::uint16_t>(console::WhereX()); }
std::uint16_t CursorRow() { return static_cast<std::uint16_t>(console::WhereY()); }

// The parameters of a finished sequence with its final byte, read from the
// front as the final actions consume them.
class Parameters {
 public:
  explicit Parameters(std::string_view body) : body_(body) {}

  // Decimal digits at the front, removed; none give 0. Wraps in 16 bits.
  std::uint16_t TakeNumber() {
    std::uint16_t value = 0;
    while (pos_ < body_.size() && IsDigit(Peek())) {
      value = static_cast<std::uint16_t>(value * 10 + (Peek() - '0'));
      ++pos_;
    }
    return value;
  }
  bool TakeSemicolon() {
    if (pos_ < body_.size() && Peek() == ';') {
      ++pos_;
      return true;
    }
    return false;
  }
  bool NextIsDigit() const { return pos_ < body_.size() && IsDigit(Peek()); }

 private:
  std::uint8_t Peek() const { return static_cast<std::uint8_t>(body_[pos_]); }
  std::string_view body_;
  std::size_t pos_ = 0;
};

void ApplyColourCode(std::uint16_t code) {
  std::uint8_t& attr = console::textAttr;
  if (code == 0) {
    attr = 0x07;
  } else if (code == 1) {
    attr |= 0x08;
  } else if (code == 5) {
    attr |= 0x80;
  } else if (code >= 30 && code <= 37) {
    attr = static_cast<std::uint8_t>((attr & 0xF8) | kAnsiPcColours[code - 30]);
  } else if (code >= 40 && code <= 47) {
    attr = static_cast<std::uint8_t>((attr & 0x8F) | (kAnsiPcColours[code - 40] << 4));
  }
}

void CursorPosition(Parameters& p) {
  std::uint16_t row = p.TakeNumber();
  if (!p.TakeSemicolon()) {
    MoveCursor(1, row);
    return;
  }
  if (!p.NextIsDigit()) return;
  std::uint16_t column = p.TakeNumber();
  MoveCursor(column, row);
}

void RunFinal(std::uint8_t final, Parameters& p) {
  switch (final) {
    case 'H':
    case 'F':
      CursorPosition(p);
      break;
    case 'A':
      MoveCursor(CursorColumn(), static_cast<std::uint16_t>(CursorRow() - p.TakeNumber()));
      break;
    case 'B':
      MoveCursor(CursorColumn(), static_cast<std::uint16_t>(CursorRow() + p.TakeNumber()));
      break;
    case 'C':
      MoveCursor(static_cast<std::uint16_t>(CursorColumn() + p.TakeNumber()), CursorRow());
      break;
    case 'D':
      MoveCursor(static_cast<std::uint16_t>(CursorColumn() - p.TakeNumber()), CursorRow());
      break;
    case 'J':
      if (p.TakeNumber() == 2) console::ClrScr();
      break;
    case 'm':
      do {
        ApplyColourCode(p.TakeNumber());
      } while (p.TakeSemicolon());
      break;
    default:
      break;
  }
}

void Ground(std::uint8_t byte) {
  switch (byte) {
    case text::kEsc:
      State().sequence.push_back(text::kEsc);
      break;
    case text::kNul:
      break;
    case text::kBs:
    case text::kDel:
      if (console::WhereX() > 1) console::ConsoleWrite("\b \b");
      break;
    case text::kTab:
      do {
        console::ConsoleWrite(static_cast<std::uint8_t>(' '));
      } while (console::WhereX() % 8 != 1);
      break;
    case text::kFf:
      console::ClrScr();
      break;
    default:
      console::ConsoleWrite(byte);
      break;
  }
}

void Escape(std::uint8_t byte) {
  if (byte == '[') {
    State().sequence.push_back(byte);
    return;
  }
  console::ConsoleWrite(text::kEsc);
  if (byte == text::kEsc) return;  // the new ESC may still start a sequence
  console::ConsoleWrite(byte);
  State().sequence.clear();
}

void Bracket(std::uint8_t byte) {
  if (IsDigit(byte)) {
    State().sequence.push_back(byte);
    return;
  }
  State().sequence.clear();
  switch (byte) {
    case 's':
      State().savedCursorY = static_cast<std::uint8_t>(console::WhereY());
      State().savedCursorX = static_cast<std::uint8_t>(console::WhereX());
      break;
    case 'u':
      MoveCursor(State().savedCursorX, State().savedCursorY);
      break;
    case 'K':
      console::ClrEol();
      break;
    case 'H':
    case 'F':
      MoveCursor(1, 1);
      break;
    case 'A':
      MoveCursor(CursorColumn(), static_cast<std::uint16_t>(CursorRow() - 1));
      break;
    case 'B':
      MoveCursor(CursorColumn(), static_cast<std::uint16_t>(CursorRow() + 1));
      break;
    case 'C':
      MoveCursor(static_cast<std::uint16_t>(CursorColumn() + 1), CursorRow());
      break;
    case 'D':
      MoveCursor(static_cast<std::uint16_t>(CursorColumn() - 1), CursorRow());
      break;
    default:
      break;
  }
}

void InParameters(std::uint8_t byte) {
  if (IsDigit(byte) || byte == ';') {
    State().sequence.push_back(byte);  // past 255 characters the byte is lost
    return;
  }
  // ESC [ off the front, the final byte on the end, as the sequence's text is
  // kept; the final byte lands after a parameter list cut at 255.
  text::Text body = State().sequence.substr(2);
  body.push_back(byte);
  State().sequence.clear();
  Parameters parameters(body.view());
  RunFinal(body.back(), parameters);
}

// The bytes the ground state acts on itself; every other byte is a character.
constexpr std::array<bool, 256> kGroundControls = [] {
  std::array<bool, 256> table{};
  for (std::uint8_t c : {text::kEsc, text::kNul, text::kBs, text::kDel, text::kTab, text::kFf})
    table[c] = true;
  return table;
}();

}  // namespace

AnsiState LocalAnsiState() {
  switch (State().sequence.size()) {
    case 0:
      return AnsiState::kGround;
    case 1:
      return AnsiState::kEscape;
    case 2:
      return AnsiState::kBracket;
    default:
      return AnsiState::kParameters;
  }
}

void LocalAnsiWrite(std::uint8_t byte) {
  switch (LocalAnsiState()) {
    case AnsiState::kGround:
      Ground(byte);
      break;
    case AnsiState::kEscape:
      Escape(byte);
      break;
    case AnsiState::kBracket:
      Bracket(byte);
      break;
    case AnsiState::kParameters:
      InParameters(byte);
      break;
  }
}

void LocalAnsiWriteText(std::string_view bytes) {
  const text::Text& sequence = State().sequence;
  const auto* in = reinterpret_cast<const std::uint8_t*>(bytes.data());
  std::size_t i = 0;
  while (i < bytes.size()) {
    if (!sequence.empty()) {
      LocalAnsiWrite(in[i++]);
      continue;
    }
    // In the ground state a run of plain bytes goes to the console in one call.
    std::size_t end = i;
    // Eight bytes at a time while none of them can be a control (all six are
    // below 1Ch or DEL).
    for (std::uint64_t word; end + 8 <= bytes.size(); end += 8) {
      std::memcpy(&word, in + end, 8);
      if (text::AnyByteBelow(word, 0x1C) || text::AnyByteIs(word, text::kDel)) break;
    }
    while (end < bytes.size() && !kGroundControls[in[end]]) ++end;
    if (end > i) {
      console::ConsoleWrite(bytes.substr(i, end - i));
      i = end;
    } else {
      LocalAnsiWrite(static_cast<std::uint8_t>(bytes[i++]));
    }
  }
}

void LocalAnsiWriteColour(std::string_view sequence, std::uint8_t attribute) {
  if (!State().sequence.empty()) {
    LocalAnsiWriteText(sequence);
    return;
  }
  // ESC [0 sets 07h, then blink, bright, foreground and background go in
  // turn: the attribute itself, with nothing drawn and the ground state again.
  console::textAttr = attribute;
}

}  // namespace comm
