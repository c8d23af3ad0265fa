#include "text/text_utils.h"

#include <array>
#include <charconv>
#include <string>

namespace text {
namespace {

constexpr std::uint8_t kRepeatLimit = 80;

constexpr std::array<std::uint8_t, 256> MakeCp437UpperTable() {
  std::array<std::uint8_t, 256> table{};
  for (int c = 0; c < 256; ++c) table[c] = static_cast<std::uint8_t>(c);
  for (int c = 'a'; c <= 'z'; ++c) table[c] = static_cast<std::uint8_t>(c - 0x20);
  // Small letters with a capital in code page 437 map to it; the others lose
  // their accent, and the ordinal indicators become A and O.
  constexpr std::uint8_t pairs[][2] = {
      {0x81, 0x9A}, {0x82, 0x90}, {0x83, 'A'}, {0x84, 0x8E}, {0x85, 'A'}, {0x86, 0x8F},
      {0x87, 0x80}, {0x88, 'E'},  {0x89, 'E'}, {0x8A, 'E'},  {0x8B, 'I'}, {0x8C, 'I'},
      {0x8D, 'I'},  {0x91, 0x92}, {0x93, 'O'}, {0x94, 0x99}, {0x95, 'O'}, {0x96, 'U'},
      {0x97, 'U'},  {0x98, 'Y'},  {0xA0, 'A'}, {0xA1, 'I'},  {0xA2, 'O'}, {0xA3, 'U'},
      {0xA4, 0xA5}, {0xA6, 'A'},  {0xA7, 'O'},
  };
  for (const auto& p : pairs) table[p[0]] = p[1];
  return table;
}

constexpr std::array<std::uint8_t, 256> kCp437Upper = MakeCp437UpperTable();

// The decimal digits of n (a minus sign first when negative) added to t.
void AddDecimal(Text& t, int n) {
  char digits[16];
  char* end = std::to_chars(digits, digits + sizeof digits, n).ptr;
  t += std::string_view(digits, static_cast<std::size_t>(end - digits));
}

// n in decimal, with a 0 in front below 10.
void AddTwoDigits(Text& t, int n) {
  if (n >= 0 && n <= 99) {
    t += static_cast<char>('0' + n / 10);
    t += static_cast<char>('0' + n % 10);
    return;
  }
  if (n < 10) t += '0';
  AddDecimal(t, n);
}

}  // namespace

Text UpCaseText(const Text& s) {
  Text result = s;
  for (std::size_t i = 0; i < result.size(); ++i) {
    if (result[i] >= 'a' && result[i] <= 'z') result.Set(i, result[i] - 0x20);
  }
  return result;
}

bool ContainsText(const Text& s, const Text& pattern) {
  if (s.empty()) return false;
  // A piece cut short by the end of s never equals the pattern, so a plain
  // search of the upper-cased texts gives the same answer.
  return UpCaseText(s).view().find(UpCaseText(pattern).view()) != std::string_view::npos;
}

Text RepeatChar(std::uint8_t count, char c) {
  if (count == 0) return Text();
  return count <= kRepeatLimit ? Text(count, c) : Text(1, c);
}

Text TodayText(int year, int month, int day) {
  // Formatted in place, without a heap string: a list asks at every row.
  Text date;
  AddTwoDigits(date, month);
  date += '/';
  AddTwoDigits(date, day);
  date += '/';
  if (year >= 1000 && year <= 9999) {
    // The third and fourth of four digits.
    date += static_cast<char>('0' + year / 10 % 10);
    date += static_cast<char>('0' + year % 10);
  } else {
    Text y;
    AddDecimal(y, year);
    date += y.substr(2, 2);
  }
  return date;
}

std::int64_t DaysFromCivil(std::int64_t year, int month, int day) {
  year -= month <= 2;
  std::int64_t era = (year >= 0 ? year : year - 399) / 400;
  std::int64_t yearOfEra = year - era * 400;
  std::int64_t dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  std::int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  return era * 146097 + dayOfEra - 719468;
}

std::int64_t UnixTimeOfUtc(std::int64_t year, int month, int day, int hour, int minute,
                           int second) {
  return DaysFromCivil(year, month, day) * 86400 + hour * 3600 + minute * 60 + second;
}

Text PadLeft(const Text& s, char fill, std::uint8_t width) {
  if (s.size() >= width) return s;
  return Text(width - s.size(), fill) + s;
}

Text TrimText(const Text& s) {
  std::size_t end = s.size();
  while (end > 0 && s[end - 1] <= ' ') --end;
  std::size_t start = 0;
  while (start < end && s[start] <= ' ') ++start;
  return s.substr(start, end - start);
}

Text AddBackslash(const Text& s) {
  if (s.empty() || s.back() == ':' || s.back() == '\\' || s.back() == 0) return s;
  return s + '\\';
}

Text NumberToBase(std::int16_t value, std::uint8_t base) {
  // Base 0 would divide by zero. Base 1 never brings the value to 0 and stops
  // at 36 digits; bases above 36 run on past "Z" by the same digit rule.
  int b = base == 0 ? 2 : base;
  char digits[36];
  int count = 0;
  int v = value;
  do {
    // Signed 16-bit mod and div, truncating toward zero as the door's
    // arithmetic does; values below 0 are outside the range callers use.
    int d = v % b;
    v /= b;
    int code = '0' + d;
    if (code > '9') code += 7;
    digits[count++] = static_cast<char>(code);
  } while (v != 0 && count < 36);
  Text result;
  while (count > 0) result += digits[--count];
  return PadLeft(result, '0', 4);
}

std::uint8_t UpCaseCp437(std::uint8_t c) { return kCp437Upper[c]; }

}  // namespace text
