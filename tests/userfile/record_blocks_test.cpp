#include "userfile/record_blocks.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <string>

#include "support/failing_file_system.h"
#include "support/fresh_machine.h"
#include "support/temp_dir.h"

namespace {

using testing_support::FailingFileSystem;
using testing_support::ScopedEnv;
using testing_support::ScopedFailingFileSystem;
using testing_support::TempDir;

constexpr std::uint32_t kSize = 16;
constexpr std::int64_t kOldTime = 1'000'000'000;  // 2001: long before any read

// The wall clock the reads compare file times with, set by each test.
std::int64_t wallSecond = 0;
std::int64_t WallClock() { return wallSecond; }

// Record n: 16 bytes of one letter, the letter tagged by generation.
std::string Record(int n, char generation = 'a') {
  std::string record(kSize, static_cast<char>(generation + n % 20));
  record.replace(0, std::to_string(n).size(), std::to_string(n));
  return record;
}
std::string Records(int count, char generation = 'a') {
  std::string bytes;
  for (int n = 1; n <= count; ++n) bytes += Record(n, generation);
  return bytes;
}

int OpenDescriptors() {
  int count = 0;
  DIR* dir = ::opendir("/proc/self/fd");
  while (::readdir(dir) != nullptr) ++count;
  ::closedir(dir);
  return count;
}

class RecordBlocksTest : public ::testing::Test {
 public:
  RecordBlocksTest() : drive_("GANVIX_DRIVE_C", dir_.path().c_str()) {
    testing_support::FreshMachine();
    blocks_.SetWallClockForTest(&WallClock);
    // Far past the file's change time, which every write sets to now.
    wallSecond = std::time(nullptr) + 100;
  }

  // Writes the file as a board would, its modification time set to
  // modifiedSecond (its change time is now, whatever a test does).
  void WriteFile(const std::string& bytes, std::int64_t modifiedSecond = kOldTime) {
    dir_.Write("USERS.DAT", bytes);
    SetModified(modifiedSecond);
  }
  void RewriteInPlace(std::size_t offset, const std::string& bytes, std::int64_t modifiedSecond) {
    int fd = ::open(dir_.At("USERS.DAT").c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(offset)),
              static_cast<ssize_t>(bytes.size()));
    ::close(fd);
    SetModified(modifiedSecond);
  }
  void SetModified(std::int64_t second, const std::string& name = "USERS.DAT") {
    timespec times[2] = {{second, 0}, {second, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, dir_.At(name).c_str(), times, 0), 0);
  }

  // Record n as read now, checking the result's fields.
  std::string Read(std::int32_t n, std::uint32_t expectedBytes = kSize) {
    std::string buffer(kSize, '?');
    int before = OpenDescriptors();
    userfile::RecordRead got = blocks_.Read("C:\\USERS.DAT", n, buffer.data());
    EXPECT_EQ(OpenDescriptors(), before) << "the file stays open after the read";
    EXPECT_TRUE(got.opened);
    EXPECT_EQ(got.dosError, host::kDosOk);
    EXPECT_EQ(got.bytes, expectedBytes);
    return buffer;
  }

  TempDir dir_;
  ScopedEnv drive_;
  userfile::RecordBlocks blocks_{kSize};
};

TEST_F(RecordBlocksTest, AQuietFileIsReadInBlocksOfSixtyFourRecords) {
  WriteFile(Records(150));
  ScopedFailingFileSystem fs;
  for (int n = 1; n <= 150; ++n) ASSERT_EQ(Read(n), Record(n)) << n;
  // Records 1-64, 65-128, 129-150.
  EXPECT_EQ(fs->Calls(FailingFileSystem::kOpen), 3);
  EXPECT_EQ(fs->Calls(FailingFileSystem::kRead), 3);
  EXPECT_EQ(fs->Calls(FailingFileSystem::kClose), 3);
  // After a wait the next record costs a look at the file by its path, and
  // no open and no read while it is unchanged.
  blocks_.DoorWaited();
  EXPECT_EQ(Read(140), Record(140));
  EXPECT_EQ(Read(141), Record(141));
  EXPECT_EQ(fs->Calls(FailingFileSystem::kPathIdentity), 1);
  EXPECT_EQ(fs->Calls(FailingFileSystem::kOpen), 3);
  EXPECT_EQ(fs->Calls(FailingFileSystem::kIdentity), 3);
  EXPECT_EQ(fs->Calls(FailingFileSystem::kRead), 3);
  // Back to an earlier record: a new block from there.
  EXPECT_EQ(Read(2), Record(2));
  EXPECT_EQ(fs->Calls(FailingFileSystem::kRead), 4);
}

TEST_F(RecordBlocksTest, EachChangeShowsAfterTheNextWaitAndNotBefore) {
  struct Case {
    const char* name;
    void (*change)(RecordBlocksTest& t);
    std::int32_t record;  // read after the change
    std::string before;   // record as the kept block has it
    std::string after;    // record after the wait
    std::uint32_t afterBytes;
  } cases[] = {
      {"rewritten in place",
       [](RecordBlocksTest& t) { t.RewriteInPlace(4 * kSize, Record(5, 'A'), kOldTime + 1); }, 5,
       Record(5), Record(5, 'A'), kSize},
      {"appended to",
       // The size alone tells: the board's write came in the same second as
       // the one before.
       [](RecordBlocksTest& t) {
         t.dir_.Write("USERS.DAT", Records(30, 'A'));
         t.SetModified(kOldTime);
       },
       3, Record(3), Record(3, 'A'), kSize},
      {"truncated", [](RecordBlocksTest& t) { ::truncate(t.dir_.At("USERS.DAT").c_str(), 9); }, 7,
       Record(7), std::string(kSize, '\0'), 0},
      {"cut within a record",
       [](RecordBlocksTest& t) {
         ::truncate(t.dir_.At("USERS.DAT").c_str(), 6 * kSize + 5);
         t.SetModified(kOldTime);
       },
       7, Record(7), Record(7).substr(0, 5) + std::string(kSize - 5, '\0'), 5},
      {"replaced by a rename",
       // Same size, same times: only the inode tells.
       [](RecordBlocksTest& t) {
         t.dir_.Write("NEW.DAT", Records(20, 'A'));
         t.SetModified(kOldTime, "NEW.DAT");
         std::filesystem::rename(t.dir_.At("NEW.DAT"), t.dir_.At("USERS.DAT"));
       },
       9, Record(9), Record(9, 'A'), kSize},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile(Records(20));
    blocks_.Forget();
    ASSERT_EQ(Read(1), Record(1));
    c.change(*this);
    // Within the page the kept block stands.
    EXPECT_EQ(Read(c.record), c.before);
    blocks_.DoorWaited();
    EXPECT_EQ(Read(c.record, c.afterBytes), c.after);
  }
}

TEST_F(RecordBlocksTest, AChangeSeenByThePathLookOpensAndReadsTheFileAfresh) {
  struct Case {
    const char* name;
    bool failLook;  // the look by path fails: the open tells what is there
  } cases[] = {{"rewritten", false}, {"look fails", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile(Records(20));
    blocks_.Forget();
    ScopedFailingFileSystem fs;
    ASSERT_EQ(Read(1), Record(1));
    if (c.failLook) {
      fs->Fail(FailingFileSystem::kPathIdentity, EIO);
    } else {
      RewriteInPlace(2 * kSize, Record(3, 'A'), kOldTime + 1);
    }
    blocks_.DoorWaited();
    EXPECT_EQ(Read(3), c.failLook ? Record(3) : Record(3, 'A'));
    EXPECT_EQ(fs->Calls(FailingFileSystem::kPathIdentity), 1);
    EXPECT_EQ(fs->Calls(FailingFileSystem::kOpen), 2);
    EXPECT_EQ(fs->Calls(FailingFileSystem::kRead), 2);
    EXPECT_TRUE(blocks_.HoldsBlockForTest());
    // Read afresh, the new block stands until the next wait.
    EXPECT_EQ(Read(4), Record(4));
    EXPECT_EQ(fs->Calls(FailingFileSystem::kPathIdentity), 1);
  }
}

TEST_F(RecordBlocksTest, AFileChangedInTheSecondOfTheReadIsReadRecordByRecord) {
  struct Case {
    const char* name;
    bool modifiedNow;  // else the change time is the read's second
  } cases[] = {{"modified in the second of the read", true},
               {"changed in the second of the read", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile(Records(20));
    std::int64_t modified = kOldTime;
    if (c.modifiedNow) {
      wallSecond = std::time(nullptr) + 100;
      modified = wallSecond;
      SetModified(modified);
    } else {
      struct stat st {};
      ASSERT_EQ(::stat(dir_.At("USERS.DAT").c_str(), &st), 0);
      wallSecond = st.st_ctim.tv_sec;
    }
    blocks_.Forget();
    ScopedFailingFileSystem fs;
    ASSERT_EQ(Read(1), Record(1));
    EXPECT_FALSE(blocks_.HoldsBlockForTest());
    // The board writes again in the same second: the times stay as they were,
    // and the very next record shows it, with no wait between.
    RewriteInPlace(kSize, Record(2, 'A'), modified);
    EXPECT_EQ(Read(2), Record(2, 'A'));
    EXPECT_EQ(fs->Calls(FailingFileSystem::kOpen), 2);
    EXPECT_EQ(fs->Calls(FailingFileSystem::kRead), 2);
    // A second later the file is quiet, and blocks come back on their own.
    wallSecond += 2;
    Read(3);
    EXPECT_TRUE(blocks_.HoldsBlockForTest());
    wallSecond = std::time(nullptr) + 100;
  }
}

TEST_F(RecordBlocksTest, AShortLastRecordAndRecordsPastTheEnd) {
  WriteFile(Records(3) + "xyz");
  EXPECT_EQ(Read(3), Record(3));
  EXPECT_EQ(Read(4, 3), "xyz" + std::string(kSize - 3, '\0'));
  EXPECT_EQ(Read(5, 0), std::string(kSize, '\0'));
  std::string buffer = "untouched";
  userfile::RecordRead got = blocks_.Read("C:\\USERS.DAT", 0, buffer.data());
  EXPECT_EQ(got.bytes, 0u);
  EXPECT_EQ(buffer, "untouched");
}

TEST_F(RecordBlocksTest, RecordOneMayFollowAHeader) {
  userfile::RecordBlocks blocks(kSize, 7);
  blocks.SetWallClockForTest(&WallClock);
  WriteFile("HEADER!" + Records(4));
  std::string buffer(kSize, '?');
  for (int n = 1; n <= 4; ++n) {
    ASSERT_EQ(blocks.Read("C:\\USERS.DAT", n, buffer.data()).bytes, kSize);
    EXPECT_EQ(buffer, Record(n));
  }
}

TEST_F(RecordBlocksTest, AFileThatDoesNotOpenKeepsNothing) {
  WriteFile(Records(10));
  ASSERT_EQ(Read(1), Record(1));
  ASSERT_TRUE(std::filesystem::remove(dir_.At("USERS.DAT")));
  blocks_.DoorWaited();
  std::string buffer = std::string(kSize, '?');
  userfile::RecordRead got = blocks_.Read("C:\\USERS.DAT", 2, buffer.data());
  EXPECT_FALSE(got.opened);
  EXPECT_EQ(got.dosError, host::kDosFileNotFound);
  EXPECT_EQ(buffer, std::string(kSize, '?'));
  EXPECT_FALSE(blocks_.HoldsBlockForTest());
  // Back, with other records: read afresh.
  WriteFile(Records(10, 'A'));
  EXPECT_EQ(Read(2), Record(2, 'A'));
}

TEST_F(RecordBlocksTest, ErrorsOfTheOpenFileAreTheirDosNumberAndKeepNothing) {
  WriteFile(Records(10));
  struct Case {
    FailingFileSystem::Operation op;
    int err;
    int dosError;
  } cases[] = {
      {FailingFileSystem::kIdentity, EIO, host::kDosReadFault},
      {FailingFileSystem::kRead, EIO, host::kDosReadFault},
      {FailingFileSystem::kClose, EIO, host::kDosReadFault},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.op);
    blocks_.Forget();
    ScopedFailingFileSystem fs;
    fs->Fail(c.op, c.err);
    std::string buffer(kSize, '?');
    userfile::RecordRead got = blocks_.Read("C:\\USERS.DAT", 1, buffer.data());
    EXPECT_TRUE(got.opened);
    EXPECT_EQ(got.dosError, c.dosError);
    EXPECT_FALSE(blocks_.HoldsBlockForTest());
    EXPECT_EQ(fs->Calls(FailingFileSystem::kOpen), fs->Calls(FailingFileSystem::kClose));
  }
}

// A file whose writer rewrites records under exclusive locks (each record's
// byte range, or the whole file with flock): a record inside a range the
// writer holds is read as it stands, then once more, and nothing is kept
// while the writer is at work; once it lets go, blocks come back, and no lock
// of the reader's is left in the writer's way.
TEST_F(RecordBlocksTest, ARangeTheWriterHoldsIsReadTwiceAndNotKept) {
  WriteFile(Records(10));
  for (userfile::RecordLocking locking :
       {userfile::RecordLocking::kRecordRange, userfile::RecordLocking::kWholeFile}) {
    const bool whole = locking == userfile::RecordLocking::kWholeFile;
    SCOPED_TRACE(whole ? "whole file" : "record range");
    userfile::RecordBlocks blocks(kSize, 0, locking);
    blocks.SetWallClockForTest(&WallClock);
    int writer = ::open(dir_.At("USERS.DAT").c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(writer, 0);
    struct flock range {};
    range.l_type = F_WRLCK;
    range.l_whence = SEEK_SET;
    range.l_start = 4 * kSize;  // record 5
    range.l_len = kSize;
    if (whole)
      ASSERT_EQ(::flock(writer, LOCK_EX | LOCK_NB), 0);
    else
      ASSERT_EQ(::fcntl(writer, F_OFD_SETLK, &range), 0);

    ScopedFailingFileSystem fs;
    std::string buffer(kSize, '?');
    // Record 1's block takes in the writer's record: record 1 alone, twice.
    ASSERT_EQ(blocks.Read("C:\\USERS.DAT", 1, buffer.data()).bytes, kSize);
    EXPECT_EQ(buffer, Record(1));
    EXPECT_FALSE(blocks.HoldsBlockForTest());
    EXPECT_EQ(fs->Calls(FailingFileSystem::kRead), 2);
    // The writer's own record, as it stands.
    ASSERT_EQ(blocks.Read("C:\\USERS.DAT", 5, buffer.data()).bytes, kSize);
    EXPECT_EQ(buffer, Record(5));
    EXPECT_FALSE(blocks.HoldsBlockForTest());
    EXPECT_EQ(fs->Calls(FailingFileSystem::kRead), 4);

    // The writer lets go: one read for the block, kept.
    if (whole) {
      ::flock(writer, LOCK_UN);
    } else {
      range.l_type = F_UNLCK;
      ::fcntl(writer, F_OFD_SETLK, &range);
    }
    ASSERT_EQ(blocks.Read("C:\\USERS.DAT", 5, buffer.data()).bytes, kSize);
    EXPECT_EQ(buffer, Record(5));
    EXPECT_TRUE(blocks.HoldsBlockForTest());
    EXPECT_EQ(fs->Calls(FailingFileSystem::kRead), 5);
    EXPECT_EQ(fs->Calls(FailingFileSystem::kOpen), fs->Calls(FailingFileSystem::kClose));
    // Nothing of the reader's is in the writer's way.
    if (whole) {
      EXPECT_EQ(::flock(writer, LOCK_EX | LOCK_NB), 0);
    } else {
      range.l_type = F_WRLCK;
      range.l_start = 0;
      range.l_len = 0;
      EXPECT_EQ(::fcntl(writer, F_OFD_SETLK, &range), 0);
    }
    ::close(writer);
  }
}

}  // namespace
