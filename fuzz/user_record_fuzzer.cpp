// The user-file side: arbitrary 1024-byte records through the field accessors,
// and arbitrary USERS.DAT files (any length, so a last record may be cut
// short) through the count and the record reads. A short read must end the
// program with error 100; every whole record must come back byte for byte.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "fuzz_support.h"
#include "userfile/user_base.h"
#include "userfile/users_file.h"

namespace {

using userfile::UserRecordSize;

std::string ModelField(std::uint32_t offset) {
  std::string field;
  for (std::uint32_t i = offset; i < UserRecordSize && field.size() < 255 &&
                                 userfile::UserBaseInUse().usersFile.record[i] != 0;
       ++i) {
    field.push_back(static_cast<char>(userfile::UserBaseInUse().usersFile.record[i]));
  }
  return field;
}

void CheckAccessors() {
  fuzz::Check(userfile::UserName().view() == ModelField(userfile::kUserNameOffset), "UserName");
  fuzz::Check(userfile::UserCity().view() == ModelField(userfile::kUserCityOffset), "UserCity");
  fuzz::Check(userfile::UserState().view() == ModelField(userfile::kUserStateOffset), "UserState");
  fuzz::Check(userfile::UserLastCall().view() == ModelField(userfile::kUserLastCallOffset),
              "UserLastCall");
}

void RecordCase(std::string_view bytes) {
  std::memset(userfile::UserBaseInUse().usersFile.record, 0, UserRecordSize);
  std::memcpy(userfile::UserBaseInUse().usersFile.record, bytes.data(),
              std::min<std::size_t>(bytes.size(), UserRecordSize));
  CheckAccessors();
  // The rest of the input as a city (the viewer writes "Not Available." the same way).
  std::string_view rest =
      bytes.size() > UserRecordSize ? bytes.substr(UserRecordSize) : std::string_view();
  text::Text city(rest);
  std::uint8_t before[UserRecordSize];
  std::memcpy(before, userfile::UserBaseInUse().usersFile.record, UserRecordSize);
  userfile::SetUserCity(city);
  std::string expected(city.view().substr(0, city.view().find('\0')));
  fuzz::Check(userfile::UserCity().view() == expected, "SetUserCity then UserCity");
  std::size_t written = userfile::kUserCityOffset + city.size() + 1;
  for (std::size_t i = 0; i < UserRecordSize; ++i) {
    if (i >= userfile::kUserCityOffset && i < written) continue;
    fuzz::Check(userfile::UserBaseInUse().usersFile.record[i] == before[i],
                "SetUserCity writes only the city and its NUL");
  }
  CheckAccessors();
}

void FileCase(std::string_view bytes, std::uint8_t probe) {
  fuzz::WriteDriveFile("MWORK/USERS.DAT", bytes);
  userfile::SetUsersDir("C:\\");
  std::int32_t whole = static_cast<std::int32_t>(bytes.size() / UserRecordSize);
  std::int32_t count = -2;
  fuzz::Outcome outcome = fuzz::RunDoorCode([&] {
    userfile::OpenUsersFile();
    count = userfile::CountUserRecords();
    userfile::CloseUsersFile();
  });
  fuzz::Check(!outcome.halted && count == whole, "the count is the whole records");
  for (std::int32_t n = 1; n <= whole; ++n) {
    outcome = fuzz::RunDoorCode([&] { userfile::FetchUserRecord(n); });
    fuzz::Check(!outcome.halted, "a whole record reads");
    fuzz::Check(std::memcmp(userfile::UserBaseInUse().usersFile.record,
                            bytes.data() + (n - 1) * UserRecordSize, UserRecordSize) == 0,
                "a record comes back byte for byte");
    CheckAccessors();
  }
  // Past the whole records: a cut-short record or nothing at all is a short read.
  std::int32_t beyond = whole + 1 + probe % 3;
  outcome = fuzz::RunDoorCode([&] { userfile::FetchUserRecord(beyond); });
  fuzz::Check(outcome.halted && outcome.exitCode == 100, "a short read ends with error 100");
  userfile::UserBaseInUse() = userfile::UserBaseState{};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  fuzz::StartAfresh();
  std::string_view bytes = fuzz::AsView(data + 1, size - 1);
  if (data[0] & 1) {
    FileCase(bytes, data[0] >> 1);
  } else {
    RecordCase(bytes);
  }
  return 0;
}
