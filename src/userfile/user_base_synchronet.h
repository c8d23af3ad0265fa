// Synchronet's users: user/user.tab under the board's data directory (3.20
// and later: one 1000-byte line per user, TAB-separated fields in the board's
// order, padded with TABs to a line feed) or user/user.dat (3.19 and older:
// 834-byte records, fields at fixed offsets padded with ETX). User n is line
// or record n. Names and cities are code page 437, as the board stores them.
// Only the alias, the location, the last call and the flags field are ever
// taken; the password in the same record (and the phone, birth date,
// addresses, IP address, host name and the sysop's comment) never are.
#pragma once

#include <memory>
#include <string_view>

#include "text/text.h"
#include "userfile/board_user_base.h"
#include "userfile/user_base.h"

namespace userfile {

constexpr std::uint32_t kSynchronetTabRecordSize = 1000;
constexpr std::uint32_t kSynchronetDatRecordSize = 834;

// One user.tab line (its 1000 bytes, or fewer when cut short).
BoardUser ParseSynchronetTabRecord(std::string_view record);
// One user.dat record (its 834 bytes, or fewer when cut short).
BoardUser ParseSynchronetDatRecord(std::string_view record);

// The base at path: the board's data directory, its user directory, or the
// user file itself; an empty path is the board's SBBSDATA setting, which
// Synchronet gives every door it starts.
std::unique_ptr<UserBase> MakeSynchronetUserBase(const text::Text& path);

}  // namespace userfile
