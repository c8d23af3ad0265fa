/*
 * Checks how user records of 1024 bytes are counted, fetched and decoded from MWORK\USERS.DAT, and
 * how failures end. A test writes the file into a temporary directory that stands for drive C:,
 * calls the userfile functions, and reads the fields back out of one shared record buffer. That
 * buffer and the open file live in the global UserBaseInUse, so the fixture resets it around each
 * test. Two outcomes are kept apart: a file that does not open leaves the buffer as it was, while
 * a failure on an open file halts with a runtime error number, which HaltCode turns into a return
 * value.
 */
#include "userfile/users_file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <string>

#include "console/console.h"
#include "host/clock.h"
#include "host/halt.h"
#include "support/failing_file_system.h"
#include "support/fresh_machine.h"
#include "support/temp_dir.h"
#include "support/user_records.h"
#include "userfile/user_base.h"

namespace {

using testing_support::FailingFileSystem;
using testing_support::ScopedEnv;
using testing_support::ScopedFailingFileSystem;
using testing_support::TempDir;
using testing_support::UserFields;
using testing_support::UsersFileBytes;
using testing_support::WriteUsersFile;
using text::Text;

// Global because the exit procedure is a plain function pointer and cannot carry state. It has to
// go back to 0 before a halt is counted, or earlier halts add up.
int shutdowns = 0;
void CountShutdown() { ++shutdowns; }

// Record number n is kThreeUsers[n - 1]. The third user's empty city is relied on by the
// SetUserCity test, so keep it empty.
const std::vector<UserFields> kThreeUsers = {
    {"John Smith", "Seattle", "WA", "12/22/26 09:15"},
    {"Sonia Blake", "Portland", "OR", "12/21/26 18:02"},
    {"MARY ANN JONES", "", "WA", "01/02/25 23:59"},
};

// The board's main directory is drive C:, which is the test's directory.
class UsersFileTest : public ::testing::Test {
 protected:
  // State left by an earlier test is dropped first and the users directory is set last, once drive
  // C: already points at the temporary directory.
  UsersFileTest() : drive_("GANVIX_DRIVE_C", dir_.path().c_str()) {
    userfile::UserBaseInUse() = userfile::UserBaseState{};
    testing_support::FreshMachine();
    host::SetExitProcedure(&CountShutdown);
    shutdowns = 0;
    userfile::SetUsersDir("C:\\");
  }
  // Runs before the members are destroyed, so the global state is cleared while the temporary
  // directory still exists.
  ~UsersFileTest() override { userfile::UserBaseInUse() = userfile::UserBaseState{}; }

  // Yields -1 when the file did not open, because the count is then taken on a closed file. A halt
  // inside would skip the close.
  std::int32_t CountAtStartup() {
    userfile::OpenUsersFile();
    std::int32_t count = userfile::CountUserRecords();
    userfile::CloseUsersFile();
    return count;
  }

  // The exit code of the halt that action ends in, or -1 when it returns.
  template <typename Action>
  int HaltCode(Action action) {
    // Relies on a halt arriving here as a thrown HaltRequest. Other exceptions pass through and
    // fail the test. The -1 for a normal return differs from the codes expected here: 1, 30 and
    // 100.
    try {
      action();
    } catch (const host::HaltRequest& halt) {
      return halt.exitCode;
    }
    return -1;
  }

  // Must stay declared before drive_, whose initializer reads dir_.path(); members are built in
  // declaration order and destroyed in reverse.
  TempDir dir_;
  ScopedEnv drive_;
};

// The count is the size divided by 1024, rounded down: 2047 bytes give 1, and 5 * 1024 + 512 =
// 5632 bytes give 5. The filler is not a valid user, so the contents play no part.
TEST_F(UsersFileTest, CountIsWholeRecordsOfTheSize) {
  struct Case {
    std::size_t bytes;
    std::int32_t count;
  } cases[] = {{0, 0}, {1, 0}, {1023, 0}, {1024, 1}, {2047, 1}, {2048, 2}, {5 * 1024 + 512, 5}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes);
    WriteUsersFile(dir_, std::string(c.bytes, 'x'));
    EXPECT_EQ(CountAtStartup(), c.count);
  }
}

TEST_F(UsersFileTest, MissingFileOrDirectoryCountsMinusOneQuietly) {
  testing::internal::CaptureStderr();
  EXPECT_EQ(CountAtStartup(), -1);  // no MWORK directory
  dir_.MakeDir("MWORK");
  EXPECT_EQ(CountAtStartup(), -1);  // no USERS.DAT
  dir_.MakeDir("MWORK/USERS.DAT");
  EXPECT_EQ(CountAtStartup(), -1);  // a directory of that name
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(shutdowns, 0);
  // Nothing to read: the buffer stays as it was.
  userfile::UserBaseInUse().usersFile.record[0] = 'Q';
  // USERS.DAT is still a directory at this point, so the fetch finds no file to open and the
  // planted 'Q' survives.
  userfile::FetchUserRecord(1);
  EXPECT_EQ(userfile::UserName(), "Q");
}

TEST_F(UsersFileTest, CountIsTheSizeAtTheTimeOfTheCall) {
  std::string path = WriteUsersFile(dir_, UsersFileBytes(kThreeUsers));
  userfile::OpenUsersFile();
  EXPECT_EQ(userfile::CountUserRecords(), 3);
  // Grows the file from 3072 to 5120 bytes while it is held open. A count remembered from the open
  // would still say 3.
  std::filesystem::resize_file(path, 5 * 1024);
  EXPECT_EQ(userfile::CountUserRecords(), 5);
  userfile::CloseUsersFile();
}

TEST_F(UsersFileTest, FetchReadsTheFieldsOfRecordN) {
  WriteUsersFile(dir_, UsersFileBytes(kThreeUsers));
  // Going from the last record to the first means each fetch has to find its own position; simply
  // reading on from the previous one would return the wrong user.
  for (std::int32_t n = 3; n >= 1; --n) {
    SCOPED_TRACE(n);
    userfile::FetchUserRecord(n);
    const UserFields& u = kThreeUsers[n - 1];
    EXPECT_EQ(userfile::UserName(), u.name);
    EXPECT_EQ(userfile::UserCity(), u.city);
    EXPECT_EQ(userfile::UserState(), u.state);
    EXPECT_EQ(userfile::UserLastCall(), u.lastCall);
    EXPECT_EQ(userfile::UserBaseInUse().usersFile.handle.isOpen, 0);
  }
}

TEST_F(UsersFileTest, EveryFetchOpensReadsAndClosesTheFile) {
  WriteUsersFile(dir_, UsersFileBytes(kThreeUsers));
  // No failure is set up here, so the wrapper serves only to count the calls that reach the file
  // system.
  ScopedFailingFileSystem fs;
  for (std::int32_t n = 1; n <= 3; ++n) userfile::FetchUserRecord(n);
  EXPECT_EQ(fs->Calls(FailingFileSystem::kOpen), 3);
  EXPECT_EQ(fs->Calls(FailingFileSystem::kSeek), 3);
  EXPECT_EQ(fs->Calls(FailingFileSystem::kClose), 3);
  // The board can replace the file between two records and the next one is new.
  WriteUsersFile(dir_, UsersFileBytes({{"New Name", "", "", ""}}));
  // Works only because nothing is kept from the earlier fetch of record 1. The block reads tested
  // further down trade this freshness for fewer opens.
  userfile::FetchUserRecord(1);
  EXPECT_EQ(userfile::UserName(), "New Name");
}

TEST_F(UsersFileTest, RecordNumbersBelowOneLeaveTheBuffer) {
  WriteUsersFile(dir_, UsersFileBytes(kThreeUsers));
  userfile::FetchUserRecord(2);
  ScopedFailingFileSystem fs;
  // The last value is the smallest 32-bit integer, written as a subtraction because 2147483648
  // does not fit an int. It would expose arithmetic such as n - 1 done before the range check.
  for (std::int32_t n : {0, -1, -2147483647 - 1}) {
    SCOPED_TRACE(n);
    userfile::FetchUserRecord(n);
    EXPECT_EQ(userfile::UserName(), "Sonia Blake");
  }
  EXPECT_EQ(fs->Calls(FailingFileSystem::kSeek), 0);
}

TEST_F(UsersFileTest, FileThatStopsOpeningLeavesThePreviousRecordStanding) {
  WriteUsersFile(dir_, UsersFileBytes(kThreeUsers));
  userfile::FetchUserRecord(1);
  {
    ScopedFailingFileSystem fs;
    // The failure covers both fetches below. Since neither gets an open file, no close may follow
    // either.
    fs->Fail(FailingFileSystem::kOpen, EACCES, 2);
    userfile::FetchUserRecord(2);
    EXPECT_EQ(userfile::UserName(), "John Smith");
    userfile::FetchUserRecord(3);
    EXPECT_EQ(userfile::UserName(), "John Smith");
    EXPECT_EQ(fs->Calls(FailingFileSystem::kClose), 0);
  }
  // The same outcome without the injected error: here the real open fails because the directory is
  // gone.
  std::filesystem::remove_all(dir_.At("MWORK"));
  userfile::FetchUserRecord(3);
  EXPECT_EQ(userfile::UserName(), "John Smith");
  EXPECT_EQ(shutdowns, 0);
}

TEST_F(UsersFileTest, FileThatShrinksAfterTheCountTakesTheFatalPath) {
  struct Case {
    // Record n needs n * 1024 bytes. With 1024 + 1023 left, record 2 is one byte short, which must
    // end like a record that is missing entirely.
    std::size_t bytesLeft;
    std::int32_t record;
  } cases[] = {{1024, 2}, {1024 + 1023, 2}, {0, 1}, {2048, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytesLeft);
    shutdowns = 0;
    host::SetExitProcedure(&CountShutdown);
    std::string path = WriteUsersFile(dir_, UsersFileBytes(kThreeUsers));
    // Proves that the record was in range before the cut, so the halt comes from the shrinking and
    // not from a bad record number.
    ASSERT_EQ(CountAtStartup(), 3);
    std::filesystem::resize_file(path, c.bytesLeft);
    testing::internal::CaptureStderr();
    EXPECT_EQ(HaltCode([&] { userfile::FetchUserRecord(c.record); }), 100);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Runtime error 100\n");
    EXPECT_EQ(shutdowns, 1);
    // The halt left the fetch by an exception, so the state is replaced before the next case; the
    // directory is then set again, in the constructor's order.
    userfile::UserBaseInUse() = userfile::UserBaseState{};
    userfile::SetUsersDir("C:\\");
  }
}

TEST_F(UsersFileTest, HostErrorsOnAnOpenFileEndWithTheirDosNumber) {
  WriteUsersFile(dir_, UsersFileBytes(kThreeUsers));
  struct Case {
    // The operation that fails, the host's errno, and the exit code expected for it. EINVAL ends
    // as 1 and EIO as 30, whichever of read, close or size reports it.
    FailingFileSystem::Operation op;
    int err;
    int code;
  } cases[] = {
      {FailingFileSystem::kSeek, EINVAL, 1},
      {FailingFileSystem::kRead, EIO, 30},
      {FailingFileSystem::kClose, EIO, 30},
      {FailingFileSystem::kSize, EIO, 30},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.op);
    shutdowns = 0;
    host::SetExitProcedure(&CountShutdown);
    ScopedFailingFileSystem fs;
    fs->Fail(c.op, c.err);
    // The sequence reaches all four operations: the count asks for the size, the read seeks and
    // reads, and the close comes last. The first failing one ends the run, so the later calls are
    // not made.
    int code = HaltCode([] {
      userfile::OpenUsersFile();
      userfile::CountUserRecords();
      userfile::ReadUserRecord(1);
      userfile::CloseUsersFile();
    });
    EXPECT_EQ(code, c.code);
    EXPECT_EQ(shutdowns, 1);
    userfile::UserBaseInUse() = userfile::UserBaseState{};
    userfile::SetUsersDir("C:\\");
  }
}

// A list reads in blocks while the file is unchanged (the wall clock here is
// far past the file's times, so the blocks are kept): the same records, and
// the same ends for a short record, a host error or a file that does not open.
std::int64_t FarFuture() { return std::time(nullptr) + 100; }

TEST_F(UsersFileTest, ListReadsInBlocksGiveTheSameRecordsAndErrors) {
  std::string path = WriteUsersFile(dir_, UsersFileBytes(kThreeUsers));
  // The clock belongs to the blocks inside the state, so it is set after the constructor's reset.
  // This test does not reset the state between its cases either.
  userfile::UserBaseInUse().usersFile.blocks.SetWallClockForTest(&FarFuture);
  {
    ScopedFailingFileSystem fs;
    // Ends on record 2 after going back from 3. One open and one close for four fetches show that
    // the later ones were served from the block already read.
    for (std::int32_t n : {1, 2, 3, 2}) {
      userfile::FetchUserRecordInBlocks(n);
      EXPECT_EQ(userfile::UserName(), kThreeUsers[n - 1].name);
    }
    EXPECT_EQ(fs->Calls(FailingFileSystem::kOpen), 1);
    EXPECT_EQ(fs->Calls(FailingFileSystem::kClose), 1);
  }
  // Gone after a wait: the buffer keeps the record read before.
  std::filesystem::rename(path, path + ".OLD");
  // Tells the reader that time has passed, so the next fetch goes back to the file instead of the
  // held block. Without it, record 1 could still come from memory and the rename would go
  // unnoticed.
  userfile::UserRecordsWaited();
  userfile::FetchUserRecordInBlocks(1);
  EXPECT_EQ(userfile::UserName(), "Sonia Blake");
  std::filesystem::rename(path + ".OLD", path);

  struct Case {
    const char* name;
    std::size_t bytesLeft;  // the file cut to this size, or kept
    // Used only when err is not 0; in the first two rows kOpen merely fills the field, and the
    // shortened file causes the halt.
    FailingFileSystem::Operation op;
    int err;
    int code;
  } cases[] = {
      {"short record", 1024 + 1000, FailingFileSystem::kOpen, 0, 100},
      {"past the end", 1024, FailingFileSystem::kOpen, 0, 100},
      {"read error", 3 * 1024, FailingFileSystem::kRead, EIO, 30},
      {"close error", 3 * 1024, FailingFileSystem::kClose, EIO, 30},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    shutdowns = 0;
    host::SetExitProcedure(&CountShutdown);
    WriteUsersFile(dir_, UsersFileBytes(kThreeUsers));
    std::filesystem::resize_file(path, c.bytesLeft);
    // Blocks held from before the file was cut must not answer the fetch, or the error would not
    // show.
    userfile::UserRecordsWaited();
    ScopedFailingFileSystem fs;
    if (c.err != 0) fs->Fail(c.op, c.err);
    testing::internal::CaptureStderr();
    EXPECT_EQ(HaltCode([] { userfile::FetchUserRecordInBlocks(2); }), c.code);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Runtime error " + std::to_string(c.code) + "\n");
    EXPECT_EQ(shutdowns, 1);
  }
}

TEST_F(UsersFileTest, FieldsStopAtNulAt255BytesAndAtTheRecordEnd) {
  // A record without a single NUL: every field runs for 255 bytes.
  std::string record(1024, 'n');
  // The repeating alphabet makes a wrong offset visible: the city at 220 starts with 'M' (220 % 26
  // = 12), the state at 251 with 'R', and the last call at 391 with 'B'.
  for (std::size_t i = 0; i < record.size(); ++i) record[i] = static_cast<char>('A' + i % 26);
  WriteUsersFile(dir_, record);
  userfile::FetchUserRecord(1);
  EXPECT_EQ(userfile::UserName(), Text(record.substr(0, 255)));
  EXPECT_EQ(userfile::UserCity(), Text(record.substr(220, 255)));
  EXPECT_EQ(userfile::UserState(), Text(record.substr(251, 255)));
  EXPECT_EQ(userfile::UserLastCall(), Text(record.substr(391, 255)));

  // A name with no NUL before the city runs on into it up to the first NUL.
  std::string name(224, 'N');
  record = testing_support::UserRecordBytes({"", "Seattle", "WA", ""}, '\xb0');
  // Overwrites bytes 0 to 223 in place. The city starts at 220, so its first four letters, "Seat",
  // become N and "tle" with its NUL remains. The name then reads as 224 + 3 = 227 bytes.
  record.replace(0, name.size(), name);
  WriteUsersFile(dir_, record);
  userfile::FetchUserRecord(1);
  EXPECT_EQ(userfile::UserName(), Text(name + "tle"));
  EXPECT_EQ(userfile::UserCity(), "NNNNtle");
  EXPECT_EQ(userfile::UserState(), "WA");
  EXPECT_EQ(userfile::UserLastCall(), "");
}

TEST_F(UsersFileTest, FieldBytesComeAsTheyAre) {
  // Outer blanks, a blank city, a lowercase state and a byte above 127 must come back without
  // trimming or conversion. The hex escape ends at 'z', which is not a hex digit.
  WriteUsersFile(dir_, UsersFileBytes({{" \x99ztl Lee ", "  ", "wa", "12/22/26 09:15"}}));
  userfile::FetchUserRecord(1);
  EXPECT_EQ(userfile::UserName(), " \x99ztl Lee ");
  EXPECT_EQ(userfile::UserCity(), "  ");
  EXPECT_EQ(userfile::UserState(), "wa");
}

TEST_F(UsersFileTest, SetUserCityChangesOnlyTheBuffer) {
  std::string bytes = UsersFileBytes(kThreeUsers);
  WriteUsersFile(dir_, bytes);
  userfile::FetchUserRecord(3);
  ASSERT_EQ(userfile::UserCity(), "");
  userfile::SetUserCity("Not Available.");
  EXPECT_EQ(userfile::UserCity(), "Not Available.");
  EXPECT_EQ(userfile::UserState(), "WA");
  EXPECT_EQ(userfile::UserCity(), "Not Available.");
  EXPECT_EQ(dir_.Read("MWORK/USERS.DAT"), bytes);
  // Fetching again replaces the whole buffer, so a city set by hand lasts only until the next
  // fetch.
  userfile::FetchUserRecord(3);
  EXPECT_EQ(userfile::UserCity(), "");
  // The bytes and one NUL, as they are: a long city runs over the state.
  userfile::SetUserCity(Text(std::string(40, 'c')));
  // The state starts 31 bytes after the city, so it sees bytes 31 to 39 of the 40, nine in all,
  // and stops at the NUL written after them.
  EXPECT_EQ(userfile::UserState(), "ccccccccc");  // 40 minus the 31 bytes before it
}

TEST_F(UsersFileTest, TheFilesPathFollowsTheDirectoryEachTime) {
  // The directory is put in front as it stands, with no separator added, so it must end in a
  // backslash or be empty. Returning to the first one shows that no earlier path is kept.
  for (const char* dir : {"C:\\BBS\\", "", "D:\\TRIBBS\\NODE2\\", "C:\\BBS\\"}) {
    SCOPED_TRACE(dir);
    userfile::SetUsersDir(dir);
    EXPECT_EQ(userfile::UsersFilePath(), std::string(dir) + "MWORK\\USERS.DAT");
  }
}

TEST_F(UsersFileTest, EmptyUsersDirIsTheCurrentDirectory) {
  WriteUsersFile(dir_, UsersFileBytes(kThreeUsers));
  userfile::SetUsersDir("");
  EXPECT_EQ(userfile::UsersFilePath(), "MWORK\\USERS.DAT");
  testing_support::ScopedCurrentDir cwd(dir_.path());
  EXPECT_EQ(CountAtStartup(), 3);
  userfile::FetchUserRecord(2);
  EXPECT_EQ(userfile::UserName(), "Sonia Blake");
}

TEST_F(UsersFileTest, LongPathsOpenByTheirFirst79Characters) {
  // 79 characters name the file; what follows is cut off by DOS.
  std::string dosName = "C:\\MWORK\\" + std::string(70, 'L');
  ASSERT_EQ(dosName.size(), 79u);
  dir_.Write("MWORK/" + std::string(70, 'L'), std::string(2048, 'x'));
  userfile::RecordFile handle;
  // The path passed in has 91 characters. The file found is the one named by the first 79, and its
  // 2048 bytes then count as two records.
  userfile::RecordFileOpen(handle, Text(dosName + "\\IGNORED.DAT"));
  ASSERT_EQ(handle.isOpen, 1);
  EXPECT_EQ(handle.path, Text(dosName + "\\"));  // the handle keeps 80
  EXPECT_EQ(userfile::RecordFileCount(handle, 1024), 2);
  userfile::RecordFileClose(handle);
  EXPECT_EQ(handle.isOpen, 0);
  EXPECT_EQ(userfile::RecordFileCount(handle, 1024), -1);
  userfile::RecordFileClose(handle);  // closing a closed handle does nothing
}

TEST_F(UsersFileTest, TodayTextIsTheClocksDate) {
  host::ScopedTestClock clock(host::LocalDateTime{1999, 12, 31, 23, 59, 59, 0});
  EXPECT_EQ(userfile::TodayText(), "12/31/99");
  // One second carries the date over day, month, year and century, and the two-digit year must
  // come out as 00, not 100.
  clock->AdvanceSeconds(1);
  EXPECT_EQ(userfile::TodayText(), "01/01/00");
}

}  // namespace
