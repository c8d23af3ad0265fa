#include "comm/caller_charset.h"

#include <cstdlib>
#include <string>
#include <string_view>

#include "comm/uart_driver.h"
#include "host/diagnostics.h"
#include "text/cp437.h"
#include "text/utf8.h"

namespace comm {
namespace {

constexpr std::uint8_t kUnknown = '?';

struct CharsetName {
  std::string_view name;
  CharsetSetting setting;
};
constexpr CharsetName kCharsetNames[] = {
    {"cp437", CharsetSetting::kCp437},
    {"utf-8", CharsetSetting::kUtf8},
    {"utf8", CharsetSetting::kUtf8},
    {"auto", CharsetSetting::kAuto},
};

door::CallerTerminalState& State() { return door::Current().terminal; }

// A decoded character as the door's byte: ASCII from its single byte, else
// code page 437 above 7Fh only, so a character from the caller never turns
// into a control byte or plain ASCII.
std::uint8_t ToDoorByte(char32_t codePoint) {
  if (codePoint < 0x80) return static_cast<std::uint8_t>(codePoint);
  if (codePoint == text::Utf8Decoder::kRefused) return kUnknown;
  int byte = text::UnicodeToCp437(codePoint);
  return byte >= 0x80 ? static_cast<std::uint8_t>(byte) : kUnknown;
}

}  // namespace

CharsetSetting CallerCharsetSetting() {
  // A drop file that names the character set (BBSDEV.DRP) is the board's word
  // on what it reads from the door.
  switch (door::Current().session.dropCharset) {
    case door::DropCharset::kCp437:
      return CharsetSetting::kCp437;
    case door::DropCharset::kUtf8:
      return CharsetSetting::kUtf8;
    case door::DropCharset::kNotStated:
      break;
  }
  const char* value = std::getenv("GANVIX_CALLER_CHARSET");
  if (value == nullptr || *value == '\0') return CharsetSetting::kAuto;
  std::string lower(value);
  for (char& c : lower) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  for (const CharsetName& entry : kCharsetNames) {
    if (lower == entry.name) return entry.setting;
  }
  host::Diagnostic("GANVIX_CALLER_CHARSET=" + std::string(value) +
                   " is not cp437, utf-8 or auto; the terminal is asked");
  return CharsetSetting::kAuto;
}

void SetCallerCharset(Charset charset) { State().charset = charset; }

int EncodeForCaller(std::uint8_t byte, std::uint8_t (&out)[3]) {
  if (byte < 0x80 || State().charset == Charset::kCp437) {
    out[0] = byte;
    return 1;
  }
  std::string utf8;
  text::AppendUtf8(utf8, text::Cp437ToUnicode(byte));
  int n = 0;
  for (char c : utf8) out[n++] = static_cast<std::uint8_t>(c);
  return n;
}

bool DecodeFromCaller(std::uint8_t byte, std::uint8_t& key) {
  door::CallerTerminalState& s = State();
  if (s.charset == Charset::kCp437) {
    key = byte;
    return true;
  }
  char32_t points[2];
  int n = s.decoder.Take(byte, points);
  if (n == 0) return false;
  key = ToDoorByte(points[0]);
  if (n == 2) {
    // The byte that broke a character off waits as the next key.
    s.keyHeld = true;
    s.heldKey = ToDoorByte(points[1]);
  }
  return true;
}

bool CallerCharReady() { return State().keyHeld || PortCharReady(); }

bool ReadCallerChar(std::uint8_t& key) {
  door::CallerTerminalState& s = State();
  if (s.keyHeld) {
    s.keyHeld = false;
    key = s.heldKey;
    return true;
  }
  return DecodeFromCaller(PortReadChar(), key);
}

}  // namespace comm
