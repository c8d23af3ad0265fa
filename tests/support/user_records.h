// Fixed user records for tests: 1024-byte records with the four fields the door
// reads at their offsets, written as MWORK/USERS.DAT of a test directory.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "support/temp_dir.h"

namespace testing_support {

struct UserFields {
  std::string name;
  std::string city;
  std::string state;
  std::string lastCall;  // "MM/DD/YY HH:MM"
};

// One record: the fields NUL-terminated at their offsets, the rest filled with
// filler (a board keeps other data there; tests use non-zero filler to show it
// is never read as part of a field).
std::string UserRecordBytes(const UserFields& fields, char filler = '\0');
// The records one after another.
std::string UsersFileBytes(const std::vector<UserFields>& users);
// Writes dir/MWORK/USERS.DAT and returns its host path.
std::string WriteUsersFile(const TempDir& dir, std::string_view bytes);

}  // namespace testing_support
