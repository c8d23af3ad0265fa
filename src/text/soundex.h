// The SoundEx key of a name and the word cuts that the SoundEx search makes:
// the key of the first word, the key of the rest, and the word count that keeps
// a search text to one word. No state.
#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>

#include "text/text.h"

namespace text {

// A set of byte values.
class CharSet {
 public:
  constexpr CharSet() = default;
  constexpr CharSet(std::initializer_list<std::uint8_t> codes) {
    for (std::uint8_t c : codes) in_[c] = true;
  }
  constexpr void AddRange(std::uint8_t first, std::uint8_t last) {
    for (int c = first; c <= last; ++c) in_[static_cast<std::size_t>(c)] = true;
  }
  constexpr bool Contains(std::uint8_t c) const { return in_[c]; }

 private:
  std::array<bool, 256> in_{};
};

namespace detail {
constexpr CharSet MakeSoundexDelimiters() {
  CharSet set{'!', '"', '(', ')', ',', '.', ':', ';', '?', '[', ']', '{', '}'};
  set.AddRange(0, 32);
  return set;
}
}  // namespace detail

// What separates words in a SoundEx search text: codes 0 to 32 and ! " ( ) , .
// : ; ? [ ] { }. Apostrophes and hyphens belong to the word.
inline constexpr CharSet soundexDelimiters = detail::MakeSoundexDelimiters();

// Four characters: the first character of s upper-cased (whatever it is), then
// up to three letter codes 1 to 6, then "0" to fill. "0000" for an empty s.
Text SoundexCode(const Text& s);
// The bytes before the first space (code 32); all of s when it has none.
Text FirstWord(const Text& s);
// The bytes after the first byte of code 32 or less; empty when there is none.
Text AfterFirstWord(const Text& s);
// The number of runs of bytes outside delimiters (8-bit).
std::uint8_t WordCount(const Text& s, const CharSet& delimiters);

}  // namespace text
