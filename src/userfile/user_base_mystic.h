// Mystic BBS 1.10's users: users.dat in the board's data directory, packed
// 1536-byte records, user n at (n - 1) x 1536. Strings are a length byte and
// that many characters (the bytes after them are stale and never shown); the
// city field holds "City, State" in one; the last call is a DOS packed local
// date and time. Only the handle, the city, the last call and the flags are
// ever taken; the password beside them (and the address, zip code, phone
// numbers, birthday, e-mail, the sysop's questions and the caller's IP and
// host name) never are. Mystic takes no locks: it writes whole records.
#pragma once

#include <memory>
#include <string_view>

#include "text/text.h"
#include "userfile/board_user_base.h"
#include "userfile/user_base.h"

namespace userfile {

constexpr std::uint32_t kMysticRecordSize = 1536;

// One users.dat record (its 1536 bytes, or fewer when cut short).
BoardUser ParseMysticRecord(std::string_view record);

// A DOS packed date and time (date in the high word) as the last-call field;
// empty for 0 or a value that is no date.
text::Text DosPackedLastCall(std::uint32_t packed);

// The base at path: the board's data directory or its users.dat.
std::unique_ptr<UserBase> MakeMysticUserBase(const text::Text& path);

}  // namespace userfile
