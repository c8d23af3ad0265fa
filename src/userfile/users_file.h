// The board's user file MWORK\USERS.DAT under the board's main directory: one
// 1024-byte record per user, read one record at a time (open, read, close) so
// the running board can keep writing it, or, for the lists, in blocks while
// the file stays as it was (record_blocks.h). The record buffer, the handle and the
// directory (handed over once by the viewer with SetUsersDir) are the user
// base's state (userfile::UserBaseState, user_base.h).
#pragma once

#include <cstdint>

#include "text/text.h"
#include "userfile/record_blocks.h"
#include "userfile/record_file.h"

namespace userfile {

constexpr std::uint32_t UserRecordSize = 1024;

// The four fields the door shows, each NUL-terminated at a fixed offset; every
// other byte of the record is the board's and is ignored.
//
//   offset  field      accessor
//   0       name       UserName
//   220     city       UserCity
//   251     state      UserState
//   391     last call  UserLastCall: MM/DD/YY, a separator, then HH:MM
//   1024    (end)
constexpr std::uint32_t kUserNameOffset = 0;
constexpr std::uint32_t kUserCityOffset = 220;
constexpr std::uint32_t kUserStateOffset = 251;
constexpr std::uint32_t kUserLastCallOffset = 391;
constexpr std::uint32_t kUserFileMaxField = 255;

static_assert(kUserNameOffset < kUserCityOffset && kUserCityOffset < kUserStateOffset &&
              kUserStateOffset < kUserLastCallOffset && kUserLastCallOffset < UserRecordSize);
// SetUserCity's longest text and its NUL stay inside the record.
static_assert(kUserCityOffset + kUserFileMaxField + 1 <= UserRecordSize);

struct UsersFile {
  std::uint8_t record[UserRecordSize] = {};  // the record read last
  RecordFile handle;
  // The lists' reads: blocks of records while the file is unchanged.
  RecordBlocks blocks{UserRecordSize};
  // UsersFilePath as made last, for the directory it was made of: a list
  // asks for it at every record.
  text::Text pathDir;
  text::Text path;
  bool pathMade = false;
};
static_assert(sizeof(UsersFile::record) == UserRecordSize);

// The board's main directory as the viewer has it (empty, or ending in "\").
void SetUsersDir(const text::Text& dir);
const text::Text& UsersDir();
// UsersDir() followed by MWORK\USERS.DAT.
const text::Text& UsersFilePath();

void OpenUsersFile();
void CloseUsersFile();
// Records in the file at the moment of the call; -1 when it is not open.
std::int32_t CountUserRecords();
// Reads record n (from 1) into the buffer; nothing when n < 1 or not open.
void ReadUserRecord(std::int32_t n);
// OpenUsersFile, ReadUserRecord(n), CloseUsersFile: every time. When the file
// does not open, the buffer keeps the record read before.
void FetchUserRecord(std::int32_t n);
// FetchUserRecord as a list reads: from the kept block while the file is
// unchanged (record_blocks.h), else open, read, close. The same bytes and the
// same errors: a file that does not open leaves the buffer as it was, and a
// short record or an error of the open file ends the program with its DOS
// error (100 for the short read).
void FetchUserRecordInBlocks(std::int32_t n);
// The door has waited: the kept block is checked against the file before its
// next use.
void UserRecordsWaited();

// A field of the buffer: the bytes from its offset up to the first NUL, at most
// 255, never past the end of the record.
text::Text UserName();
text::Text UserCity();
text::Text UserState();
text::Text UserLastCall();
// Writes city and one NUL at the city's offset, in the buffer only.
void SetUserCity(const text::Text& city);

// Today's DOS date in the form of the last-call field's first 8 characters.
text::Text TodayText();

}  // namespace userfile
