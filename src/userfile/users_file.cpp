/*
 * Loads user records one at a time into a buffer that belongs to the user base in use, and cuts
 * the shown fields out of it. A fetch replaces the buffer, so the field functions answer for
 * whichever record was loaded last. The file's path is made from the directory, which has to be
 * set before the first open.
 */
#include "userfile/users_file.h"

#include <algorithm>
#include <cstring>

#include "console/console.h"
#include "host/clock.h"
#include "host/dos_file.h"
#include "text/text_utils.h"
#include "userfile/user_base.h"

namespace userfile {

namespace {

UsersFile& File() { return UserBaseInUse().usersFile; }

text::Text Field(std::uint32_t offset) {
  const char* start = reinterpret_cast<const char*>(File().record) + offset;
  // A field with no NUL runs on into the bytes after it until the 255 cap: the last call has 1024
  // - 391 = 633 bytes of room, so the cap applies.
  std::size_t room = std::min<std::size_t>(UserRecordSize - offset, kUserFileMaxField);
  const void* nul = std::memchr(start, '\0', room);
  std::size_t length = nul ? static_cast<std::size_t>(static_cast<const char*>(nul) - start) : room;
  return text::Text(std::string_view(start, length));
}

}  // namespace

void SetUsersDir(const text::Text& dir) { UserBaseInUse().usersDir = dir; }

const text::Text& UsersDir() { return UserBaseInUse().usersDir; }

const text::Text& UsersFilePath() {
  UsersFile& file = File();
  // The flag is needed beside the comparison, since an empty directory would match a pathDir never
  // set.
  if (!file.pathMade || !(file.pathDir == UsersDir())) {
    file.pathDir = UsersDir();
    file.path = UsersDir() + "MWORK\\USERS.DAT";
    file.pathMade = true;
  }
  return file.path;
}

void OpenUsersFile() { RecordFileOpen(File().handle, UsersFilePath()); }

void CloseUsersFile() { RecordFileClose(File().handle); }

std::int32_t CountUserRecords() { return RecordFileCount(File().handle, UserRecordSize); }

void ReadUserRecord(std::int32_t n) {
  RecordFileRead(File().handle, File().record, UserRecordSize, n);
}

void FetchUserRecord(std::int32_t n) {
  OpenUsersFile();
  ReadUserRecord(n);
  CloseUsersFile();
}

void FetchUserRecordInBlocks(std::int32_t n) {
  // Record numbers below 1, and records past 4 GB (the short read there is the
  // open file's error), take the record-at-a-time path.
  if (n < 1 || static_cast<std::uint64_t>(n - 1) * UserRecordSize > 0xFFFFFFFFu) {
    // Record 4194304 is the last to take the block path; 4194305 starts at exactly 4 GB.
    FetchUserRecord(n);
    return;
  }
  RecordRead got = File().blocks.Read(UsersFilePath(), n, File().record);
  if (!got.opened) return;
  // The DOS error goes first, because a failed read may be short as well.
  if (got.dosError != host::kDosOk) console::RunError(got.dosError);
  if (got.bytes < UserRecordSize) console::RunError(host::kDosDiskReadError);
}

void UserRecordsWaited() { File().blocks.DoorWaited(); }

text::Text UserName() { return Field(kUserNameOffset); }
text::Text UserCity() { return Field(kUserCityOffset); }
text::Text UserState() { return Field(kUserStateOffset); }
text::Text UserLastCall() { return Field(kUserLastCallOffset); }

void SetUserCity(const text::Text& city) {
  std::uint8_t* at = File().record + kUserCityOffset;
  std::copy(city.begin(), city.end(), at);
  at[city.size()] = 0;
}

text::Text TodayText() {
  host::DosDate date = host::GetDosDate();
  return text::TodayText(date.year, date.month, date.day);
}

}  // namespace userfile
