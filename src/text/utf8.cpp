#include "text/utf8.h"

namespace text {

bool Utf8Decoder::Start(std::uint8_t lead, char32_t& codePoint) {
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
      codePoint_ = static_cast<char32_t>(lead & l.valueMask);
      left_ = l.continuations;
      least_ = l.least;
      return false;
    }
  }
  codePoint = lead < 0x80 ? lead : kRefused;  // a stray continuation or F5h-FFh
  return true;
}

int Utf8Decoder::Take(std::uint8_t byte, char32_t (&out)[2]) {
  if (left_ == 0) return Start(byte, out[0]) ? 1 : 0;
  if ((byte & 0xC0) == 0x80) {
    codePoint_ = (codePoint_ << 6) | (byte & 0x3F);
    if (--left_ > 0) return 0;
    bool valid = codePoint_ >= least_ && codePoint_ <= 0x10FFFF &&
                 !(codePoint_ >= 0xD800 && codePoint_ <= 0xDFFF);
    out[0] = valid ? codePoint_ : kRefused;
    return 1;
  }
  // Broken off: the character is refused, and byte starts afresh.
  left_ = 0;
  out[0] = kRefused;
  return Start(byte, out[1]) ? 2 : 1;
}

bool Utf8Decoder::Finish() {
  bool pending = left_ > 0;
  left_ = 0;
  return pending;
}

}  // namespace text
