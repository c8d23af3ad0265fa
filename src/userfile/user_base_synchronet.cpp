#include "userfile/user_base_synchronet.h"

#include <algorithm>
#include <cstdlib>
#include <string>

#include "host/local_time.h"
#include "text/text_utils.h"

namespace userfile {
namespace {

// user.tab's field numbers (the board's own order) for what a row shows.
constexpr int kTabAlias = 1;
constexpr int kTabLocation = 9;
constexpr int kTabMisc = 16;
constexpr int kTabLastOn = 30;
constexpr char kTabSeparator = '\t';

// user.dat's offsets and lengths.
constexpr std::size_t kDatAliasAt = 0, kDatAliasLength = 25;
constexpr std::size_t kDatLocationAt = 276, kDatLocationLength = 30;
constexpr std::size_t kDatLastOnAt = 354, kDatLastOnLength = 8;
constexpr std::size_t kDatMiscAt = 538, kDatMiscLength = 8;

// The flags field's bits that keep a user out of the board's own list.
constexpr std::uint64_t kMiscDeleted = 0x01;
constexpr std::uint64_t kMiscInactive = 0x40;

// The board's list leaves out deleted and inactive users, and a record whose
// alias starts with a byte at or below blank (or is empty).
bool Listed(std::string_view alias, std::uint64_t misc) {
  if (misc & (kMiscDeleted | kMiscInactive)) return false;
  return !alias.empty() && static_cast<unsigned char>(alias[0]) > ' ';
}

// Field number k of a user.tab line, empty when the line has fewer fields.
// The line's data is its bytes before the line feed (the board's own reader
// stops at a NUL too); one pass over the bytes up to the field's end.
std::string_view TabField(std::string_view record, int k) {
  const std::size_t size = std::min<std::size_t>(record.size(), kSynchronetTabRecordSize - 1);
  std::size_t start = 0;
  int field = 0;
  for (std::size_t at = 0; at < size; ++at) {
    char c = record[at];
    if (c == '\n' || c == '\0')
      return field == k ? record.substr(start, at - start) : std::string_view();
    if (c != kTabSeparator) continue;
    if (field == k) return record.substr(start, at - start);
    ++field;
    start = at + 1;
  }
  return field == k ? record.substr(start, size - start) : std::string_view();
}

bool Digits(std::string_view text, std::size_t* at, int count, int* value) {
  if (*at + static_cast<std::size_t>(count) > text.size()) return false;
  *value = 0;
  for (int i = 0; i < count; ++i) {
    char c = text[*at + static_cast<std::size_t>(i)];
    if (c < '0' || c > '9') return false;
    *value = *value * 10 + (c - '0');
  }
  *at += static_cast<std::size_t>(count);
  return true;
}

// "YYYYMMDDThhmmss" then "Z" (UTC, which the board always writes), an offset
// "+hhmm" / "-hhmm", or nothing (local time already); empty or anything else
// is never.
text::Text TabLastCall(std::string_view value) {
  std::size_t at = 0;
  int year, month, day, hour, minute, second;
  if (!Digits(value, &at, 4, &year) || !Digits(value, &at, 2, &month) ||
      !Digits(value, &at, 2, &day) || at >= value.size() || value[at++] != 'T' ||
      !Digits(value, &at, 2, &hour) || !Digits(value, &at, 2, &minute) ||
      !Digits(value, &at, 2, &second))
    return {};
  if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 60)
    return {};
  if (at == value.size()) return LastCallText({year, month, day, hour, minute, second, 0});
  int offsetMinutes = 0;
  if (value[at] == 'Z') {
    ++at;
  } else if (value[at] == '+' || value[at] == '-') {
    int sign = value[at++] == '-' ? -1 : 1;
    int offsetHours, offsetMins;
    if (!Digits(value, &at, 2, &offsetHours) || !Digits(value, &at, 2, &offsetMins) ||
        offsetHours > 23 || offsetMins > 59)
      return {};
    offsetMinutes = sign * (offsetHours * 60 + offsetMins);
  }
  if (at != value.size()) return {};
  std::int64_t utc =
      text::UnixTimeOfUtc(year, month, day, hour, minute, second) - offsetMinutes * 60;
  return LastCallText(host::LocalDateTimeAt(utc));
}

// A user.dat field: its bytes up to its length or the first ETX, CR, LF (or
// NUL, which ends the board's string too).
std::string_view DatField(std::string_view record, std::size_t at, std::size_t length) {
  if (at >= record.size()) return {};
  std::string_view field = record.substr(at, length);
  std::size_t end = field.find_first_of(std::string_view("\x03\r\n\0", 4));
  return field.substr(0, end);
}

// A file's name, the part after its last separator.
std::string_view LastComponent(std::string_view path) {
  std::size_t cut = path.find_last_of("\\/:");
  return cut == std::string_view::npos ? path : path.substr(cut + 1);
}

bool SameLetters(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto fold = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    if (fold(a[i]) != fold(b[i])) return false;
  }
  return true;
}

bool TabListed(std::string_view record) {
  return Listed(TabField(record, kTabAlias), LeadingHex(TabField(record, kTabMisc)));
}

text::Text TabText(std::string_view line, BoardField which) {
  switch (which) {
    case BoardField::kName:
      return ShownText(TabField(line, kTabAlias));
    case BoardField::kCity:
      // The location is "City, ST" already: the state stays empty.
      return ShownText(TabField(line, kTabLocation));
    case BoardField::kState:
      break;
    case BoardField::kLastCall:
      return TabLastCall(TabField(line, kTabLastOn));
  }
  return {};
}

bool DatListed(std::string_view record) {
  return Listed(DatField(record, kDatAliasAt, kDatAliasLength),
                LeadingHex(DatField(record, kDatMiscAt, kDatMiscLength)));
}

text::Text DatText(std::string_view record, BoardField which) {
  switch (which) {
    case BoardField::kName:
      return ShownText(DatField(record, kDatAliasAt, kDatAliasLength));
    case BoardField::kCity:
      return ShownText(DatField(record, kDatLocationAt, kDatLocationLength));
    case BoardField::kState:
      break;
    case BoardField::kLastCall:
      return LastCallOfUnixTime(
          static_cast<std::int64_t>(LeadingHex(DatField(record, kDatLastOnAt, kDatLastOnLength))));
  }
  return {};
}

constexpr BoardRecordParser kTabParser = {TabListed, TabText};
constexpr BoardRecordParser kDatParser = {DatListed, DatText};

constexpr BoardFileLayout kTabLayout = {"Synchronet user file",
                                        kSynchronetTabRecordSize,
                                        0,
                                        RecordLocking::kRecordRange,
                                        kTabParser,
                                        false};
constexpr BoardFileLayout kDatLayout = {"Synchronet user file",
                                        kSynchronetDatRecordSize,
                                        0,
                                        RecordLocking::kRecordRange,
                                        kDatParser,
                                        false};

// The path as configured, or the board's own setting.
std::string DataPath(const text::Text& configured) {
  if (!configured.empty()) return configured.str();
  const char* setting = std::getenv("SBBSDATA");
  return setting != nullptr ? setting : "";
}

BoardFile FindSynchronetFile(const text::Text& configured) {
  BoardFile file;
  file.layout = &kTabLayout;
  std::string path = DataPath(configured);
  if (path.empty()) {
    file.looked = "(no path given and SBBSDATA not set)";
    return file;
  }
  if (!IsDosDirectory(path)) {
    // The user file itself; user.dat by its name is the older layout.
    file.dosPath = path;
    if (SameLetters(LastComponent(path), "user.dat")) file.layout = &kDatLayout;
    return file;
  }
  // The data directory or its user directory: the newer file first, since
  // the board's upgrade to user.tab leaves user.dat where it was.
  for (const char* dir : {"user", ""}) {
    std::string at = *dir != '\0' ? DosJoin(path, dir) : path;
    if (IsDosFile(DosJoin(at, "user.tab"))) {
      file.dosPath = DosJoin(at, "user.tab");
      return file;
    }
    if (IsDosFile(DosJoin(at, "user.dat"))) {
      file.dosPath = DosJoin(at, "user.dat");
      file.layout = &kDatLayout;
      return file;
    }
  }
  file.looked =
      DosJoin(DosJoin(path, "user"), "user.tab") + " (nor user.dat there or in " + path + ")";
  return file;
}

}  // namespace

BoardUser ParseSynchronetTabRecord(std::string_view record) {
  return ParseBoardUser(kTabParser, record);
}

BoardUser ParseSynchronetDatRecord(std::string_view record) {
  return ParseBoardUser(kDatParser, record);
}

std::unique_ptr<UserBase> MakeSynchronetUserBase(const text::Text& path) {
  return MakeBoardUserBase(FindSynchronetFile, path);
}

}  // namespace userfile
