#include "comm/door_output.h"

#include <charconv>

#include "comm/caller_charset.h"
#include "comm/local_ansi.h"
#include "comm/uart_driver.h"
#include "console/console.h"
#include "door/door.h"
#include "session/status_line.h"

namespace comm {

namespace {

// ANSI colour numbers for PC colour bits 0 to 7, as digits.
constexpr char kPcToAnsi[8] = {'0', '4', '2', '6', '1', '5', '3', '7'};

text::Text Decimal(std::int32_t n) {
  char digits[16];
  char* end = std::to_chars(digits, digits + sizeof digits, n).ptr;
  text::Text number;
  for (const char* c = digits; c != end; ++c) number.push_back(*c);
  return number;
}

std::int16_t CombinedAttribute(std::int16_t foreground, std::int16_t background) {
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(foreground) |
                                   static_cast<std::uint16_t>(background << 4));
}

}  // namespace

void SendText(std::string_view text) {
  std::uint8_t bytes[3];
  for (char c : text) {
    int n = EncodeForCaller(static_cast<std::uint8_t>(c), bytes);
    for (int i = 0; i < n; ++i) PortWriteChar(bytes[i]);
  }
}

void DoorWrite(std::string_view text) {
  LocalAnsiWriteText(text);
  if (door::IsRemote()) SendText(text);
}

void DoorWriteLn(std::string_view text) {
  DoorWrite(text);
  std::uint8_t remembered = console::textAttr;
  DoorSetColor(7, 0);
  LocalAnsiWriteText("\r\n");
  if (door::IsRemote()) SendText("\r\n");
  DoorSetColor(remembered & 0x0F, remembered >> 4);
}

void DoorWriteInt(std::int16_t n) { DoorWrite(Decimal(n)); }

text::Text AnsiColorSequence(std::int16_t attribute) {
  auto attr = static_cast<std::uint8_t>(attribute);
  text::Text sequence("\x1b[0");
  if (attr & 0x80) sequence += ";5";
  if (attr & 0x08) sequence += ";1";
  sequence += ";3";
  sequence += kPcToAnsi[attr & 0x07];
  sequence += ";4";
  sequence += kPcToAnsi[(attr >> 4) & 0x07];
  sequence += 'm';
  return sequence;
}

void LocalSetColor(std::int16_t foreground, std::int16_t background) {
  LocalAnsiWriteText(AnsiColorSequence(CombinedAttribute(foreground, background)));
}

void DoorSetColor(std::int16_t foreground, std::int16_t background) {
  if (!door::Current().session.ansiEnabled) return;
  LocalSetColor(foreground, background);
  if (door::IsRemote()) SendText(AnsiColorSequence(CombinedAttribute(foreground, background)));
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
      SendText(kCallerNormalColour);
    }
    DoorWrite(kAnsiClear);
  } else {
    DoorWrite("\x0c");
  }
  session::DrawStatusLine(false);
}

std::int16_t DoorGetForeground() { return console::textAttr & 0x0F; }

std::int16_t DoorGetBackground() { return console::textAttr >> 4; }

}  // namespace comm
