#include "userfile/user_base_mystic.h"

#include <algorithm>
#include <string>

namespace userfile {
namespace {

constexpr std::size_t kFlagsAt = 4;
constexpr std::size_t kHandleAt = 8, kHandleLength = 30;  // String[30]
constexpr std::size_t kCityAt = 117, kCityLength = 25;    // String[25]
constexpr std::size_t kLastOnAt = 1048;

// A deleted record stays in place until the sysop packs the file. Mystic's own
// list still shows it; the door never does. A locked-out user is listed.
constexpr std::uint32_t kFlagDeleted = 0x04;

// A String[length]: the length byte's count of characters, never more than
// the field holds (a larger count would run into the next field).
std::string_view ShortString(std::string_view record, std::size_t at, std::size_t length) {
  if (at >= record.size()) return {};
  std::size_t count = std::min<std::size_t>(static_cast<unsigned char>(record[at]), length);
  return record.substr(at + 1, count);
}

bool MysticListed(std::string_view record) {
  return (RecordUint32(record, kFlagsAt) & kFlagDeleted) == 0;
}

text::Text MysticText(std::string_view record, BoardField which) {
  switch (which) {
    case BoardField::kName:
      return ShownText(ShortString(record, kHandleAt, kHandleLength));
    case BoardField::kCity:
      return ShownText(ShortString(record, kCityAt, kCityLength));
    case BoardField::kState:
      break;
    case BoardField::kLastCall:
      return DosPackedLastCall(RecordUint32(record, kLastOnAt));
  }
  return {};
}

constexpr BoardRecordParser kParser = {MysticListed, MysticText};
constexpr BoardFileLayout kLayout = {"Mystic user file",   kMysticRecordSize, 0,
                                     RecordLocking::kNone, kParser,           false};

BoardFile FindMysticFile(const text::Text& configured) {
  return BoardFileAt(kLayout, configured, "users.dat");
}

}  // namespace

text::Text DosPackedLastCall(std::uint32_t packed) {
  if (packed == 0) return {};
  int year = static_cast<int>(packed >> 25) + 1980;
  int month = static_cast<int>(packed >> 21 & 0x0F);
  int day = static_cast<int>(packed >> 16 & 0x1F);
  int hour = static_cast<int>(packed >> 11 & 0x1F);
  int minute = static_cast<int>(packed >> 5 & 0x3F);
  if (month < 1 || month > 12 || day < 1 || hour > 23 || minute > 59) return {};
  return LastCallText({year, month, day, hour, minute, 0, 0});
}

BoardUser ParseMysticRecord(std::string_view record) { return ParseBoardUser(kParser, record); }

std::unique_ptr<UserBase> MakeMysticUserBase(const text::Text& path) {
  return MakeBoardUserBase(FindMysticFile, path);
}

}  // namespace userfile
