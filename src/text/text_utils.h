// Small pure functions on Texts that the viewer lays out its screens and
// matches records with: upper-casing, a case-insensitive substring test, runs
// of one character, padding, trimming, directory names, the user file's date
// form, days since 1970 and base-36 numbers; and tests of eight bytes at once
// for the screen's scans. No state; every result is a new Text.
#pragma once

#include <cstdint>

#include "text/text.h"

namespace text {

// Each byte a to z becomes A to Z; every other byte stays.
Text UpCaseText(const Text& s);
// Whether pattern occurs in s, a to z matched without regard to case. An empty
// s contains nothing, not even the empty pattern.
bool ContainsText(const Text& s, const Text& pattern);
// count copies of c for counts up to 80; a single c for a larger count. The
// count is 8-bit on purpose: a negative difference arrives as 256 minus its size.
Text RepeatChar(std::uint8_t count, char c);
// A date as MM/DD/YY, the form of the user file's last-call field; the year's
// third and fourth digits (1995 gives 95, 2000 gives 00). The door passes the
// DOS date (userfile::TodayText reads it from the clock).
Text TodayText(int year, int month, int day);
// Days from 1 January 1970 to a date of the proleptic Gregorian calendar
// (month 1 to 12); negative before 1970.
std::int64_t DaysFromCivil(std::int64_t year, int month, int day);
// Seconds since 1970 UTC of a date and time in UTC (proleptic Gregorian).
std::int64_t UnixTimeOfUtc(std::int64_t year, int month, int day, int hour, int minute, int second);
// s right-aligned in width characters by copies of fill; s itself when it is
// at least width long.
Text PadLeft(const Text& s, char fill, std::uint8_t width);
// s without leading and trailing bytes of code 32 or less.
Text TrimText(const Text& s);
// s with "\" appended unless s is empty or ends in ":", "\" or NUL.
Text AddBackslash(const Text& s);
// value's digits in base (2 to 36; base 0 is taken as 2), at most 36 of them,
// upper-case letters above 9, padded with "0" to at least 4 characters.
Text NumberToBase(std::int16_t value, std::uint8_t base);
// One byte upper-cased in code page 437: a to z, and the accented small letters
// 81h to A7h to their capital or, lacking one, to the plain capital letter.
std::uint8_t UpCaseCp437(std::uint8_t c);

// Eight bytes at a time, as one word (any byte order): whether one of them is
// below n (n at most 128), and whether one of them is c. A scan skips the
// words where neither holds and looks at the bytes of the others one by one.
constexpr std::uint64_t kEveryByte = 0x0101010101010101u;
constexpr bool AnyByteBelow(std::uint64_t word, std::uint8_t n) {
  return ((word - kEveryByte * n) & ~word & (kEveryByte * 0x80)) != 0;
}
constexpr bool AnyByteIs(std::uint64_t word, std::uint8_t c) {
  return AnyByteBelow(word ^ (kEveryByte * c), 1);
}

}  // namespace text
