// Fixed user records for tests: 1024-byte records with the four fields the door
// reads at their offsets, written as MWORK/USERS.DAT of a test directory.
#pragma once

#include <cstdint>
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

// A record of a large user file: its number (from 1) and its fields.
struct NumberedUser {
  std::int32_t number;
  UserFields fields;
};
// Writes boardDir/MWORK/USERS.DAT of count records as a sparse file: the
// records named in users hold their fields, every other one is all zero bytes
// (no name, no city). Large boards cost the disk nothing. Returns the path.
std::string WriteSparseUsersFile(const std::string& boardDir, std::int32_t count,
                                 const std::vector<NumberedUser>& users);

}  // namespace testing_support
