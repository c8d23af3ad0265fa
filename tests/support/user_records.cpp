/*
 * Builds user records in memory and writes them as a board's USERS.DAT, either from ready bytes or
 * as a sparse file. Fields are laid over a record already at full length, so record n keeps its
 * place at (n - 1) * UserRecordSize.
 */
#include "support/user_records.h"

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>

#include "userfile/users_file.h"

namespace testing_support {
namespace {

// The value must fit behind offset: past the end, replace would lengthen the record and shift
// those after it.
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

std::string WriteSparseUsersFile(const std::string& boardDir, std::int32_t count,
                                 const std::vector<NumberedUser>& users) {
  std::filesystem::create_directories(boardDir + "/MWORK");
  std::string path = boardDir + "/MWORK/USERS.DAT";
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return path;
  // Widened before multiplying, as 3,000,000 records of 1024 bytes pass the 32-bit range.
  off_t size = static_cast<off_t>(count) * userfile::UserRecordSize;
  bool written = ::ftruncate(fd, size) == 0;
  for (const NumberedUser& u : users) {
    std::string record = UserRecordBytes(u.fields);
    // Numbers start at 1, so user 3 is written at byte 2048.
    off_t at = static_cast<off_t>(u.number - 1) * userfile::UserRecordSize;
    written = written &&
              ::pwrite(fd, record.data(), record.size(), at) == static_cast<ssize_t>(record.size());
  }
  ::close(fd);
  // A partly written file is removed; the path comes back all the same.
  if (!written) ::unlink(path.c_str());
  return path;
}

std::string WriteUsersFile(const TempDir& dir, std::string_view bytes) {
  dir.Write("MWORK/USERS.DAT", bytes);
  return dir.At("MWORK/USERS.DAT");
}

}  // namespace testing_support
