// The text helpers a caller's search text and the user file's fields reach:
// SoundexCode, the word cuts, WordCount and ContainsText, each checked against
// a plain model of what it must give.
#include <cstddef>
#include <cstdint>

#include "fuzz_support.h"
#include "text/soundex.h"
#include "text/text.h"
#include "text/text_utils.h"

namespace {

using text::Text;

std::uint8_t FoldAz(std::uint8_t c) {
  return c >= 'a' && c <= 'z' ? static_cast<std::uint8_t>(c - 32) : c;
}

bool ModelContains(const Text& s, const Text& pattern) {
  if (s.empty()) return false;
  for (std::size_t i = 0; i < s.size(); ++i) {
    // The piece at i is shorter than the pattern when the text ends first.
    if (s.size() - i < pattern.size()) return false;
    bool same = true;
    for (std::size_t j = 0; j < pattern.size() && same; ++j)
      same = FoldAz(s[i + j]) == FoldAz(pattern[j]);
    if (same) return true;
  }
  return false;
}

int ModelWordCount(const Text& s, const text::CharSet& delimiters) {
  int count = 0;
  bool inWord = false;
  for (std::size_t i = 0; i < s.size(); ++i) {
    bool delimiter = delimiters.Contains(s[i]);
    if (!delimiter && !inWord) ++count;
    inWord = !delimiter;
  }
  return count;
}

void CheckSoundex(const Text& s) {
  Text key = text::SoundexCode(s);
  fuzz::Check(key.size() == 4, "SoundexCode is four characters");
  if (s.empty()) {
    fuzz::Check(key == Text("0000"), "SoundexCode of an empty text is 0000");
    return;
  }
  fuzz::Check(key[0] == text::UpCaseCp437(s[0]),
              "SoundexCode starts with the first character upper-cased");
  bool filling = false;
  for (std::size_t i = 1; i < 4; ++i) {
    fuzz::Check(key[i] >= '0' && key[i] <= '6', "SoundexCode digits are 0 to 6");
    if (filling) fuzz::Check(key[i] == '0', "SoundexCode fills with 0 after the last code");
    filling = key[i] == '0';
  }
}

void CheckWordCuts(const Text& s) {
  Text first = text::FirstWord(s);
  std::size_t space = s.view().find(' ');
  fuzz::Check(first.view() == s.view().substr(0, space),
              "FirstWord is the text before the first space");
  Text rest = text::AfterFirstWord(s);
  std::size_t cut = 0;
  while (cut < s.size() && s[cut] > 32) ++cut;
  Text expected = cut < s.size() ? s.substr(cut + 1) : Text();
  fuzz::Check(rest == expected,
              "AfterFirstWord is the text after the first byte of code 32 or less");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  // First byte: where the input splits into a text and a pattern.
  std::size_t split = 1 + (size > 1 ? data[0] % size : 0);
  if (split > size) split = size;
  Text s(fuzz::AsView(data + 1, split - 1));
  Text pattern(fuzz::AsView(data + split, size - split));

  CheckSoundex(s);
  CheckSoundex(pattern);
  CheckWordCuts(s);

  fuzz::Check(
      text::WordCount(s, text::soundexDelimiters) == ModelWordCount(s, text::soundexDelimiters),
      "WordCount counts the runs outside the SoundEx delimiters");
  // A delimiter set taken from the pattern's bytes reaches every byte value.
  text::CharSet fromPattern;
  for (std::size_t i = 0; i < pattern.size(); ++i) fromPattern.AddRange(pattern[i], pattern[i]);
  fuzz::Check(text::WordCount(s, fromPattern) == ModelWordCount(s, fromPattern),
              "WordCount counts the runs outside any delimiter set");

  fuzz::Check(text::ContainsText(s, pattern) == ModelContains(s, pattern),
              "ContainsText matches the model");
  fuzz::Check(text::ContainsText(s, s) == !s.empty(), "a text contains itself");
  Text upper = text::UpCaseText(s);
  for (std::size_t i = 0; i < s.size(); ++i) {
    fuzz::Check(upper[i] == FoldAz(s[i]), "UpCaseText folds a to z only");
  }
  return 0;
}
