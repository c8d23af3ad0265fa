#include "text/soundex.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using text::Text;

TEST(SoundexCodeTest, WorkedNames) {
  struct Case {
    Text name;
    const char* key;
  } cases[] = {
      {"", "0000"},
      {"A", "A000"},
      {"Lee", "L000"},
      {"Robert", "R163"},
      {"Rupert", "R163"},
      {"Smith", "S530"},
      {"Smyth", "S530"},
      {"SMITH", "S530"},
      {"smith", "S530"},
      {"Schmidt", "S253"},
      {"Ashcraft", "A261"},
      {"Tymczak", "T520"},
      {"Pfister", "P123"},
      {"Lloyd", "L430"},
      {"O'Brien", "O165"},
      {"MARY", "M600"},
      {"ANN JONES", "A525"},
      {"Jackson", "J250"},
      {"Washington", "W252"},
      {Text("\x82lan"),
       "\x90"
       "450"},  // é is upper-cased through the code page table
      {Text("B\x82"
            "b"),
       "B100"},          // later accented letters have no code
      {"1abc", "1200"},  // any first character is kept, and last is that character: b is skipped
      {" Smith", " 253"},
      {"Bbbbbbbbbb", "B100"},
      {"Abcdefghijklmnop", "A123"},  // at most three digits
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name.str());
    EXPECT_EQ(text::SoundexCode(c.name), c.key);
  }
}

TEST(WordCutTest, FirstWordAndTheRest) {
  struct Case {
    Text name;
    Text first;
    Text rest;
  } cases[] = {
      {"JOHN SMITH", "JOHN", "SMITH"},
      {"MARY ANN JONES", "MARY", "ANN JONES"},
      {"Schmidt", "Schmidt", ""},
      {" Smith John", "", "Smith John"},                // a leading space: empty first word
      {"Anne\tMarie Lee", "Anne\tMarie", "Marie Lee"},  // a tab ends only the rest's word
      {"JOHN  SMITH", "JOHN", " SMITH"},
      {"", "", ""},
      {Text("\x99ster Berg"), Text("\x99ster"), "Berg"},  // bytes above 127 are letters
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name.str());
    EXPECT_EQ(text::FirstWord(c.name), c.first);
    EXPECT_EQ(text::AfterFirstWord(c.name), c.rest);
  }
  EXPECT_EQ(text::SoundexCode(text::AfterFirstWord("Schmidt")), "0000");
  EXPECT_EQ(text::SoundexCode(text::FirstWord(" Smith John")), "0000");
}

TEST(WordCountTest, CountsRunsBetweenSoundexDelimiters) {
  struct Case {
    Text s;
    int words;
  } cases[] = {
      {"", 0},
      {"   ", 0},
      {".,;:?!", 0},
      {"Smith", 1},
      {"  Smith  ", 1},
      {"O'Brien", 1},  // the apostrophe belongs to the word
      {"Smith-Jones", 1},
      {"Smith Jones", 2},
      {"(Smith)", 1},
      {"Smith,Jones", 2},
      {"a\tb\rc", 3},
      {"[x]{y}\"z\"", 3},
      {"a*b#c", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.s.str());
    EXPECT_EQ(text::WordCount(c.s, text::soundexDelimiters), c.words);
  }
}

TEST(WordCountTest, DelimiterSetIsExactlyControlsSpaceAndThePunctuationList) {
  const std::string punctuation = "!\"(),.:;?[]{}";
  for (int c = 0; c < 256; ++c) {
    SCOPED_TRACE(c);
    bool expected = c <= 32 || punctuation.find(static_cast<char>(c)) != std::string::npos;
    EXPECT_EQ(text::soundexDelimiters.Contains(static_cast<std::uint8_t>(c)), expected);
  }
}

}  // namespace
