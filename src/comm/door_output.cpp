/*
 * Builds ANSI sequences for colours, cursor moves and clears, and passes them with plain text to
 * the local interpreter first and then, for a remote caller, through SendText to the serial port.
 * The current colour is kept only in console::textAttr, which the local side updates as it handles
 * each sequence. DoorWriteLn and the two getters read it back from there, so a sequence sent to
 * the caller alone doesn't change what they see.
 */
#include "comm/door_output.h"

#include <array>
#include <charconv>

#include "comm/caller_charset.h"
#include "comm/local_ansi.h"
#include "comm/uart_driver.h"
#include "console/console.h"
#include "door/door.h"
#include "session/status_line.h"

namespace comm {

namespace {

// The SGR sequence of one attribute: ESC [0, ;5 for blink, ;1 for bright, ;3x
// foreground, ;4x background, m; 10 to 14 bytes.
struct ColourSequence {
  // Exactly the longest case: 3 bytes of ESC [0, 2 for blink, 2 for bright and 7 for the colours
  // and m. Add has no bounds check of its own.
  char bytes[14] = {};
  std::uint8_t length = 0;

  constexpr void Add(char c) { bytes[length++] = c; }
  constexpr std::string_view View() const { return {bytes, length}; }
};

// The ANSI colour number of PC colour bits 0 to 7, as a digit.
constexpr char AnsiDigit(int pcColour) { return static_cast<char>('0' + kAnsiPcColours[pcColour]); }

// The leading 0 resets bright and blink, which no later code here turns off, so a sequence never
// depends on the colour before it. Attribute 1Eh gives ESC [0;1;33;44m: bit 3 adds ;1, PC colour 6
// maps to 3 and PC colour 1 to 4.
constexpr ColourSequence FormatColour(std::uint8_t attr) {
  ColourSequence sequence;
  for (char c : {'\x1b', '[', '0'}) sequence.Add(c);
  if (attr & 0x80) {
    sequence.Add(';');
    sequence.Add('5');
  }
  if (attr & 0x08) {
    sequence.Add(';');
    sequence.Add('1');
  }
  for (char c : {';', '3', AnsiDigit(attr & 0x07), ';', '4', AnsiDigit((attr >> 4) & 0x07), 'm'})
    sequence.Add(c);
  return sequence;
}

// Every attribute's sequence, formatted once when the program is built: a
// colour change sends the same bytes to the caller and the local screen.
constexpr auto kColourSequences = [] {
  std::array<ColourSequence, 256> table{};
  // The counter is an int because an 8-bit one would wrap from 255 to 0 and never end the loop.
  for (int attr = 0; attr < 256; ++attr)
    table[attr] = FormatColour(static_cast<std::uint8_t>(attr));
  return table;
}();

// The cast keeps the low 8 bits, so even a negative attribute stays inside the table. The view
// points into static storage and never dangles.
std::string_view ColourSequenceOf(std::int16_t attribute) {
  return kColourSequences[static_cast<std::uint8_t>(attribute)].View();
}

text::Text Decimal(std::int32_t n) {
  // The longest value, -2147483648, takes 11 characters, so the conversion can't run out of room.
  char digits[16];
  char* end = std::to_chars(digits, digits + sizeof digits, n).ptr;
  text::Text number;
  for (const char* c = digits; c != end; ++c) number.push_back(*c);
  return number;
}

// Foreground 14 on background 1 gives 1Eh. Foreground isn't masked, so a value above 15 would
// reach into the background bits.
std::int16_t CombinedAttribute(std::int16_t foreground, std::int16_t background) {
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(foreground) |
                                   static_cast<std::uint16_t>(background << 4));
}

}  // namespace

void SendText(std::string_view text) {
  if (CallerTakesBytesUnchanged()) {
    PortWrite({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
    return;
  }
  // Encoded a run at a time; each character takes at most three bytes.
  std::uint8_t bytes[256];
  std::size_t n = 0;
  for (char c : text) {
    std::uint8_t encoded[3];
    int length = EncodeForCaller(static_cast<std::uint8_t>(c), encoded);
    // Flushes once fewer than three bytes are free, whatever this character's length, so an
    // encoded character is never split between two writes.
    if (n + 3 > sizeof bytes) {
      PortWrite({bytes, n});
      n = 0;
    }
    for (int i = 0; i < length; ++i) bytes[n++] = encoded[i];
  }
  PortWrite({bytes, n});
}

void DoorWrite(std::string_view text) {
  LocalAnsiWriteText(text);
  if (door::IsRemote()) SendText(text);
}

void DoorWriteLn(std::string_view text) {
  DoorWrite(text);
  // Read after the text is written, so a colour set by sequences inside the text is the one
  // restored.
  std::uint8_t remembered = console::textAttr;
  DoorSetColor(7, 0);
  LocalAnsiWriteText("\r\n");
  if (door::IsRemote()) SendText("\r\n");
  DoorSetColor(remembered & 0x0F, remembered >> 4);
}

void DoorWriteInt(std::int16_t n) { DoorWrite(Decimal(n)); }

text::Text AnsiColorSequence(std::int16_t attribute) {
  return text::Text(ColourSequenceOf(attribute));
}

void LocalSetColor(std::int16_t foreground, std::int16_t background) {
  std::int16_t attribute = CombinedAttribute(foreground, background);
  LocalAnsiWriteColour(ColourSequenceOf(attribute), static_cast<std::uint8_t>(attribute));
}

void DoorSetColor(std::int16_t foreground, std::int16_t background) {
  if (!door::Current().session.ansiEnabled) return;
  std::int16_t attribute = CombinedAttribute(foreground, background);
  std::string_view sequence = ColourSequenceOf(attribute);
  LocalAnsiWriteColour(sequence, static_cast<std::uint8_t>(attribute));
  if (door::IsRemote()) SendText(sequence);
}

void DoorGotoXY(std::int16_t x, std::int16_t y) {
  if (!door::Current().session.ansiEnabled) return;
  text::Text sequence("\x1b[");
  sequence += Decimal(y);
  sequence += ';';
  sequence += Decimal(x);
  sequence += 'H';
  DoorWrite(sequence);
}

void DoorClearScreen() {
  if (door::Current().session.ansiEnabled) {
    if (door::IsRemote() && !door::Current().port.callerCleared) {
      door::Current().port.callerCleared = true;
      // Goes to the line only, leaving the local textAttr as it was.
      SendText(kCallerNormalColour);
    }
    DoorWrite(kAnsiClear);
  } else {
    // In its ground state the local interpreter clears the console on a form feed.
    DoorWrite("\x0c");
  }
  session::DrawStatusLine(false);
}

std::int16_t DoorGetForeground() { return console::textAttr & 0x0F; }

std::int16_t DoorGetBackground() { return console::textAttr >> 4; }

}  // namespace comm
