/*
 * Turns raw WWIV user records into the fields a list row shows. MakeWwivUserBase hands the shared
 * board code a finder, which ties the configured path to a layout, and that layout carries the
 * parser's two callbacks, one for whether a record is listed and one for its texts.
 * ParseWwivRecord runs the same parser on a single record.
 */
#include "userfile/user_base_wwiv.h"

#include <string>

namespace userfile {
namespace {

constexpr std::size_t kNameAt = 0, kNameLength = 31;
// The city ends where the state begins (116 + 31 = 147), so a city filled to its last byte has
// only its length to stop it.
constexpr std::size_t kCityAt = 116, kCityLength = 31;
constexpr std::size_t kStateAt = 147, kStateLength = 3;
constexpr std::size_t kInactAt = 576;
constexpr std::size_t kLastOnAt = 796;  // uint32, seconds since 1970 UTC

// The inact byte's deleted bit. An inactive user (bit 1) and one not yet
// validated are still in the board's own list.
constexpr unsigned char kInactDeleted = 0x01;

// A char array: its bytes up to the first NUL, never past its size.
std::string_view CharArray(std::string_view record, std::size_t at, std::size_t length) {
  // substr throws when it starts past the end, so a cut-short record must leave here.
  if (at >= record.size()) return {};
  std::string_view field = record.substr(at, length);
  // Without a NUL, find gives npos and the whole field is kept.
  return field.substr(0, field.find('\0'));
}

bool WwivListed(std::string_view record) {
  // A record too short to hold the inact byte counts as listed.
  return !(kInactAt < record.size() &&
           (static_cast<unsigned char>(record[kInactAt]) & kInactDeleted) != 0);
}

text::Text WwivText(std::string_view record, BoardField which) {
  switch (which) {
    case BoardField::kName:
      return WwivProperName(CharArray(record, kNameAt, kNameLength));
    case BoardField::kCity:
      return ShownText(CharArray(record, kCityAt, kCityLength));
    case BoardField::kState:
      return ShownText(CharArray(record, kStateAt, kStateLength));
    case BoardField::kLastCall:
      return LastCallOfUnixTime(RecordUint32(record, kLastOnAt));
  }
  return {};
}

constexpr BoardRecordParser kParser = {WwivListed, WwivText};
constexpr BoardFileLayout kLayout = {"WWIV user file",          kWwivRecordSize, kWwivRecordSize,
                                     RecordLocking::kWholeFile, kParser,         true};

BoardFile FindWwivFile(const text::Text& configured) {
  return BoardFileAt(kLayout, configured, "user.lst");
}

}  // namespace

text::Text WwivProperName(std::string_view name) {
  std::string proper(name);
  // Starting from a blank makes the first letter a capital: "JOHN SMITH-JONES" becomes "John
  // Smith-Jones", but "O'NEIL" becomes "O'neil".
  char last = ' ';
  for (char& c : proper) {
    char was = c;
    if (last == ' ' || last == '-' || last == '.') {
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    } else if (c >= 'A' && c <= 'Z') {
      c = static_cast<char>(c + 32);
    }
    last = was;
  }
  return ShownText(proper);
}

BoardUser ParseWwivRecord(std::string_view record) { return ParseBoardUser(kParser, record); }

std::unique_ptr<UserBase> MakeWwivUserBase(const text::Text& path) {
  return MakeBoardUserBase(FindWwivFile, path);
}

}  // namespace userfile
