// The one UTF-8 decoder: it takes bytes one at a time (a caller's keys arrive
// so) and gives whole code points. It refuses what is not a character: an
// overlong form (C0h/C1h leads, E0h and F0h forms a shorter one would carry),
// a surrogate (U+D800-U+DFFF), a code point beyond U+10FFFF, a stray
// continuation byte, a lead byte F5h-FFh, and a character broken off by a byte
// that does not continue it. Each refused sequence is one kRefused; the byte
// that broke a character off is taken afresh.
#pragma once

#include <cstdint>

namespace text {

class Utf8Decoder {
 public:
  // Stands for a sequence the decoder refused; its users show it as "?".
  static constexpr char32_t kRefused = 0xFFFFFFFF;

  // Takes one byte and returns how many code points it completed into out: 0
  // while a character is under way, 1 as a rule, 2 when byte broke a
  // character off (out[0] is kRefused) and is itself complete.
  int Take(std::uint8_t byte, char32_t (&out)[2]);

  // True while a character is under way.
  bool Pending() const { return left_ > 0; }

  // Drops a character under way (the input ended); true when there was one,
  // which counts as refused.
  bool Finish();

 private:
  // Starts a character with lead: true when it is complete on its own (ASCII
  // or refused), with its code point in codePoint.
  bool Start(std::uint8_t lead, char32_t& codePoint);

  char32_t codePoint_ = 0;
  int left_ = 0;        // continuation bytes still to come
  char32_t least_ = 0;  // the smallest code point of this length
};

}  // namespace text
