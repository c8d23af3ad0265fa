/*
 * Checks that Text holds at most 255 bytes, keeps each byte value as it is, and answers a substr
 * past its end with an empty text.
 */
#include "text/text.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using text::Text;

TEST(TextTest, LengtheningKeepsTheFirst255Bytes) {
  std::string longer(300, 'x');
  // Marks the last byte that may stay, which shows that the tail was cut.
  longer[254] = 'e';
  Text t(longer);
  EXPECT_EQ(t.size(), 255u);
  EXPECT_EQ(t.back(), 'e');

  Text grown(std::string(250, 'a'));
  // 250 + 7 is 257, so "g" and "h" are dropped.
  grown += "bcdefgh";
  EXPECT_EQ(grown.size(), 255u);
  EXPECT_EQ(grown.view().substr(250), "bcdef");
  grown.push_back('z');
  EXPECT_EQ(grown.back(), 'f');
  EXPECT_EQ((grown + grown).size(), 255u);
  grown.resize(400, '-');
  EXPECT_EQ(grown.size(), 255u);
}

TEST(TextTest, CarriesEveryByteUnchanged) {
  std::string all;
  for (int c = 0; c < 255; ++c) all.push_back(static_cast<char>(c + 1));
  Text t(all);
  for (int c = 0; c < 255; ++c) EXPECT_EQ(t[c], c + 1);
  Text withNul(std::string_view("a\0b", 3));
  EXPECT_EQ(withNul.size(), 3u);
}

TEST(TextTest, SubstrPastTheEndIsEmpty) {
  Text t("hello");
  EXPECT_EQ(t.substr(1, 3), "ell");
  EXPECT_EQ(t.substr(5), "");
  EXPECT_EQ(t.substr(9), "");
}

}  // namespace
