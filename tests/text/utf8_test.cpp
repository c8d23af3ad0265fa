/*
 * Feeds the decoder one byte at a time and compares the code points and refusals that come out.
 * Decode drives the table of whole strings; the last test calls Take, Pending and Finish by hand
 * to watch the state between bytes.
 */
#include "text/utf8.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace text {
namespace {

constexpr char32_t R = Utf8Decoder::kRefused;

// Feeds bytes one by one and collects what comes out; a character still under
// way at the end is refused.
std::vector<char32_t> Decode(const std::string& bytes) {
  Utf8Decoder decoder;
  std::vector<char32_t> points;
  // One byte can yield two results: in E2 95 x, the x first refuses the unfinished character and
  // then stands for itself.
  char32_t out[2];
  for (char c : bytes) {
    int n = decoder.Take(static_cast<std::uint8_t>(c), out);
    points.insert(points.end(), out, out + n);
  }
  if (decoder.Finish()) points.push_back(R);
  return points;
}

TEST(Utf8DecoderTest, ValidFormsDecodeAndTheRestIsRefusedOnce) {
  // An overlong or out-of-range sequence gives one refusal however many bytes it has, so F0 80 80
  // 80 counts once, while stray bytes such as 80 BF are refused one each.
  struct Case {
    const char* name;
    std::string bytes;
    std::vector<char32_t> points;
  } cases[] = {
      {"ASCII and controls", "A\r\x1b", {U'A', U'\r', U'\x1b'}},
      {"shortest of each length", "\xc2\x80\xe0\xa0\x80\xf0\x90\x80\x80", {0x80, 0x800, 0x10000}},
      {"longest of each length", "\xdf\xbf\xef\xbf\xbf\xf4\x8f\xbf\xbf", {0x7FF, 0xFFFF, 0x10FFFF}},
      {"overlong NUL and A", "\xc0\x80\xc1\x81", {R, R}},
      {"overlong three and four bytes", "\xe0\x80\x8d\xf0\x80\x80\x80", {R, R}},
      {"surrogates", "\xed\xa0\x80\xed\xbf\xbf", {R, R}},
      {"beyond U+10FFFF", "\xf4\x90\x80\x80", {R}},
      {"stray continuations and bad leads", "\x80\xbf\xf5\xff", {R, R, R, R}},
      {"truncated at the end", "A\xe2\x95", {U'A', R}},
      {"broken off by ASCII", "\xe2\x95x", {R, U'x'}},
      {"broken off by a new character", "\xc3\xc3\xa9", {R, 0xE9}},
      {"broken off by a bad lead", "\xc3\xff", {R, R}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Decode(c.bytes), c.points);
  }
}

TEST(Utf8DecoderTest, PendingWhileACharacterIsUnderWay) {
  Utf8Decoder decoder;
  char32_t out[2];
  EXPECT_EQ(decoder.Take(0xE2, out), 0);
  EXPECT_TRUE(decoder.Pending());
  EXPECT_EQ(decoder.Take(0x95, out), 0);
  // The payload bits 2, 0x15 and 0x10 join as 0x2000 + 0x540 + 0x10 = 0x2550.
  ASSERT_EQ(decoder.Take(0x90, out), 1);
  EXPECT_EQ(out[0], U'\u2550');
  EXPECT_FALSE(decoder.Pending());
  EXPECT_FALSE(decoder.Finish());
}

}  // namespace
}  // namespace text
