/*
 * Checks the code page 437 tables in both directions: single bytes to glyphs and back, then whole
 * strings through UTF-8. Known pairs pin down chosen glyphs, and the loops over bytes 1 to 255
 * show that nothing is lost on the way. The last test covers input that has no byte to become.
 */
#include "text/cp437.h"

#include <gtest/gtest.h>

#include <string>

namespace text {
namespace {

TEST(Cp437Test, KnownGlyphs) {
  struct Case {
    std::uint8_t byte;
    char32_t glyph;
  } cases[] = {
      {0x00, U' '},      {0x01, U'\u263A'}, {0x0A, U'\u25D9'}, {0x1B, U'\u2190'}, {0x1F, U'\u25BC'},
      {0x20, U' '},      {0x41, U'A'},      {0x7E, U'~'},      {0x7F, U'\u2302'}, {0x80, U'\u00C7'},
      {0x9E, U'\u20A7'}, {0xB0, U'\u2591'}, {0xB3, U'\u2502'}, {0xC4, U'\u2500'}, {0xC9, U'\u2554'},
      {0xBB, U'\u2557'}, {0xDB, U'\u2588'}, {0xE1, U'\u00DF'}, {0xFE, U'\u25A0'}, {0xFF, U'\u00A0'},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.byte));
    EXPECT_EQ(Cp437ToUnicode(c.byte), c.glyph);
  }
}

TEST(Cp437Test, EveryByteHasItsOwnGlyphAndComesBack) {
  // Byte 0 is left out because it shows as a space, as 0x20 does, and a space comes back as 0x20.
  // For the rest, coming back as b also proves that no two share a glyph.
  for (int b = 1; b < 256; ++b) {
    SCOPED_TRACE(b);
    char32_t glyph = Cp437ToUnicode(static_cast<std::uint8_t>(b));
    EXPECT_EQ(UnicodeToCp437(glyph), b);
    if (b < 0x20 || b == 0x7F) {
      EXPECT_GE(glyph, 0x80u);  // a visible glyph, not a control
    }
  }
  EXPECT_EQ(UnicodeToCp437(U' '), 0x20);
}

TEST(Cp437Test, Utf8RoundTripOfAllBytes) {
  std::string all;
  for (int b = 1; b < 256; ++b) all.push_back(static_cast<char>(b));
  std::string utf8 = Cp437ToUtf8(all);
  EXPECT_EQ(Utf8ToCp437(utf8), all);
  EXPECT_EQ(Cp437ToUtf8("\xC9\xCD\xBB"), "\u2554\u2550\u2557");
}

TEST(Cp437Test, Utf8WithoutAGlyphOrMalformedBecomesQuestionMarks) {
  struct Case {
    std::string utf8, cp437;
  } cases[] = {
      {"\u4E00x", "?x"},              // no such glyph
      {"\xC3", "?"},                  // cut off
      {"\xC3x", "?x"},                // bad continuation
      {"\xFF\xFE", "??"},             // never UTF-8
      {"\xC0\x80\xC1\x81", "??"},     // overlong NUL and "A"
      {"\xED\xA0\x80", "?"},          // a surrogate
      {"\xE2\x95\xC3\xA9", "?\x82"},  // broken off by a new character
      {"\xF0\x9F\x98\x80", "?"},      // four bytes, no glyph
      {"\u03B2\u00E9", "\xE1\x82"},
  };
  // A broken sequence costs one mark and the byte that broke it is read afresh: in E2 95 C3 A9 the
  // C3 ends the first character, then C3 A9 is é, byte 0x82.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.utf8);
    EXPECT_EQ(Utf8ToCp437(c.utf8), c.cp437);
  }
  EXPECT_EQ(UnicodeToCp437(U'\u4E00'), -1);
}

}  // namespace
}  // namespace text
