// The Synchronet, WWIV and Mystic user bases: the files the boards' own code
// wrote, fixtures for the edge cases, and the reader's ways with a file the
// board rewrites, replaces or cuts short while the door lists it.
#include "userfile/board_user_base.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "host/diagnostics.h"
#include "support/board_records.h"
#include "support/failing_file_system.h"
#include "support/real_userbases.h"
#include "support/temp_dir.h"
#include "userfile/user_base_mystic.h"
#include "userfile/user_base_synchronet.h"
#include "userfile/user_base_wwiv.h"

namespace {

using testing_support::DosPacked;
using testing_support::MysticUser;
using testing_support::ScopedEnv;
using testing_support::SynchronetDatUser;
using testing_support::SynchronetTabLine;
using testing_support::SynchronetTabUser;
using testing_support::TempDir;
using testing_support::WwivUser;
using userfile::BoardUser;

// Local time two hours ahead of UTC, the whole year round.
constexpr const char* kTwoHoursAhead = "GNX-2";
constexpr const char* kSecret = "S3CRET!";

// Every user the base lists, in record order: "n|name|city|state|last call".
std::vector<std::string> Listed(userfile::UserBase& users) {
  std::vector<std::string> rows;
  std::int32_t count = users.CountUsers();
  users.StartList();
  for (std::int32_t n = 1; n <= count; ++n) {
    if (!users.FetchUser(n)) continue;
    rows.push_back(std::to_string(n) + "|" + users.Name().str() + "|" + users.City().str() + "|" +
                   users.State().str() + "|" + users.LastCall().str());
  }
  return rows;
}

std::string Row(const BoardUser& user) {
  return std::string(user.listed ? "listed" : "left out") + "|" + user.name.str() + "|" +
         user.city.str() + "|" + user.state.str() + "|" + user.lastCall.str();
}

// The real files, drive D: being the samples' folder. The boards wrote them
// on a machine whose local time is UTC.
class RealUserBaseTest : public ::testing::Test {
 protected:
  void SetUp() override { GANVIX_NEEDS_REAL_USERBASES(); }
  ScopedEnv drive_{"GANVIX_DRIVE_D", testing_support::RealUserBases().c_str()};
  ScopedEnv zone_{"TZ", "UTC"};
};

const std::vector<std::string> kSynchronetListed = {
    "1|Bobcat|Dockside, WA||01/02/27 09:15",
    "2|Zed|Malm\x94, SE||01/02/95 10:11",
    "3|Maximilian Fitzgerald-Ken|Walla Walla, WA||01/01/27 23:59",
    "6|Sysop|Home||01/02/27 08:00",
};

TEST_F(RealUserBaseTest, SynchronetListsTheUsersOfTheBoardsOwnList) {
  // The data directory, its user directory or the file itself; 3.20's
  // user.tab and 3.19's user.dat list the same users.
  for (const char* path :
       {"D:\\synchronet-3.20\\data", "D:\\synchronet-3.20\\data\\user",
        "D:\\synchronet-3.20\\data\\user\\user.tab", "d:\\SYNCHRONET-3.20\\DATA\\",
        "D:\\synchronet-3.19\\data", "D:\\synchronet-3.19\\data\\user\\USER.DAT"}) {
    SCOPED_TRACE(path);
    auto users = userfile::MakeSynchronetUserBase(path);
    EXPECT_FALSE(users->HasStates());
    EXPECT_EQ(users->CountUsers(), 6);  // the deleted and the inactive count
    EXPECT_EQ(Listed(*users), kSynchronetListed);
  }
}

TEST_F(RealUserBaseTest, SynchronetWithoutAPathReadsTheBoardsSetting) {
  ScopedEnv setting("SBBSDATA",
                    (testing_support::RealUserBases() / "synchronet-3.20/data/").c_str());
  auto users = userfile::MakeSynchronetUserBase("");
  EXPECT_EQ(Listed(*users), kSynchronetListed);
}

TEST_F(RealUserBaseTest, WwivListsDeletedNeverInactiveYes) {
  for (const char* path : {"D:\\wwiv-5\\data", "D:\\wwiv-5\\data\\user.lst"}) {
    SCOPED_TRACE(path);
    auto users = userfile::MakeWwivUserBase(path);
    EXPECT_TRUE(users->HasStates());
    EXPECT_EQ(users->CountUsers(), 6);  // record 0 is not a user
    EXPECT_EQ(Listed(*users), (std::vector<std::string>{
                                  "1|Sysop|Home||01/02/27 08:00",
                                  "2|Bobcat|Dockside|WA|01/02/27 09:15",
                                  "3|Zed|Malm\x94|SE|01/02/95 10:11",
                                  "4|Maximilian Fitzgerald-Kensingt|Walla Walla|WA|01/01/27 23:59",
                                  "6|Idle Ida|Idaho Falls|ID|11/03/26 12:00",
                              }));
  }
}

TEST_F(RealUserBaseTest, MysticListsTheLockedOutButNeverTheDeleted) {
  for (const char* path : {"D:\\mystic-1.10\\data", "D:\\mystic-1.10\\data\\users.dat"}) {
    SCOPED_TRACE(path);
    auto users = userfile::MakeMysticUserBase(path);
    EXPECT_FALSE(users->HasStates());
    EXPECT_EQ(users->CountUsers(), 6);
    EXPECT_EQ(Listed(*users),
              (std::vector<std::string>{
                  "1|Bobcat|Dockside, WA||01/02/27 09:15",
                  "2|Zed|Malm\x94, SE||01/02/95 10:11",
                  "3|Maximilian Fitzgerald-Kensingt|Walla Walla, WA||01/01/27 23:59",
                  "5|Idle Ida|Idaho Falls, ID||11/03/26 12:00",
                  "6|Sysop|Home||01/02/27 08:00",
              }));
  }
}

// Synchronet and WWIV keep the last call in UTC, Mystic in local time
// already: in another zone only the first two move.
TEST_F(RealUserBaseTest, LastCallsAreLocalTime) {
  ScopedEnv zone("TZ", kTwoHoursAhead);
  auto synchronet = userfile::MakeSynchronetUserBase("D:\\synchronet-3.19\\data");
  auto wwiv = userfile::MakeWwivUserBase("D:\\wwiv-5\\data");
  auto mystic = userfile::MakeMysticUserBase("D:\\mystic-1.10\\data");
  EXPECT_EQ(Listed(*synchronet)[2], "3|Maximilian Fitzgerald-Ken|Walla Walla, WA||01/02/27 01:59");
  EXPECT_EQ(Listed(*wwiv)[1], "2|Bobcat|Dockside|WA|01/02/27 11:15");
  EXPECT_EQ(Listed(*mystic)[0], "1|Bobcat|Dockside, WA||01/02/27 09:15");
}

// Every byte of every record of the real files, whatever the parser takes:
// the stored password never comes out.
TEST_F(RealUserBaseTest, NoFieldCarriesThePassword) {
  struct File {
    const char* path;
    std::size_t size, first;
    BoardUser (*parse)(std::string_view);
  };
  const File files[] = {
      {"synchronet-3.20/data/user/user.tab", 1000, 0, userfile::ParseSynchronetTabRecord},
      {"synchronet-3.19/data/user/user.dat", 834, 0, userfile::ParseSynchronetDatRecord},
      {"wwiv-5/data/user.lst", 1024, 1024, userfile::ParseWwivRecord},
      {"mystic-1.10/data/users.dat", 1536, 0, userfile::ParseMysticRecord},
  };
  for (const File& file : files) {
    SCOPED_TRACE(file.path);
    std::string bytes = testing_support::RealUserBaseFile(file.path);
    ASSERT_NE(bytes.find(kSecret), std::string::npos);  // it is there to be missed
    for (std::size_t at = file.first; at + file.size <= bytes.size(); at += file.size) {
      BoardUser user = file.parse(std::string_view(bytes).substr(at, file.size));
      EXPECT_EQ(Row(user).find("S3C"), std::string::npos) << Row(user);
    }
  }
}

// One record, what the parser makes of it as a Row.
struct RecordCase {
  const char* what;
  std::string record;
  const char* expected;
};

template <std::size_t N>
void ExpectRows(BoardUser (*parse)(std::string_view), const RecordCase (&cases)[N]) {
  for (const RecordCase& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Row(parse(c.record)), c.expected);
  }
}

// A one-user line of user "A" (misc 0) that last called at lastOn.
std::string TabLineLastOn(const std::string& lastOn) {
  std::vector<std::string> fields(31);
  fields[0] = "1";
  fields[1] = "A";
  fields[16] = "0";
  fields[30] = lastOn;
  return SynchronetTabLine(fields);
}

TEST(SynchronetRecordTest, TabLineFields) {
  ScopedEnv zone("TZ", kTwoHoursAhead);
  const RecordCase cases[] = {
      {"a user as the board writes one",
       SynchronetTabUser(1, "Bobcat", "Dockside, WA", 0x26914, "20270102T091500Z", kSecret),
       "listed|Bobcat|Dockside, WA||01/02/27 11:15"},
      {"deleted", SynchronetTabUser(4, "Gone", "Nowhere", 0x26915, "20270102T091500Z", kSecret),
       "left out|Gone|Nowhere||01/02/27 11:15"},
      {"inactive", SynchronetTabUser(5, "Ida", "Idaho", 0x40, "20270102T091500Z", kSecret),
       "left out|Ida|Idaho||01/02/27 11:15"},
      {"alias starting with a blank",
       SynchronetTabUser(2, " Blank", "Here", 0, "20270102T091500Z", kSecret),
       "left out| Blank|Here||01/02/27 11:15"},
      {"empty alias, location and last call", SynchronetTabUser(3, "", "", 0, "", kSecret),
       "left out||||"},
      {"fields at their full length (alias 25, location 30)",
       SynchronetTabUser(1, std::string(25, 'A'), std::string(30, 'L'), 0, "19700101T000100Z",
                         kSecret),
       "listed|AAAAAAAAAAAAAAAAAAAAAAAAA|LLLLLLLLLLLLLLLLLLLLLLLLLLLLLL||01/01/70 02:01"},
      {"a date of 0 is never", SynchronetTabUser(1, "Zero", "Z", 0, "0", kSecret),
       "listed|Zero|Z||"},
      {"code page 437 bytes as stored; control bytes shown as ?",
       SynchronetTabUser(2, "Zo\x89 \x1b[2J", "Malm\x94, SE", 0, "19950102T101100Z", kSecret),
       "listed|Zo\x89 ?[2J|Malm\x94, SE||01/02/95 12:11"},
      {"a line with fields missing at the end, TAB-padded",
       SynchronetTabLine({"7", "Short", "", "", "", "", "", "", "", "Tiny Town"}),
       "listed|Short|Tiny Town||"},
      {"a line cut short at the end of the file",
       SynchronetTabUser(8, "Cut", "Half", 0x1, "20270102T091500Z", kSecret).substr(0, 14),
       "listed|Cut|||"},
      {"a line feed ends the data",
       SynchronetTabLine({"9", "Feed\nX", "", "", "", "", "", "", "", "Gone"}), "listed|Feed|||"},
      {"a last call with an offset, and a local one", TabLineLastOn("20270102T091500-0100"),
       "listed|A|||01/02/27 12:15"},
      {"a local last call", TabLineLastOn("20270102T091500"), "listed|A|||01/02/27 09:15"},
      {"no date", TabLineLastOn("2027-01-02 09:15"), "listed|A|||"},
  };
  ExpectRows(userfile::ParseSynchronetTabRecord, cases);
}

TEST(SynchronetRecordTest, DatRecordFields) {
  ScopedEnv zone("TZ", kTwoHoursAhead);
  const RecordCase cases[] = {
      {"a user as the board writes one",
       SynchronetDatUser("Bobcat", "Dockside, WA", 0x26916, 0x6b38c014, kSecret),
       "listed|Bobcat|Dockside, WA||01/02/27 11:15"},
      {"deleted", SynchronetDatUser("Gone", "Nowhere", 0x26917, 0x6b38c014, kSecret),
       "left out|Gone|Nowhere||01/02/27 11:15"},
      {"inactive", SynchronetDatUser("Ida", "Idaho", 0x26956, 0x6b38c014, kSecret),
       "left out|Ida|Idaho||01/02/27 11:15"},
      {"empty fields, a date of 0", SynchronetDatUser("", "", 0, 0, kSecret), "left out||||"},
      // The location runs into the zip code (a secret) with no ETX between.
      {"fields at their full length",
       SynchronetDatUser(std::string(25, 'A'), std::string(30, 'L'), 0, 1, kSecret),
       "listed|AAAAAAAAAAAAAAAAAAAAAAAAA|LLLLLLLLLLLLLLLLLLLLLLLLLLLLLL||01/01/70 02:00"},
      {"code page 437 bytes", SynchronetDatUser("Zo\x89", "Malm\x94, SE", 0, 0x2f07d134, kSecret),
       "listed|Zo\x89|Malm\x94, SE||01/02/95 12:11"},
      {"a record cut short in the location",
       SynchronetDatUser("Cut", "Halfway", 0x1, 1, kSecret).substr(0, 280), "listed|Cut|Half||"},
  };
  ExpectRows(userfile::ParseSynchronetDatRecord, cases);
}

TEST(WwivRecordTest, Fields) {
  ScopedEnv zone("TZ", kTwoHoursAhead);
  const RecordCase cases[] = {
      {"a user as the board writes one",
       WwivUser("BOBCAT", "Dockside", "WA", 0, 1798881300, kSecret),
       "listed|Bobcat|Dockside|WA|01/02/27 11:15"},
      {"deleted", WwivUser("GONE GUY", "Nowhere", "NV", 1, 1796299200, kSecret),
       "left out|Gone Guy|Nowhere|NV|12/03/26 14:00"},
      {"inactive is listed", WwivUser("IDLE IDA", "Idaho Falls", "ID", 2, 1793707200, kSecret),
       "listed|Idle Ida|Idaho Falls|ID|11/03/26 14:00"},
      {"the proper-case rule", WwivUser("JEAN-LUC O'NEIL ST.JOHN\x8e", "", "", 0, 0, kSecret),
       "listed|Jean-Luc O'neil St.John\x8e|||"},
      {"empty fields, a date of 0", WwivUser("", "", "", 0, 0, kSecret), "listed||||"},
      // No NUL in the name, city or state: each stops at its own size.
      {"fields at their full length",
       WwivUser(std::string(31, 'N'), std::string(31, 'C'), "ABC", 0, 60, kSecret),
       "listed|Nnnnnnnnnnnnnnnnnnnnnnnnnnnnnnn|CCCCCCCCCCCCCCCCCCCCCCCCCCCCCCC|ABC|01/01/70 02:01"},
      {"control bytes",
       WwivUser("A\x1b"
                "B",
                "C\x07", "", 0, 0, kSecret),
       "listed|A?b|C?||"},
      {"a record cut short before the flags",
       WwivUser("CUT", "Half", "WA", 1, 1, kSecret).substr(0, 200), "listed|Cut|Half|WA|"},
  };
  ExpectRows(userfile::ParseWwivRecord, cases);
}

TEST(MysticRecordTest, Fields) {
  ScopedEnv zone("TZ", kTwoHoursAhead);
  std::string overlong = MysticUser("Long", "City", 0, 0, kSecret);
  overlong[8] = static_cast<char>(255);  // lengths beyond the fields' sizes
  overlong[117] = static_cast<char>(200);
  const RecordCase cases[] = {
      {"a user as the board writes one (local time: no shift)",
       MysticUser("Bobcat", "Dockside, WA", 0, 0x5E2249E0, kSecret),
       "listed|Bobcat|Dockside, WA||01/02/27 09:15"},
      {"deleted", MysticUser("Gone Guy", "Nowhere, NV", 0x4, 0x5D836000, kSecret),
       "left out|Gone Guy|Nowhere, NV||12/03/26 12:00"},
      {"locked out is listed", MysticUser("Idle Ida", "Idaho Falls, ID", 0x1, 0x5D636000, kSecret),
       "listed|Idle Ida|Idaho Falls, ID||11/03/26 12:00"},
      {"empty strings (stale bytes after them never shown), a date of 0",
       MysticUser("", "", 0, 0, kSecret), "listed||||"},
      {"fields at their full length",
       MysticUser(std::string(30, 'H'), std::string(25, 'C'), 0, DosPacked(2107, 12, 31, 23, 59),
                  kSecret),
       "listed|HHHHHHHHHHHHHHHHHHHHHHHHHHHHHH|CCCCCCCCCCCCCCCCCCCCCCCCC||12/31/07 23:59"},
      {"a length byte beyond the field stops at the field's end", overlong,
       "listed|Longnnnnnnnnnnnnnnnnnnnnnnnnnn|Citynnnnnnnnnnnnnnnnnnnnn||"},
      {"code page 437 bytes", MysticUser("Zo\x89", "Malm\x94, SE", 0, 0x1E225160, kSecret),
       "listed|Zo\x89|Malm\x94, SE||01/02/95 10:11"},
      {"a date that is no date", MysticUser("Odd", "", 0, DosPacked(2000, 13, 1, 0, 0), kSecret),
       "listed|Odd|||"},
      {"a record cut short in the city",
       MysticUser("Cut", "Halfway", 0x4, 1, kSecret).substr(0, 121), "left out|Cut|Hal||"},
  };
  ExpectRows(userfile::ParseMysticRecord, cases);
}

// Descriptors this process has open now.
int OpenDescriptors() {
  int count = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    (void)entry;
    ++count;
  }
  return count;
}

// A wall clock far past every file time a test writes.
std::int64_t FarFuture() { return std::time(nullptr) + 100; }

// A small board of each kind on drive C:, which is the test's directory.
class BoardBaseTest : public ::testing::Test {
 protected:
  BoardBaseTest() {
    host::SetDiagnosticSinkForTest(
        [this](std::string_view line) { diagnostics_.emplace_back(line); });
  }
  ~BoardBaseTest() override { host::SetDiagnosticSinkForTest(nullptr); }

  void WriteTab(const std::vector<std::string>& aliases,
                const char* path = "sbbs/data/user/user.tab") {
    std::string file;
    int n = 0;
    for (const std::string& alias : aliases)
      file += SynchronetTabUser(++n, alias, "Town " + alias, 0, "20270102T091500Z", kSecret);
    dir_.Write(path, file);
  }

  void SetModified(const std::string& name, std::int64_t second) {
    timespec times[2] = {{second, 0}, {second, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, dir_.At(name).c_str(), times, 0), 0);
  }

  TempDir dir_;
  ScopedEnv drive_{"GANVIX_DRIVE_C", dir_.path().c_str()};
  ScopedEnv zone_{"TZ", "UTC"};
  std::vector<std::string> diagnostics_;
};

TEST_F(BoardBaseTest, CountsWholeRecordsOnly) {
  WriteTab({"A", "B", "C"});
  std::string tab = dir_.Read("sbbs/data/user/user.tab");
  dir_.Write("sbbs/data/user/user.tab", tab + tab.substr(0, 999));  // a line being appended
  EXPECT_EQ(userfile::MakeSynchronetUserBase("C:\\sbbs\\data")->CountUsers(), 3);

  std::string zero(1024, '\0');
  dir_.Write("wwiv/user.lst", zero);
  EXPECT_EQ(userfile::MakeWwivUserBase("C:\\wwiv")->CountUsers(), 0);
  dir_.Write("wwiv/user.lst", zero + WwivUser("A", "", "", 0, 0, kSecret) + "x");
  EXPECT_EQ(userfile::MakeWwivUserBase("C:\\wwiv")->CountUsers(), 1);
  dir_.Write("wwiv/user.lst", "");
  EXPECT_EQ(userfile::MakeWwivUserBase("C:\\wwiv")->CountUsers(), 0);

  dir_.Write("mystic/users.dat", MysticUser("A", "", 0, 0, kSecret) + std::string(1535, '\0'));
  EXPECT_EQ(userfile::MakeMysticUserBase("C:\\mystic")->CountUsers(), 1);
  EXPECT_TRUE(diagnostics_.empty());
}

TEST_F(BoardBaseTest, AFileThatShrinksOrIsReplacedIsFollowed) {
  WriteTab({"Ann", "Ben", "Cal", "Dee"});
  auto users = userfile::MakeSynchronetUserBase("C:\\sbbs\\data");
  ASSERT_EQ(users->CountUsers(), 4);
  users->StartList();
  ASSERT_TRUE(users->FetchUser(1));
  // The board packs its file between two pages: records past its new end are
  // passed over, never read.
  WriteTab({"Ann", "Ben"});
  users->DoorWaited();
  EXPECT_TRUE(users->FetchUser(2));
  EXPECT_EQ(users->Name(), "Ben");
  EXPECT_FALSE(users->FetchUser(3));
  EXPECT_FALSE(users->FetchUser(4));
  // Replaced by a rename: the next record comes from the new file.
  WriteTab({"New", "Two", "Six"}, "sbbs/data/user/user.new");
  std::filesystem::rename(dir_.At("sbbs/data/user/user.new"), dir_.At("sbbs/data/user/user.tab"));
  users->DoorWaited();
  ASSERT_TRUE(users->FetchUser(3));
  EXPECT_EQ(users->Name(), "Six");
  // Gone altogether: nothing is listed, and the door goes on.
  std::filesystem::remove(dir_.At("sbbs/data/user/user.tab"));
  users->StartList();
  EXPECT_FALSE(users->FetchUser(1));
  EXPECT_TRUE(diagnostics_.empty());
}

// A list reads 64 records with one open and one read while the file is quiet
// (the wall clock here is far past the file's times, so the blocks are kept);
// a block the file still matches serves after a wait too; the board's rewrite
// of a record shows once the door has waited (the next page); reads that come
// back short or fail are taken as far as they go.
TEST_F(BoardBaseTest, ReadsInBlocksUntilTheDoorWaits) {
  userfile::RecordBlocks::SetNewWallClockForTest(&FarFuture);
  std::vector<std::string> aliases;
  for (int i = 1; i <= 150; ++i) aliases.push_back("User" + std::to_string(i));
  WriteTab(aliases);
  auto users = userfile::MakeSynchronetUserBase("C:\\sbbs\\data");
  userfile::RecordBlocks::SetNewWallClockForTest(nullptr);
  ASSERT_EQ(users->CountUsers(), 150);
  testing_support::ScopedFailingFileSystem fs;
  fs->LimitReads(4000);  // every read short: the reader asks again
  users->StartList();
  for (int n = 1; n <= 150; ++n) {
    ASSERT_TRUE(users->FetchUser(n));
    EXPECT_EQ(users->Name(), "User" + std::to_string(n));
  }
  EXPECT_EQ(fs->Calls(testing_support::FailingFileSystem::kOpen), 3);
  const int reads = fs->Calls(testing_support::FailingFileSystem::kRead);
  users->DoorWaited();
  ASSERT_TRUE(users->FetchUser(150));  // the file is as it was: nothing read again
  EXPECT_EQ(users->Name(), "User150");
  EXPECT_EQ(fs->Calls(testing_support::FailingFileSystem::kRead), reads);

  users->DoorWaited();
  ASSERT_TRUE(users->FetchUser(1));
  std::string tab = dir_.Read("sbbs/data/user/user.tab");
  tab.replace(1000, 1000, SynchronetTabUser(2, "Renamed", "", 0, "", kSecret));
  dir_.Write("sbbs/data/user/user.tab", tab);
  // The board's write carries a time of its own (this clock is not the one
  // the file system stamps with).
  SetModified("sbbs/data/user/user.tab", 1'000'000'000);
  ASSERT_TRUE(users->FetchUser(2));
  EXPECT_EQ(users->Name(), "User2");  // the same page: the block read before
  users->DoorWaited();
  ASSERT_TRUE(users->FetchUser(2));
  EXPECT_EQ(users->Name(), "Renamed");

  users->DoorWaited();
  fs->Fail(testing_support::FailingFileSystem::kRead, EIO);
  EXPECT_FALSE(users->FetchUser(100));
  EXPECT_TRUE(users->FetchUser(100));
  EXPECT_EQ(users->Name(), "User100");
}

// A row's "Not Available." for an empty city stays with that record only.
TEST_F(BoardBaseTest, ACitySetInMemoryLastsUntilTheNextRecord) {
  dir_.Write("mystic/users.dat",
             MysticUser("Ann", "", 0, 0, kSecret) + MysticUser("Ben", "Boise, ID", 0, 0, kSecret));
  auto users = userfile::MakeMysticUserBase("C:\\mystic");
  ASSERT_EQ(users->CountUsers(), 2);
  users->StartList();
  ASSERT_TRUE(users->FetchUser(1));
  EXPECT_EQ(users->City(), "");
  users->SetCity("Not Available.");
  EXPECT_EQ(users->City(), "Not Available.");
  EXPECT_EQ(users->Name(), "Ann");
  ASSERT_TRUE(users->FetchUser(2));
  EXPECT_EQ(users->City(), "Boise, ID");
  ASSERT_TRUE(users->FetchUser(1));
  EXPECT_EQ(users->City(), "");
  EXPECT_EQ(dir_.Read("mystic/users.dat").substr(117, 1), std::string(1, '\0'));
}

TEST_F(BoardBaseTest, AUserFileThatIsNotThereIsSaidOnce) {
  struct Case {
    const char* what;
    std::function<std::unique_ptr<userfile::UserBase>()> make;
    std::string said;
  };
  dir_.MakeDir("empty");
  const Case cases[] = {
      {"Synchronet, a data directory without users",
       [] { return userfile::MakeSynchronetUserBase("C:\\empty"); },
       "Synchronet user file C:\\empty\\user\\user.tab (nor user.dat there or in C:\\empty): "
       "none there (the user list stays empty)"},
      {"Synchronet, no path and no setting", [] { return userfile::MakeSynchronetUserBase(""); },
       "Synchronet user file (no path given and SBBSDATA not set): none there (the user list "
       "stays empty)"},
      {"WWIV", [] { return userfile::MakeWwivUserBase("C:\\empty"); },
       "WWIV user file C:\\empty\\user.lst: file not found (the user list stays empty); host "
       "file tried: " +
           std::string(getenv("GANVIX_DRIVE_C")) +
           "/empty/user.lst (C: is "
           "GANVIX_DRIVE_C=" +
           getenv("GANVIX_DRIVE_C") + ")"},
      {"Mystic, a file name that is not there",
       [] { return userfile::MakeMysticUserBase("C:\\nowhere\\users.dat"); },
       "Mystic user file C:\\nowhere\\users.dat: path not found (the user list stays empty); host "
       "file tried: " +
           std::string(getenv("GANVIX_DRIVE_C")) +
           "/nowhere/users.dat (C: is "
           "GANVIX_DRIVE_C=" +
           getenv("GANVIX_DRIVE_C") + ")"},
  };
  ScopedEnv unset("SBBSDATA", nullptr);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    diagnostics_.clear();
    auto users = c.make();
    EXPECT_EQ(users->CountUsers(), -1);
    EXPECT_EQ(users->CountUsers(), -1);
    users->StartList();
    EXPECT_FALSE(users->FetchUser(1));
    EXPECT_EQ(diagnostics_, std::vector<std::string>{c.said});
  }
  // The board's setting, a host path, is said in its own form.
  diagnostics_.clear();
  ScopedEnv setting("SBBSDATA", dir_.At("empty").c_str());
  EXPECT_EQ(userfile::MakeSynchronetUserBase("")->CountUsers(), -1);
  EXPECT_EQ(diagnostics_, std::vector<std::string>{"Synchronet user file " + dir_.At("empty") +
                                                   "/user/user.tab (nor user.dat there or in " +
                                                   dir_.At("empty") +
                                                   "): none there (the user list stays empty)"});
}

// The board holds a record (Synchronet: its byte range) or the file (WWIV:
// flock) locked for writing: the door reads without waiting, takes the record
// as it stands, and leaves no descriptor and no lock behind.
TEST_F(BoardBaseTest, ARecordTheBoardHoldsLockedIsReadWithoutWaiting) {
  WriteTab({"Ann", "Ben"});
  std::string zero(1024, '\0');
  dir_.Write("wwiv/user.lst", zero + WwivUser("ANN", "", "", 0, 0, kSecret) +
                                  WwivUser("BEN", "", "", 0, 0, kSecret));
  struct Case {
    const char* what;
    std::unique_ptr<userfile::UserBase> users;
    std::string file;
    bool wholeFile;
  };
  Case cases[] = {
      {"Synchronet", userfile::MakeSynchronetUserBase("C:\\sbbs\\data"),
       dir_.At("sbbs/data/user/user.tab"), false},
      {"WWIV", userfile::MakeWwivUserBase("C:\\wwiv"), dir_.At("wwiv/user.lst"), true},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(c.users->CountUsers(), 2);
    c.users->StartList();
    int board = open(c.file.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(board, 0);
    struct flock range {};
    range.l_type = F_WRLCK;
    range.l_whence = SEEK_SET;
    range.l_start = 1000;
    range.l_len = 1000;
    if (c.wholeFile)
      ASSERT_EQ(flock(board, LOCK_EX | LOCK_NB), 0);
    else
      ASSERT_EQ(fcntl(board, F_OFD_SETLK, &range), 0);
    int before = OpenDescriptors();
    ASSERT_TRUE(c.users->FetchUser(1));
    EXPECT_EQ(c.users->Name(), "Ann");
    ASSERT_TRUE(c.users->FetchUser(2));  // the one being written, as it stands
    EXPECT_EQ(c.users->Name(), "Ben");
    EXPECT_EQ(OpenDescriptors(), before);
    // The board lets go and locks every record for itself: nothing of the
    // door's is left in its way.
    if (c.wholeFile) {
      flock(board, LOCK_UN);
      EXPECT_TRUE(c.users->FetchUser(2));
      EXPECT_EQ(flock(board, LOCK_EX | LOCK_NB), 0);
    } else {
      range.l_type = F_UNLCK;
      fcntl(board, F_OFD_SETLK, &range);
      EXPECT_TRUE(c.users->FetchUser(2));
      range.l_type = F_WRLCK;
      range.l_start = 0;
      range.l_len = 0;
      EXPECT_EQ(fcntl(board, F_OFD_SETLK, &range), 0);
    }
    close(board);
  }
}

TEST_F(BoardBaseTest, SynchronetFindsItsFileInEveryPlace) {
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, std::string>> files;
    const char* path;
    const char* name;  // the user listed first
  };
  std::string tab = SynchronetTabUser(1, "Tab", "", 0, "", kSecret);
  std::string dat = SynchronetDatUser("Dat", "", 0, 0, kSecret);
  const Case cases[] = {
      {"user.tab before the user.dat an upgrade left",
       {{"d/user/user.tab", tab}, {"d/user/user.dat", dat}},
       "C:\\d",
       "Tab"},
      {"user.dat alone", {{"d/user/user.dat", dat}}, "C:\\d", "Dat"},
      {"the user directory", {{"d/user/user.dat", dat}}, "C:\\d\\user\\", "Dat"},
      {"a user.tab named", {{"d/u.tab", tab}}, "C:\\d\\u.tab", "Tab"},
      {"USER.DAT named in capitals", {{"d/USER.DAT", dat}}, "c:/d/user.dat", "Dat"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    ScopedEnv drive("GANVIX_DRIVE_C", dir.path().c_str());
    for (const auto& [path, bytes] : c.files) dir.Write(path, bytes);
    auto users = userfile::MakeSynchronetUserBase(c.path);
    ASSERT_EQ(users->CountUsers(), 1);
    users->StartList();
    ASSERT_TRUE(users->FetchUser(1));
    EXPECT_EQ(users->Name(), c.name);
  }
}

}  // namespace
