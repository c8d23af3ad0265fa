#include "support/user_records.h"

#include "userfile/users_file.h"

namespace testing_support {
namespace {

void Put(std::string& record, std::uint32_t offset, const std::string& value) {
  record.replace(offset, value.size(), value);
  if (offset + value.size() < record.size()) record[offset + value.size()] = '\0';
}

}  // namespace

std::string UserRecordBytes(const UserFields& fields, char filler) {
  std::string record(userfile::UserRecordSize, filler);
  Put(record, userfile::kUserNameOffset, fields.name);
  Put(record, userfile::kUserCityOffset, fields.city);
  Put(record, userfile::kUserStateOffset, fields.state);
  Put(record, userfile::kUserLastCallOffset, fields.lastCall);
  return record;
}

std::string UsersFileBytes(const std::vector<UserFields>& users) {
  std::string bytes;
  for (const UserFields& u : users) bytes += UserRecordBytes(u);
  return bytes;
}

std::string WriteUsersFile(const TempDir& dir, std::string_view bytes) {
  dir.Write("MWORK/USERS.DAT", bytes);
  return dir.At("MWORK/USERS.DAT");
}

}  // namespace testing_support
