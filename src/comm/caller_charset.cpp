#include "comm/caller_charset.h"

#include <cstdlib>
#include <string>
#include <string_view>

#include "comm/uart_driver.h"
#include "host/diagnostics.h"
#include "text/cp437.h"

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

// A UTF-8 character under way: its code point so far, the continuation
// bytes still to come, and the smallest code point its length may carry
// (below it the sequence is overlong).
struct Decoder {
  char32_t codePoint = 0;
  int left = 0;
  char32_t least = 0;
};

struct CharsetState {
  Charset charset = Charset::kCp437;
  Decoder decoder;
  bool keyHeld = false;
  std::uint8_t heldKey = 0;
};

CharsetState& State() {
  static CharsetState state;
  return state;
}

// A complete character as the door's byte: code page 437 above 7Fh only, so a
// character from the caller never turns into a control byte or plain ASCII.
std::uint8_t ToDoorByte(char32_t codePoint, char32_t least) {
  bool valid =
      codePoint >= least && codePoint <= 0x10FFFF && !(codePoint >= 0xD800 && codePoint <= 0xDFFF);
  if (!valid) return kUnknown;
  int byte = text::UnicodeToCp437(codePoint);
  return byte >= 0x80 ? static_cast<std::uint8_t>(byte) : kUnknown;
}

// Starts a character with lead byte: false when it is a key on its own.
bool StartCharacter(Decoder& d, std::uint8_t lead, std::uint8_t& key) {
  struct Lead {
    std::uint8_t from, to;
    std::uint8_t valueMask;
    int continuations;
    char32_t least;
  };
  // C0h and C1h start only overlong forms; they are taken whole and refused.
  constexpr Lead kLeads[] = {
      {0xC0, 0xDF, 0x1F, 1, 0x80},
      {0xE0, 0xEF, 0x0F, 2, 0x800},
      {0xF0, 0xF4, 0x07, 3, 0x10000},
  };
  for (const Lead& l : kLeads) {
    if (lead >= l.from && lead <= l.to) {
      d = Decoder{static_cast<char32_t>(lead & l.valueMask), l.continuations, l.least};
      return true;
    }
  }
  key = lead < 0x80 ? lead : kUnknown;  // a stray continuation or F5h-FFh
  return false;
}

}  // namespace

CharsetSetting CallerCharsetSetting() {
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

Charset CallerCharset() { return State().charset; }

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
  CharsetState& s = State();
  if (s.charset == Charset::kCp437) {
    key = byte;
    return true;
  }
  Decoder& d = s.decoder;
  bool continuation = (byte & 0xC0) == 0x80;
  if (d.left > 0) {
    if (continuation) {
      d.codePoint = (d.codePoint << 6) | (byte & 0x3F);
      if (--d.left > 0) return false;
      key = ToDoorByte(d.codePoint, d.least);
      return true;
    }
    // Broken off: the character is unknown, and byte starts afresh.
    d.left = 0;
    key = kUnknown;
    std::uint8_t next = 0;
    if (!StartCharacter(d, byte, next)) {
      s.keyHeld = true;
      s.heldKey = next;
    }
    return true;
  }
  return !StartCharacter(d, byte, key);
}

bool CallerCharReady() { return State().keyHeld || PortCharReady(); }

bool ReadCallerChar(std::uint8_t& key) {
  CharsetState& s = State();
  if (s.keyHeld) {
    s.keyHeld = false;
    key = s.heldKey;
    return true;
  }
  return DecodeFromCaller(PortReadChar(), key);
}

void ResetCallerCharsetForTest() { State() = CharsetState{}; }

}  // namespace comm
