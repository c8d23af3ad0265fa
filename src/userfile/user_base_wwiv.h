// WWIV 5's users: user.lst in the board's data directory, packed 1024-byte
// records, user n at n x 1024 (record 0 is not a user). Names are stored in
// upper case and shown with the board's own proper-case rule; the city and
// the state are NUL-terminated fields; the last call is the record's Unix
// time, shown in local time. Only those fields and the deleted flag are ever
// taken; the password beside them (and the phone numbers, street, zip code,
// e-mail, birth date, note and the caller's address) never are.
#pragma once

#include <memory>
#include <string_view>

#include "text/text.h"
#include "userfile/board_user_base.h"
#include "userfile/user_base.h"

namespace userfile {

constexpr std::uint32_t kWwivRecordSize = 1024;

// One user.lst record (its 1024 bytes, or fewer when cut short).
BoardUser ParseWwivRecord(std::string_view record);

// WWIV's proper case: the first letter of the name and each letter after a
// blank, "-" or "." in upper case, every other letter in lower case (letters
// A to Z only; other bytes as they are).
text::Text WwivProperName(std::string_view name);

// The base at path: the board's data directory or its user.lst.
std::unique_ptr<UserBase> MakeWwivUserBase(const text::Text& path);

}  // namespace userfile
