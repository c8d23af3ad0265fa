/*
 * Pins down the text helpers with tables of inputs and exact results: case folding, search,
 * padding, trimming, dates, path ends and numbers in a base. The tables lean on the edges of each
 * rule, such as empty text, bytes above 127 and values just past a limit. The last test works
 * differently: it compares two checks on a 64-bit word with a plain loop over the same eight
 * bytes. No state passes from one test to the next.
 */
#include "text/text_utils.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

namespace {

using text::Text;

Text Bytes(std::string s) { return Text(s); }

TEST(UpCaseTextTest, FoldsOnlyAsciiLetters) {
  EXPECT_EQ(text::UpCaseText("john o'brien-smith 3rd"), "JOHN O'BRIEN-SMITH 3RD");
  // The brace and the backquote are the characters just after z and just before a, so they catch a
  // letter range that is one too wide.
  EXPECT_EQ(text::UpCaseText(Bytes("\x81\x94{`z")), Bytes("\x81\x94{`Z"));  // ü ö { ` stay
  EXPECT_EQ(text::UpCaseText(""), "");
}

TEST(ContainsTextTest, MatchesAsciiLettersWithoutRegardToCase) {
  struct Case {
    Text s;
    Text pattern;
    bool found;
  } cases[] = {
      {"John Smith", "smi", true},
      {"John Smith", "JOHN SMITH", true},
      {"John Smith", "ith", true},    // at the very end
      {"John Smith", "ithx", false},  // runs past the end
      {"Seattle", "", true},          // the empty pattern, at position 1
      {"", "", false},                // an empty text holds nothing
      {"", "a", false},
      {"Ann", "Anne", false},                       // longer than the text
      {Bytes("M\x94ller"), Bytes("M\x99"), false},  // ö and Ö are different bytes
      {Bytes("M\x94ller"), Bytes("m\x94L"), true},
      {"ab", "a_", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.s.str() + " / " + c.pattern.str());
    EXPECT_EQ(text::ContainsText(c.s, c.pattern), c.found);
  }
}

TEST(RepeatCharTest, CountsAbove80GiveOneCopy) {
  struct Case {
    int count;
    std::size_t length;
  } cases[] = {{0, 0},   {1, 1},  {79, 79},   {80, 80},  {81, 1},
               {255, 1}, {-3, 1}, {-176, 80}, {-200, 56}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.count);
    // The cast keeps the low eight bits: -3 becomes 253, which is above 80 and so gives one copy,
    // while -176 becomes 80 and -200 becomes 56, which are repeated in full.
    Text t = text::RepeatChar(static_cast<std::uint8_t>(c.count), '-');
    EXPECT_EQ(t, Text(c.length, '-'));
  }
}

TEST(TodayTextTest, MonthDayAndTwoYearDigits) {
  // The year is cut as text, not taken modulo 100: 65535 gives 53 rather than 35, 999 has a third
  // digit but no fourth, and 99 has neither, so the text ends at the slash.
  struct Case {
    int year, month, day;
    const char* expected;
  } cases[] = {
      {1995, 3, 7, "03/07/95"},
      {2000, 1, 1, "01/01/00"},
      {2026, 12, 22, "12/22/26"},
      {2009, 10, 31, "10/31/09"},
      {1000, 9, 30, "09/30/00"},
      {9999, 12, 31, "12/31/99"},
      // Years of other lengths: the decimal's third and fourth digits, if any.
      {999, 1, 2, "01/02/9"},
      {99, 1, 2, "01/02/"},
      {10000, 1, 2, "01/02/00"},
      {65535, 1, 2, "01/02/53"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    EXPECT_EQ(text::TodayText(c.year, c.month, c.day), c.expected);
  }
}

TEST(PadLeftTest, FillsOnTheLeftUpToWidth) {
  EXPECT_EQ(text::PadLeft("42", ' ', 5), "   42");
  EXPECT_EQ(text::PadLeft("abcde", '0', 4), "abcde");
  EXPECT_EQ(text::PadLeft("abcd", '0', 4), "abcd");
  EXPECT_EQ(text::PadLeft("", '*', 3), "***");
  EXPECT_EQ(text::PadLeft("x", '.', 255).size(), 255u);
}

TEST(TrimTextTest, RemovesControlsAndSpacesAtBothEnds) {
  // Controls, NUL included, go with the spaces. The 0xFF case would fail if bytes were compared as
  // signed chars, where 255 turns into -1 and so falls below a space.
  struct Case {
    Text s;
    Text expected;
  } cases[] = {
      {"  Seattle \r\n", "Seattle"},
      {"\t\x01New  York\x1f", "New  York"},  // inner spaces stay
      {"     ", ""},
      {"", ""},
      {Bytes("\xff"
             "a\xff"),
       Bytes("\xff"
             "a\xff")},  // 255 and the upper half stay
      {Bytes(std::string("\0x\0", 3)), "x"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.s.str());
    EXPECT_EQ(text::TrimText(c.s), c.expected);
  }
}

TEST(AddBackslashTest, AppendsUnlessEmptyOrEndingInColonBackslashOrNul) {
  // The "D" case is built with an explicit length of 2, since a plain literal would end at its NUL
  // and test a bare "D" instead.
  struct Case {
    Text s;
    Text expected;
  } cases[] = {
      {"C:\\TRIBBS", "C:\\TRIBBS\\"},
      {"C:\\TRIBBS\\", "C:\\TRIBBS\\"},
      {"C:", "C:"},
      {"", ""},
      {Bytes(std::string("D\0", 2)), Bytes(std::string("D\0", 2))},
      {"/srv/bbs/", "/srv/bbs/\\"},  // only the DOS separator counts
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.s.str());
    EXPECT_EQ(text::AddBackslash(c.s), c.expected);
  }
}

TEST(NumberToBaseTest, AtLeastFourUpperCaseDigits) {
  // Digits run 0 to 9, then A to Z: 614 is 17 * 36 + 2, so H and 2, filled with zeros to four
  // places. Four is only a minimum: 32767 in base 2 keeps all its 15 digits.
  struct Case {
    int value;
    int base;
    const char* expected;
  } cases[] = {
      {0, 36, "0000"},   {1, 36, "0001"},
      {35, 36, "000Z"},  {36, 36, "0010"},
      {614, 36, "00H2"}, {32767, 36, "0PA7"},
      {255, 16, "00FF"}, {10, 10, "0010"},
      {5, 2, "0101"},    {32767, 2, "111111111111111"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    EXPECT_EQ(
        text::NumberToBase(static_cast<std::int16_t>(c.value), static_cast<std::uint8_t>(c.base)),
        c.expected);
  }
}

TEST(NumberToBaseTest, BasesOutsideTwoTo36FollowTheSameDigitRule) {
  // From 10 up a digit is 'A' plus its value less 10, with no stop at Z: 36 gives character 91,
  // "[", and 39 gives character 94, "^". In base 1 dividing leaves 5 at 5, so only the cut ends
  // the number.
  struct Case {
    int value;
    int base;
    std::string expected;
  } cases[] = {
      {5, 1, std::string(36, '0')},  // the value never shrinks: cut at 36 digits
      {0, 1, "0000"},
      {36, 37, "000["},  // digit 36 is the character after "Z"
      {39, 40, "000^"},
      {40, 40, "0010"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    EXPECT_EQ(
        text::NumberToBase(static_cast<std::int16_t>(c.value), static_cast<std::uint8_t>(c.base)),
        c.expected);
  }
  // Base 0 would divide by zero; it is taken as base 2.
  EXPECT_EQ(text::NumberToBase(5, 0), "0101");
}

TEST(UpCaseCp437Test, LettersAndTheAccentedTable) {
  // Unlike UpCaseText, this maps accented letters as well. One with a capital in the code page
  // gets it (0x81 to 0x9A); one without falls back to the bare letter (0x83 to A).
  struct Case {
    int in;
    int out;
  } cases[] = {
      {'a', 'A'},
      {'z', 'Z'},
      {'A', 'A'},
      {'{', '{'},
      {'0', '0'},
      {0x81, 0x9A},
      {0x82, 0x90},
      {0x83, 'A'},
      {0x84, 0x8E},
      {0x85, 'A'},
      {0x86, 0x8F},
      {0x87, 0x80},
      {0x88, 'E'},
      {0x89, 'E'},
      {0x8A, 'E'},
      {0x8B, 'I'},
      {0x8C, 'I'},
      {0x8D, 'I'},
      {0x91, 0x92},
      {0x93, 'O'},
      {0x94, 0x99},
      {0x95, 'O'},
      {0x96, 'U'},
      {0x97, 'U'},
      {0x98, 'Y'},
      {0xA0, 'A'},
      {0xA1, 'I'},
      {0xA2, 'O'},
      {0xA3, 'U'},
      {0xA4, 0xA5},
      {0xA6, 'A'},
      {0xA7, 'O'},
      // Unlisted codes of the range, the capitals, and everything outside.
      {0x80, 0x80},
      {0x8E, 0x8E},
      {0x8F, 0x8F},
      {0x90, 0x90},
      {0x92, 0x92},
      {0x99, 0x99},
      {0x9F, 0x9F},
      {0xA5, 0xA5},
      {0xA8, 0xA8},
      {0xE1, 0xE1},
      {0xFF, 0xFF},
      {0x00, 0x00},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(text::UpCaseCp437(static_cast<std::uint8_t>(c.in)), c.out);
  }
}

}  // namespace

// The word tests against the bytes one by one: each byte value at each of the
// eight places, among neighbours just above the limit, at it, and far above.
TEST(ByteWordTest, BelowAndEqualAgreeWithTheBytesOneByOne) {
  // When every neighbour equals n, none is below it, so the answer hangs on the one byte at place:
  // for n 0x0E, value 0x0D gives true and 0x0E gives false. The largest limit tried is 0x80, so
  // these loops say nothing about a higher one.
  for (int n : {1, 0x0E, 0x1C, 0x80}) {
    for (int c : {0x00, 0x7F, 0x1B, 0xFF}) {
      for (int background : {n, n + 1, 0x7F, 0x80, 0xFF}) {
        for (int place = 0; place < 8; ++place) {
          for (int value = 0; value < 256; ++value) {
            std::uint8_t bytes[8];
            for (std::uint8_t& b : bytes) b = static_cast<std::uint8_t>(background);
            bytes[place] = static_cast<std::uint8_t>(value);
            std::uint64_t word;
            std::memcpy(&word, bytes, 8);
            bool below = false, equal = false;
            for (std::uint8_t b : bytes) {
              below = below || b < n;
              equal = equal || b == c;
            }
            // ASSERT ends the test at the first mismatch; the loops make 163840 passes, and EXPECT
            // could report a failure in each.
            ASSERT_EQ(text::AnyByteBelow(word, static_cast<std::uint8_t>(n)), below)
                << n << " " << background << " " << place << " " << value;
            ASSERT_EQ(text::AnyByteIs(word, static_cast<std::uint8_t>(c)), equal)
                << c << " " << background << " " << place << " " << value;
          }
        }
      }
    }
  }
}
