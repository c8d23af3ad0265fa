// Code page 437, the IBM PC's character set, and Unicode: every one of the 256
// bytes has a glyph (the control range 01h-1Fh and 7Fh included, as the PC's
// text screen shows them). Used by the sysop's view, by messages written outside
// the screen and by the end-to-end tests.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace text {

// The glyph of byte as a Unicode code point. Byte 0 shows as a blank (U+0020);
// FFh is the no-break space U+00A0.
char32_t Cp437ToUnicode(std::uint8_t byte);

// The byte whose glyph is codePoint, or -1 when code page 437 has none. U+0020
// gives 20h (never 00h).
int UnicodeToCp437(char32_t codePoint);

// Appends codePoint to out as UTF-8.
void AppendUtf8(std::string& out, char32_t codePoint);

// Every byte as its glyph, in UTF-8.
std::string Cp437ToUtf8(std::string_view cp437);

// Decodes UTF-8 (with Utf8Decoder) and turns each code point into code page
// 437; a code point without a glyph and each sequence the decoder refuses
// become '?'.
std::string Utf8ToCp437(std::string_view utf8);

}  // namespace text
