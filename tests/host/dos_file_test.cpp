/*
 * Checks the DOS-style file calls on real temporary files: first how a DOS path becomes a host
 * path, then opening, then seeking, reading and sizing through the handle, and last the errno
 * table behind the error numbers. DosPathTest maps drive Q: to a temporary directory, while
 * DosFileTest starts with one ten-byte file already open. Where a host failure, a short read or a
 * call count matters, a ScopedFailingFileSystem is installed for the rest of that test. Results
 * are DOS error numbers, with 0 for success.
 */
#include "host/dos_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "host/diagnostics.h"
#include "support/failing_file_system.h"
#include "support/temp_dir.h"
#include "support/unix_socket.h"

namespace {

using host::DosOpenMode;
using testing_support::FailingFileSystem;
using testing_support::ScopedCurrentDir;
using testing_support::ScopedEnv;
using testing_support::ScopedFailingFileSystem;
using testing_support::TempDir;

// Works on its own copy, so the caller's path keeps its slashes.
std::string Backslashed(std::string path) {
  for (char& c : path) {
    if (c == '/') c = '\\';
  }
  return path;
}

// The "dup" and "exact" directories hold names that differ by case alone, so the host file system
// must be case-sensitive. dir_ is declared before drive_ because the setting is built from its
// path.
class DosPathTest : public ::testing::Test {
 protected:
  DosPathTest() : drive_("GANVIX_DRIVE_Q", dir_.path().c_str()) {
    dir_.Write("MWORK/USERS.DAT", "users");
    dir_.Write("Mixed/File.txt", "x");
    dir_.Write("dup/abc", "lower");
    dir_.Write("dup/ABC", "upper");
    dir_.Write("exact/Name", "mixed");
    dir_.Write("exact/NAME", "upper");
  }
  TempDir dir_;
  ScopedEnv drive_;
};

// Capitals sort before small letters in byte order. So "Abc", matching neither spelling in dup
// exactly, gives "ABC" rather than "abc", and "name" gives "NAME". A directory that is not found
// leaves the rest of the path as typed, as in "nowhere/x".
TEST_F(DosPathTest, ResolvesSeparatorsDrivesAndCase) {
  struct Case {
    std::string dosPath;
    std::string hostRelative;
  } cases[] = {
      {"Q:\\MWORK\\USERS.DAT", "MWORK/USERS.DAT"},
      {"Q:/MWORK/USERS.DAT", "MWORK/USERS.DAT"},
      {"Q:\\MWORK/USERS.DAT", "MWORK/USERS.DAT"},
      {"q:\\mwork\\users.dat", "MWORK/USERS.DAT"},  // drive letters too ignore case
      {"Q:MWORK\\USERS.DAT", "MWORK/USERS.DAT"},    // X:name is X:\name
      {"Q:\\\\MWORK\\\\USERS.DAT", "MWORK/USERS.DAT"},
      {"Q:\\mixed\\FILE.TXT", "Mixed/File.txt"},
      {"Q:\\dup\\Abc", "dup/ABC"},        // two matches: the first in byte order
      {"Q:\\exact\\Name", "exact/Name"},  // an exact match wins over earlier ones
      {"Q:\\exact\\name", "exact/NAME"},
      {"Q:\\mwork\\NEW.DAT", "MWORK/NEW.DAT"},  // the last component need not exist
      {"Q:\\nowhere\\x", "nowhere/x"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dosPath);
    EXPECT_EQ(host::ResolveDosPath(c.dosPath), dir_.At(c.hostRelative));
  }
}

TEST_F(DosPathTest, PathsWithoutDriveStartAtTheRootOrTheCurrentDirectory) {
  // The absolute path begins with a backslash once converted, so it starts at the host's root; its
  // last two components still go through the search that ignores case.
  EXPECT_EQ(host::ResolveDosPath(Backslashed(dir_.At("mwork\\users.dat"))),
            dir_.At("MWORK/USERS.DAT"));
  ScopedCurrentDir cwd(dir_.path());
  // A relative DOS path gives a relative host path, so the result holds only while the current
  // directory stays the same.
  EXPECT_EQ(host::ResolveDosPath("mwork\\users.dat"), "MWORK/USERS.DAT");
  int handle = -1;
  ASSERT_EQ(host::DosOpen("MWORK\\USERS.DAT", DosOpenMode::kReadOnlyDenyNone, &handle), 0);
  EXPECT_EQ(host::DosClose(handle), 0);
}

TEST_F(DosPathTest, DriveWithoutSettingIsTheRoot) {
  ScopedEnv unset("GANVIX_DRIVE_Z", nullptr);
  EXPECT_EQ(host::ResolveDosPath("Z:\\tmp"), "/tmp");
  EXPECT_EQ(host::ResolveDosPath("Z:"), "/");
  // An empty setting counts the same as none: "Z:\tmp" is still "/tmp".
  ScopedEnv empty("GANVIX_DRIVE_Z", "");
  EXPECT_EQ(host::ResolveDosPath("Z:\\tmp"), "/tmp");
}

// The number depends on which component fails. A missing last name is file not found; a missing
// directory, or a file used as one, is path not found; a directory opened as a file is access
// denied.
TEST_F(DosPathTest, OpenFailuresAreDosErrorNumbers) {
  struct Case {
    std::string dosPath;
    DosOpenMode mode;
    int error;
  } cases[] = {
      {"Q:\\MWORK\\MISSING.DAT", DosOpenMode::kReadOnlyDenyNone, host::kDosFileNotFound},
      {"Q:\\NODIR\\USERS.DAT", DosOpenMode::kReadOnlyDenyNone, host::kDosPathNotFound},
      {"Q:\\MWORK\\USERS.DAT\\X", DosOpenMode::kReadOnlyDenyNone, host::kDosPathNotFound},
      {"Q:\\MWORK", DosOpenMode::kReadOnlyDenyNone, host::kDosAccessDenied},
      {"", DosOpenMode::kReadOnlyDenyNone, host::kDosFileNotFound},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dosPath);
    // The odd start value shows that a failed open leaves the caller's handle untouched.
    int handle = -7;
    EXPECT_EQ(host::DosOpen(c.dosPath, c.mode, &handle), c.error);
    EXPECT_EQ(handle, -7);
  }
  // An open never creates the file.
  EXPECT_NE(access(dir_.At("MWORK/MISSING.DAT").c_str(), F_OK), 0);
}

TEST_F(DosPathTest, OpensForReadingOnlyWithoutBlockingAndCloseOnExec) {
  int ro = -1;
  ASSERT_EQ(host::DosOpen("q:\\mwork\\users.dat", DosOpenMode::kReadOnlyDenyNone, &ro), 0);
  // Close-on-exec keeps the descriptor from passing to a program the process starts.
  EXPECT_NE(fcntl(ro, F_GETFD) & FD_CLOEXEC, 0);
  EXPECT_EQ(fcntl(ro, F_GETFL) & O_ACCMODE, O_RDONLY);
  EXPECT_EQ(write(ro, "U", 1), -1) << "the door never writes a file";
  // Nothing is locked against the board, which writes while the door reads.
  int board = open(dir_.At("MWORK/USERS.DAT").c_str(), O_WRONLY);
  ASSERT_GE(board, 0);
  // The second descriptor has its own offset, so this replaces the first byte of "users". The
  // door's offset is still 0, and its next read must see the new 'U'.
  EXPECT_EQ(write(board, "U", 1), 1);
  close(board);
  char c = 0;
  EXPECT_EQ(host::DosReadExact(ro, &c, 1), 0);
  EXPECT_EQ(c, 'U');
  EXPECT_EQ(host::DosClose(ro), 0);
}

// Only regular files open: nothing else at the path can block the door, feed
// it endless bytes or be written.
TEST_F(DosPathTest, AnythingButARegularFileIsRefused) {
  ASSERT_EQ(mkfifo(dir_.At("fifo").c_str(), 0600), 0);
  // The links are judged by what they lead to: the kind expected below is a character device, not
  // a link.
  ASSERT_EQ(symlink("/dev/zero", dir_.At("zero").c_str()), 0);
  ASSERT_EQ(symlink("/dev/null", dir_.At("null").c_str()), 0);
  int server = testing_support::BindUnix(dir_.At("sock"), true);
  ASSERT_GE(server, 0);
  struct Case {
    const char* dosPath;
    // HostFileKind takes a host path, so the name is given here in its real case, while dosPath
    // may differ from it.
    const char* hostName;
    const char* kind;
  } cases[] = {
      {"Q:\\FIFO", "fifo", "a FIFO"},
      {"Q:\\ZERO", "zero", "a character device"},
      {"Q:\\null", "null", "a character device"},
      {"Q:\\sock", "sock", "a socket"},
      {"Q:\\mwork", "MWORK", "a directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dosPath);
    int handle = -7;
    EXPECT_EQ(host::DosOpen(c.dosPath, DosOpenMode::kReadOnlyDenyNone, &handle),
              host::kDosAccessDenied);
    EXPECT_EQ(handle, -7);
    EXPECT_EQ(host::FileKindText(*host::HostFileKind(dir_.At(c.hostName))), std::string(c.kind));
  }
  close(server);
}

// A file found without regard to case costs its directory scan once; later
// opens of the same DOS path go straight to the host file, unchecked, until
// an open fails.
TEST_F(DosPathTest, HostPathIsFoundOnceAndKeptUntilAnOpenFails) {
  // Counts the calls that reach the host, which shows whether a lookup was repeated or skipped.
  ScopedFailingFileSystem fs;
  auto openOnce = [] {
    int handle = -1;
    int error = host::DosOpen("q:\\mwork\\users.dat", DosOpenMode::kReadOnlyDenyNone, &handle);
    // Closing each handle keeps the hundred opens below from using up descriptors.
    if (error == host::kDosOk) host::DosClose(handle);
    return error;
  };
  ASSERT_EQ(openOnce(), 0);
  EXPECT_EQ(fs->Calls(FailingFileSystem::kOpen), 2);  // exact case, then the match
  EXPECT_EQ(fs->Calls(FailingFileSystem::kKind), 1);
  for (int i = 0; i < 100; ++i) ASSERT_EQ(openOnce(), 0);
  // 2 opens from the first time plus one for each of the 100 repeats; a second try at the typed
  // spelling would give 202.
  EXPECT_EQ(fs->Calls(FailingFileSystem::kOpen), 102);
  EXPECT_EQ(fs->Calls(FailingFileSystem::kKind), 1);

  // The board writes the file under another case: looked up afresh.
  ASSERT_EQ(rename(dir_.At("MWORK/USERS.DAT").c_str(), dir_.At("MWORK/Users.Dat").c_str()), 0);
  // The kept path now names nothing, so the open fails, the directory is searched again and the
  // new spelling replaces the old.
  ASSERT_EQ(openOnce(), 0);
  EXPECT_EQ(fs->Calls(FailingFileSystem::kKind), 2);
  // A FIFO in its place afterwards is refused like any other.
  ASSERT_EQ(rename(dir_.At("MWORK/Users.Dat").c_str(), dir_.At("MWORK/gone").c_str()), 0);
  ASSERT_EQ(mkfifo(dir_.At("MWORK/USERS.dat").c_str(), 0600), 0);
  // The kept "Users.Dat" is gone too, so the new search finds the FIFO under a third spelling. The
  // check for a regular file must therefore apply to a path found again, not just to the first
  // one.
  EXPECT_EQ(openOnce(), host::kDosAccessDenied);
  // Another failure of the kept path is the open's own answer.
  ASSERT_EQ(unlink(dir_.At("MWORK/USERS.dat").c_str()), 0);
  ASSERT_EQ(rename(dir_.At("MWORK/gone").c_str(), dir_.At("MWORK/USERS.DAT").c_str()), 0);
  ASSERT_EQ(openOnce(), 0);
  // The failure set here hits one open and is then used up. If the code searched again and retried
  // on this error, the retry would succeed and hide the real answer.
  fs->Fail(FailingFileSystem::kOpen, EMFILE);
  EXPECT_EQ(openOnce(), host::kDosTooManyOpenFiles);
  EXPECT_EQ(openOnce(), 0);
}

// Holds a file of ten known bytes, so a byte's value equals its offset. A handle_ of -1 means
// there is nothing to close. The constructor uses EXPECT because gtest's ASSERT macros return from
// the function and cannot be used in a constructor.
class DosFileTest : public ::testing::Test {
 protected:
  DosFileTest() {
    dir_.Write("F.DAT", "0123456789");
    EXPECT_EQ(host::DosOpen(dir_.At("F.DAT"), DosOpenMode::kReadOnlyDenyNone, &handle_), 0);
  }
  ~DosFileTest() override {
    if (handle_ >= 0) host::DosClose(handle_);
  }
  TempDir dir_;
  int handle_ = -1;
};

TEST_F(DosFileTest, SeekReadAndSize) {
  std::uint32_t size = 0;
  EXPECT_EQ(host::DosFileSize(handle_, &size), 0);
  EXPECT_EQ(size, 10u);
  char buf[8] = {};
  // From offset 6 of 10, a request for 8 bytes gets 4. A short read is success with a smaller
  // count, and at the end of the file the count is 0, still without an error.
  EXPECT_EQ(host::DosSeek(handle_, 6), 0);
  std::uint32_t got = 99;
  EXPECT_EQ(host::DosRead(handle_, buf, 8, &got), 0);
  EXPECT_EQ(got, 4u);
  EXPECT_EQ(std::string(buf, 4), "6789");
  EXPECT_EQ(host::DosRead(handle_, buf, 8, &got), 0);
  EXPECT_EQ(got, 0u);
  // Past the end is a valid position; the read there finds nothing.
  EXPECT_EQ(host::DosSeek(handle_, 5000), 0);
  EXPECT_EQ(host::DosRead(handle_, buf, 8, &got), 0);
  EXPECT_EQ(got, 0u);
}

TEST_F(DosFileTest, ReadExactFailsWith100WhenBytesAreMissing) {
  char buf[10] = {};
  EXPECT_EQ(host::DosSeek(handle_, 0), 0);
  EXPECT_EQ(host::DosReadExact(handle_, buf, 10), 0);
  EXPECT_EQ(std::string(buf, 10), "0123456789");
  EXPECT_EQ(host::DosSeek(handle_, 1), 0);
  // Nine bytes remain from offset 1, so ten cannot be read. The attempt uses up those nine, which
  // is why the single byte asked for next is missing as well.
  EXPECT_EQ(host::DosReadExact(handle_, buf, 10), host::kDosDiskReadError);
  EXPECT_EQ(host::DosReadExact(handle_, buf, 1), host::kDosDiskReadError);
}

TEST_F(DosFileTest, ReadExactAtReadsThereOrFailsWith100) {
  char buf[4] = {};
  EXPECT_EQ(host::DosReadExactAt(handle_, 6, buf, 4), 0);
  EXPECT_EQ(std::string(buf, 4), "6789");
  EXPECT_EQ(host::DosReadExactAt(handle_, 0, buf, 2), 0);
  EXPECT_EQ(std::string(buf, 2), "01");
  // 7 + 4 passes the end at 10, and offset 10 has no byte at all. The largest 32-bit offset must
  // behave the same way: it is a far position, not a negative one, so the answer is a disk read
  // error and not a seek error.
  EXPECT_EQ(host::DosReadExactAt(handle_, 7, buf, 4), host::kDosDiskReadError);
  EXPECT_EQ(host::DosReadExactAt(handle_, 10, buf, 1), host::kDosDiskReadError);
  EXPECT_EQ(host::DosReadExactAt(handle_, 0xFFFFFFFFu, buf, 1), host::kDosDiskReadError);
  ScopedFailingFileSystem fs;
  // With at most three bytes per host read, the ten bytes arrive in pieces, and each piece must
  // land after the one before.
  fs->LimitReads(3);
  char whole[10] = {};
  EXPECT_EQ(host::DosReadExactAt(handle_, 0, whole, 10), 0);
  EXPECT_EQ(std::string(whole, 10), "0123456789");
  // A failure to reach the position and a failure to read there keep separate numbers, although
  // one call does both.
  fs->Fail(FailingFileSystem::kSeek, ESPIPE);
  EXPECT_EQ(host::DosReadExactAt(handle_, 0, buf, 1), host::kDosSeekError);
  fs->Fail(FailingFileSystem::kRead, EIO);
  EXPECT_EQ(host::DosReadExactAt(handle_, 0, buf, 1), host::kDosReadFault);
}

TEST_F(DosFileTest, ClosedHandleIsInvalid) {
  ASSERT_EQ(host::DosClose(handle_), 0);
  int closed = handle_;
  // Cleared so that the destructor does not close the number again; the system may have given it
  // to another file by then.
  handle_ = -1;
  char buf[1];
  std::uint32_t size = 0;
  std::uint32_t got = 0;
  EXPECT_EQ(host::DosClose(closed), host::kDosInvalidHandle);
  EXPECT_EQ(host::DosSeek(closed, 0), host::kDosInvalidHandle);
  EXPECT_EQ(host::DosRead(closed, buf, 1, &got), host::kDosInvalidHandle);
  EXPECT_EQ(host::DosFileSize(closed, &size), host::kDosInvalidHandle);
  EXPECT_EQ(host::DosReadExactAt(closed, 0, buf, 1), host::kDosInvalidHandle);
}

TEST_F(DosFileTest, HostFailuresArriveAsDosNumbers) {
  ScopedFailingFileSystem fs;
  char buf[10];
  std::uint32_t size = 0;
  fs->Fail(FailingFileSystem::kSeek, ESPIPE);
  EXPECT_EQ(host::DosSeek(handle_, 0), host::kDosSeekError);
  // The set failure is used up by one call, so the same handle works again: an error does not
  // spoil it.
  EXPECT_EQ(host::DosSeek(handle_, 0), 0);
  fs->Fail(FailingFileSystem::kRead, EIO);
  EXPECT_EQ(host::DosReadExact(handle_, buf, 10), host::kDosReadFault);
  fs->Fail(FailingFileSystem::kSize, EIO);
  EXPECT_EQ(host::DosFileSize(handle_, &size), host::kDosReadFault);
  fs->Fail(FailingFileSystem::kOpen, EACCES);
  int other = -1;
  EXPECT_EQ(host::DosOpen(dir_.At("F.DAT"), DosOpenMode::kReadOnlyDenyNone, &other),
            host::kDosAccessDenied);
}

TEST_F(DosFileTest, ReadsCollectPiecesUntilTheCountArrives) {
  ScopedFailingFileSystem fs;
  fs->LimitReads(3);
  char buf[10] = {};
  EXPECT_EQ(host::DosReadExact(handle_, buf, 10), 0);
  EXPECT_EQ(std::string(buf, 10), "0123456789");
  // Pieces of 3, 3, 3 and 1 make ten bytes in 4 reads; no further read is made once the count is
  // reached.
  EXPECT_EQ(fs->Calls(FailingFileSystem::kRead), 4);
}

// Several host errors share one DOS number, so the errno cannot be recovered from the result. A
// full descriptor table of the process or of the system both give 4, for example.
TEST(DosErrorTest, ErrnoMapsToDosNumbers) {
  struct Case {
    int err;
    int dos;
  } cases[] = {
      {0, 0},          {ENOENT, 2}, {ENOTDIR, 3},  {ENAMETOOLONG, 3}, {ELOOP, 3},
      {EMFILE, 4},     {ENFILE, 4}, {EACCES, 5},   {EPERM, 5},        {EISDIR, 5},
      {EROFS, 5},      {EBADF, 6},  {ENOMEM, 8},   {EINVAL, 1},       {ESPIPE, 25},
      {EOVERFLOW, 25}, {EIO, 30},   {ETXTBSY, 32}, {EBUSY, 32},       {ENOSPC, 31},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.err);
    EXPECT_EQ(host::DosErrorFromErrno(c.err), c.dos);
  }
}

}  // namespace
