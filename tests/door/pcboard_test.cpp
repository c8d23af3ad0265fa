/*
 * Checks ReadPcboard, which fills the door's session from two binary drop files. PCBOARD.SYS gives
 * the caller's name, rate, port, graphics flag and minutes, and also the number of the caller's
 * record in USERS, where the security level is found. Each test builds both files as bytes, writes
 * them to the test drive and runs the reader with halts captured, then looks at the shared session
 * or at the error text. The files must be written before Read is called, and tests that loop over
 * cases have to clear what the case before left behind.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "console/console.h"
#include "door/config.h"
#include "door/door.h"
#include "door/door_test_support.h"
#include "door/drop_files.h"
#include "support/failing_file_system.h"
#include "support/fresh_machine.h"

namespace door {
namespace {

using door_test::DoorTest;
using door_test::FailureOnStderr;
using door_test::RunCapturingHalt;

// The PCBOARD.SYS fields the door reads; everything else is filler bytes.
struct PcboardSys {
  // Letter case matters: the cases below expect 'Y' to turn ANSI on and 'y' to leave it off.
  char graphics = 'Y';
  std::string rate = "9600 ";  // 5 bytes
  // Counts from 1, so 0 and -1 are values the reader must refuse.
  std::int16_t userRecord = 1;
  std::string name = "ANN LEE";  // padded to 25
  std::int16_t minutesLeft = 45;
  // A character, not a number: the port is its code less that of '0'.
  char port = '1';
  // Length of the finished file. Less than 128 makes a file that is cut short, more adds filler at
  // the end.
  std::size_t size = 128;

  // Puts each field at its fixed offset in a 128-byte record. The text fields are replaced by
  // exactly as many bytes as they had, so the offsets after them do not move.
  std::string Bytes() const {
    std::string b(128, '\x01');  // no blanks, so blank trimming shows
    b[11] = graphics;
    // Padding first and cutting second gives 5 bytes whatever the length: "9600" gets a blank at
    // the end, "Local" fits as it is.
    b.replace(18, 5, (rate + std::string(5, ' ')).substr(0, 5));
    // Low byte first: record 3 is stored as 03 00, and -1 as FF FF.
    b[23] = static_cast<char>(userRecord & 0xFF);
    b[24] = static_cast<char>((userRecord >> 8) & 0xFF);
    b.replace(84, 25, (name + std::string(25, ' ')).substr(0, 25));
    b[109] = static_cast<char>(minutesLeft & 0xFF);
    b[110] = static_cast<char>((minutesLeft >> 8) & 0xFF);
    b[125] = port;
    // Comes last because the writes above need all 128 bytes to be there, even when the file is to
    // end up empty.
    b.resize(size, '\x01');
    return b;
  }
};

// USERS records of 400 bytes; record i (from 1) holds security level 10 * i.
std::string Users(int records) {
  std::string b;
  for (int i = 1; i <= records; ++i) {
    // The filler differs from the security byte of each record the tests build, so a read at a
    // wrong offset gives a wrong level.
    std::string record(400, static_cast<char>(0xEE));
    // The level is one byte, so 10 * i fits up to record 25.
    record[107] = static_cast<char>(10 * i);
    b += record;
  }
  return b;
}

// Fixture that owns the drop directory and starts the reader. The tests set up the files, call
// Read and then look at the session it filled.
class PcboardTest : public DoorTest {
 protected:
  // The directory has to exist before a test writes the first drop file into it.
  PcboardTest() { drive().MakeDir("drop"); }

  void WriteDrop(const PcboardSys& sys, const std::string& users) {
    WriteFile("drop/PCBOARD.SYS", sys.Bytes());
    WriteFile("drop/USERS", users);
  }

  // Points the session at the drop directory and runs the reader. A halt comes back as part of the
  // outcome, with the exit code and stderr text, so a test can check it and go on. The path is set
  // again on each call because a test may have replaced the session.
  door_test::StartupOutcome Read() {
    // The directory's own case: an open by the exact name needs one host call.
    door::Current().session.dropPath = "C:\\drop\\";
    return RunCapturingHalt(ReadPcboard);
  }
};

TEST_F(PcboardTest, FillsTheCallerFromBothRecords) {
  PcboardSys sys;
  sys.userRecord = 3;
  // Two blanks in front and the padding behind: both must be gone from userName.
  sys.name = "  ANN LEE";
  WriteDrop(sys, Users(4));
  auto outcome = Read();
  ASSERT_FALSE(outcome.halted) << outcome.stderrText;
  EXPECT_EQ(door::Current().session.ansiEnabled, true);
  EXPECT_EQ(door::Current().session.baudRate, 9600);
  EXPECT_EQ(door::Current().session.userName, "ANN LEE");
  EXPECT_EQ(door::Current().session.timeLimit, 45);
  EXPECT_EQ(door::Current().session.comPort, 1);
  EXPECT_EQ(door::Current().session.securityLevel, 30);  // USERS bytes 800 to 1199
}

TEST_F(PcboardTest, FieldCases) {
  struct Case {
    const char* name;
    PcboardSys sys;
    bool ansi;
    std::int32_t rate;
    std::string userName;
    std::int16_t comPort;
    std::int16_t minutes;
  };
  // Starts from the default record and applies one change, so a row shows just the field it is
  // about.
  auto with = [](auto change) {
    PcboardSys s;
    change(s);
    return s;
  };
  // The port is the byte less 48: '0' gives 0, a blank (32) gives -16 and FFh gives 255 - 48 =
  // 207, so the byte is taken as unsigned. A rate that is the word Local reads as 0. The name with
  // a NUL is built with its length, 4, since a plain literal would end at the NUL.
  const std::vector<Case> cases = {
      {"Local", with([](PcboardSys& s) { s.rate = "Local"; }), true, 0, "ANN LEE", 1, 45},
      {"rate with leading blank", with([](PcboardSys& s) { s.rate = " 2400"; }), true, 2400,
       "ANN LEE", 1, 45},
      {"rate of five digits", with([](PcboardSys& s) { s.rate = "14400"; }), true, 14400, "ANN LEE",
       1, 45},
      {"graphics y", with([](PcboardSys& s) { s.graphics = 'y'; }), false, 9600, "ANN LEE", 1, 45},
      {"port digit 0", with([](PcboardSys& s) { s.port = '0'; }), true, 9600, "ANN LEE", 0, 45},
      {"port blank", with([](PcboardSys& s) { s.port = ' '; }), true, 9600, "ANN LEE", -16, 45},
      {"port byte FFh", with([](PcboardSys& s) { s.port = '\xFF'; }), true, 9600, "ANN LEE", 207,
       45},
      {"name of 25 blanks", with([](PcboardSys& s) { s.name = ""; }), true, 9600, "", 1, 45},
      {"NUL stays in the name", with([](PcboardSys& s) { s.name = std::string("BO\0B", 4); }), true,
       9600, std::string("BO\0B", 4), 1, 45},
      {"name fills the field", with([](PcboardSys& s) { s.name = std::string(25, 'Z'); }), true,
       9600, std::string(25, 'Z'), 1, 45},
      {"negative minutes", with([](PcboardSys& s) { s.minutesLeft = -5; }), true, 9600, "ANN LEE",
       1, -5},
      {"longer file", with([](PcboardSys& s) { s.size = 300; }), true, 9600, "ANN LEE", 1, 45},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh session keeps a value read in the last case from passing for one read in this case.
    door::Current().session = door::DoorSession{};
    WriteDrop(c.sys, Users(1));
    auto outcome = Read();
    ASSERT_FALSE(outcome.halted) << outcome.stderrText;
    EXPECT_EQ(door::Current().session.ansiEnabled, c.ansi);
    EXPECT_EQ(door::Current().session.baudRate, c.rate);
    EXPECT_EQ(door::Current().session.userName, c.userName);
    EXPECT_EQ(door::Current().session.comPort, c.comPort);
    EXPECT_EQ(door::Current().session.timeLimit, c.minutes);
    EXPECT_EQ(door::Current().session.securityLevel, 10);
  }
}

TEST_F(PcboardTest, SecurityIsAnUnsignedByte) {
  std::string users = Users(1);
  // FAh is 250 unsigned but -6 as a signed char, so a sign slip would show.
  users[107] = static_cast<char>(0xFA);
  WriteDrop(PcboardSys{}, users);
  Read();
  EXPECT_EQ(door::Current().session.securityLevel, 250);
}

TEST_F(PcboardTest, Failures) {
  // Read sets the path as C:\drop\, yet the messages show it in capitals.
  const std::string p = "C:\\DROP\\";
  struct Case {
    const char* name;
    std::int16_t userRecord;
    std::size_t size;
    int users;
    std::string message;
  };
  // Record n starts at (n - 1) * 400. Record 0 would start at -400, and record 3 of a USERS file
  // with two records starts at 800, just where the file ends. In the first two rows PCBOARD.SYS
  // itself is too short, so the message names that file instead.
  const Case cases[] = {
      {"127 bytes", 1, 127, 1, "ERROR reading from file: " + p + "PCBOARD.SYS!"},
      {"empty PCBOARD.SYS", 1, 0, 1, "ERROR reading from file: " + p + "PCBOARD.SYS!"},
      {"record 0", 0, 128, 2, "ERROR reading from file: " + p + "USERS!"},
      {"record -1", -1, 128, 2, "ERROR reading from file: " + p + "USERS!"},
      {"record beyond USERS", 3, 128, 2, "ERROR reading from file: " + p + "USERS!"},
      {"empty USERS", 1, 128, 0, "ERROR reading from file: " + p + "USERS!"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case here ends in a halt, so the whole machine is renewed and not just the session.
    testing_support::FreshMachine();
    PcboardSys sys;
    sys.userRecord = c.userRecord;
    sys.size = c.size;
    WriteDrop(sys, Users(c.users));
    auto outcome = Read();
    EXPECT_TRUE(outcome.halted);
    EXPECT_EQ(outcome.exitCode, 1);
    EXPECT_EQ(outcome.stderrText, FailureOnStderr(c.message));
  }
}

// The upper edge of the valid range: record 2 of 2 fills bytes 400 to 799, the last of the file.
// The failing neighbour, record 3 of 2, is in the table above.
TEST_F(PcboardTest, LastUsersRecordIsRead) {
  PcboardSys sys;
  sys.userRecord = 2;
  WriteDrop(sys, Users(2));
  auto outcome = Read();
  ASSERT_FALSE(outcome.halted) << outcome.stderrText;
  EXPECT_EQ(door::Current().session.securityLevel, 20);
}

TEST_F(PcboardTest, BothFilesAreTestedBeforeEitherIsOpened) {
  WriteFile("drop/PCBOARD.SYS", PcboardSys{}.Bytes());
  // No failure is armed here; the file system is in place to count calls.
  testing_support::ScopedFailingFileSystem fs;
  auto outcome = Read();
  EXPECT_EQ(outcome.stderrText, FailureOnStderr("ERROR: C:\\DROP\\USERS not found!"));
  // With USERS missing, not one byte of PCBOARD.SYS may have been read.
  EXPECT_EQ(fs->Calls(testing_support::FailingFileSystem::kRead), 0);

  WriteFile("drop/USERS", Users(1));
  // Now the other file is the missing one. If the unlink failed, both files would be there and the
  // second half would check nothing.
  ASSERT_EQ(unlink(drive().At("drop/PCBOARD.SYS").c_str()), 0);
  outcome = Read();
  EXPECT_EQ(outcome.stderrText, FailureOnStderr("ERROR: C:\\DROP\\PCBOARD.SYS not found!"));
}

TEST_F(PcboardTest, OpenAndCloseFailures) {
  using FS = testing_support::FailingFileSystem;
  struct Case {
    const char* name;
    FS::Operation op;
    int after;
    std::string message;
  };
  // Opens: two existence tests, PCBOARD.SYS, USERS (the first try, by the
  // name as given). Closes likewise.
  const Case cases[] = {
      {"PCBOARD.SYS does not open", FS::kOpen, 2, "ERROR opening file:  C:\\DROP\\PCBOARD.SYS!"},
      {"USERS does not open", FS::kOpen, 3, "ERROR opening file:  C:\\DROP\\USERS!"},
      {"PCBOARD.SYS does not close", FS::kClose, 2,
       "ERROR reading from file: C:\\DROP\\PCBOARD.SYS!"},
      {"USERS seek fails", FS::kSeek, 1, "ERROR reading from file: C:\\DROP\\USERS!"},
      {"USERS read fails", FS::kRead, 1, "ERROR reading from file: C:\\DROP\\USERS!"},
      {"USERS does not close", FS::kClose, 3, "ERROR reading from file: C:\\DROP\\USERS!"},
  };
  WriteFile("drop/pcboard.sys", PcboardSys{}.Bytes());
  WriteFile("drop/USERS", Users(1));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Made anew for each case, so that a failure armed for one case does not reach the next.
    testing_support::ScopedFailingFileSystem fs;
    // The last argument is how many calls of that kind go through first. With 2 on kOpen the
    // existence tests pass and the open of PCBOARD.SYS fails; with 1 on kRead, PCBOARD.SYS is read
    // and the read of USERS fails. A close that fails is reported with the same text as a failed
    // read.
    fs->Fail(c.op, EIO, 1, c.after);
    auto outcome = Read();
    EXPECT_EQ(outcome.stderrText, FailureOnStderr(c.message));
  }
}

TEST_F(PcboardTest, FilesFoundWhateverTheirCase) {
  // Both names are in small letters here, while the messages in the other tests show them in
  // capitals.
  WriteFile("drop/pcboard.sys", PcboardSys{}.Bytes());
  WriteFile("drop/users", Users(1));
  auto outcome = Read();
  EXPECT_FALSE(outcome.halted) << outcome.stderrText;
}

}  // namespace
}  // namespace door
