#include "text/soundex.h"

#include <array>

#include "text/text_utils.h"

namespace text {
namespace {

// Letter codes by raw byte, small and capital letters alike; 0 means none.
constexpr std::array<char, 256> MakeLetterCodes() {
  std::array<char, 256> codes{};
  constexpr struct {
    const char* letters;
    char code;
  } groups[] = {{"BFPV", '1'}, {"CGJKQSXZ", '2'}, {"DT", '3'}, {"L", '4'}, {"MN", '5'}, {"R", '6'}};
  for (const auto& g : groups) {
    for (const char* p = g.letters; *p != '\0'; ++p) {
      codes[static_cast<unsigned char>(*p)] = g.code;
      codes[static_cast<unsigned char>(*p + 0x20)] = g.code;
    }
  }
  return codes;
}

constexpr std::array<char, 256> kLetterCodes = MakeLetterCodes();

}  // namespace

Text SoundexCode(const Text& s) {
  Text key("0000");
  if (s.empty()) return key;
  key.Set(0, UpCaseCp437(s[0]));
  // last starts as the first character itself, not its code, so a second
  // letter with the first letter's code still counts (Pfister gives P123).
  char last = static_cast<char>(key[0]);
  std::size_t stored = 1;
  for (std::size_t i = 1; i < s.size() && stored < 4; ++i) {
    char code = kLetterCodes[s[i]];
    // Uncoded bytes leave last alone: equal codes around a vowel count once.
    if (code == 0 || code == last) continue;
    key.Set(stored++, static_cast<std::uint8_t>(code));
    last = code;
  }
  return key;
}

Text FirstWord(const Text& s) {
  std::size_t space = s.view().find(' ');
  return space == std::string_view::npos ? s : s.substr(0, space);
}

Text AfterFirstWord(const Text& s) {
  std::size_t i = 0;
  while (i < s.size() && s[i] > ' ') ++i;
  return s.substr(i + 1);
}

std::uint8_t WordCount(const Text& s, const CharSet& delimiters) {
  std::uint8_t count = 0;
  std::size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && delimiters.Contains(s[i])) ++i;
    if (i < s.size()) ++count;
    while (i < s.size() && !delimiters.Contains(s[i])) ++i;
  }
  return count;
}

}  // namespace text
