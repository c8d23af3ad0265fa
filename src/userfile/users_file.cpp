#include "userfile/users_file.h"

#include <algorithm>

#include "host/clock.h"
#include "host/dos_file.h"
#include "text/text_utils.h"

namespace userfile {

UsersFile usersFile;

namespace {

text::Text usersDir;

text::Text Field(std::uint32_t offset) {
  const char* start = reinterpret_cast<const char*>(usersFile.record) + offset;
  std::size_t room = std::min<std::size_t>(UserRecordSize - offset, kUserFileMaxField);
  std::size_t length = 0;
  while (length < room && start[length] != '\0') ++length;
  return text::Text(std::string_view(start, length));
}

}  // namespace

void SetUsersDir(const text::Text& dir) { usersDir = dir; }

text::Text UsersFilePath() { return usersDir + "MWORK\\USERS.DAT"; }

void OpenUsersFile() { RecordFileOpen(usersFile.handle, UsersFilePath()); }

void CloseUsersFile() { RecordFileClose(usersFile.handle); }

std::int32_t CountUserRecords() { return RecordFileCount(usersFile.handle, UserRecordSize); }

void ReadUserRecord(std::int32_t n) {
  RecordFileRead(usersFile.handle, usersFile.record, UserRecordSize, n);
}

void FetchUserRecord(std::int32_t n) {
  OpenUsersFile();
  ReadUserRecord(n);
  CloseUsersFile();
}

text::Text UserName() { return Field(kUserNameOffset); }
text::Text UserCity() { return Field(kUserCityOffset); }
text::Text UserState() { return Field(kUserStateOffset); }
text::Text UserLastCall() { return Field(kUserLastCallOffset); }

void SetUserCity(const text::Text& city) {
  std::uint8_t* at = usersFile.record + kUserCityOffset;
  std::copy(city.begin(), city.end(), at);
  at[city.size()] = 0;
}

text::Text TodayText() {
  host::DosDate date = host::GetDosDate();
  return text::TodayText(date.year, date.month, date.day);
}

void ResetUsersFileForTest() {
  if (usersFile.handle.isOpen == 1) host::DosClose(usersFile.handle.file);
  usersFile = UsersFile{};
  usersDir.clear();
}

}  // namespace userfile
