#include "userfile/user_base.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "host/diagnostics.h"
#include "support/enigma_db.h"
#include "support/temp_dir.h"
#include "userfile/user_base_enigma.h"
#include "userfile/users_file.h"

namespace {

using testing_support::EnigmaUser;
using testing_support::ScopedEnv;
using testing_support::TempDir;
using text::Text;

// Local time two hours ahead of UTC, the whole year round.
constexpr const char* kLocalZone = "GNX-2";

// TriBBS's user file that does not open: the list is empty, as it always was,
// and the reason and the host file tried are said once, however often the
// viewer counts.
TEST(TribbsUserBaseTest, AUserFileThatDoesNotOpenIsSaidOnce) {
  struct Case {
    const char* what;
    std::function<void(const TempDir&)> make;
    std::string reason;
    std::string standing = "";  // what the host path is, when not a file
  };
  const Case cases[] = {
      {"no MWORK directory", [](const TempDir& dir) { dir.MakeDir("bbs"); }, "path not found"},
      {"no USERS.DAT", [](const TempDir& dir) { dir.MakeDir("bbs/MWORK"); }, "file not found"},
      {"a directory in its place", [](const TempDir& dir) { dir.MakeDir("bbs/MWORK/USERS.DAT"); },
       "access denied", ", a directory, not a regular file"},
      {"a FIFO in its place",
       [](const TempDir& dir) {
         dir.MakeDir("bbs/MWORK");
         mkfifo(dir.At("bbs/MWORK/USERS.DAT").c_str(), 0600);
       },
       "access denied", ", a FIFO, not a regular file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    ScopedEnv drive("GANVIX_DRIVE_D", dir.path().c_str());
    c.make(dir);
    std::vector<std::string> diagnostics;
    host::SetDiagnosticSinkForTest([&](std::string_view line) { diagnostics.emplace_back(line); });
    userfile::ChooseUserBase(*userfile::FindUserBaseKind("TRIBBS"), "");
    userfile::SetUsersDir("D:\\BBS\\");
    EXPECT_EQ(userfile::Users().CountUsers(), -1);
    EXPECT_EQ(userfile::Users().CountUsers(), -1);
    host::SetDiagnosticSinkForTest(nullptr);
    userfile::UserBaseInUse().inUse.reset();
    userfile::UserBaseInUse() = userfile::UserBaseState{};
    ASSERT_EQ(diagnostics.size(), 1u);
    EXPECT_EQ(diagnostics[0], "TriBBS user file D:\\BBS\\MWORK\\USERS.DAT: " + c.reason +
                                  " (the user list stays empty); host file tried: " + dir.path() +
                                  "/bbs/MWORK/USERS.DAT" + c.standing +
                                  " (D: is GANVIX_DRIVE_D=" + dir.path() + ")");
  }
}

TEST(EnigmaLastCallTest, TimestampsBecomeLocalDateAndTime) {
  ScopedEnv zone("TZ", kLocalZone);
  struct Case {
    const char* timestamp;
    const char* expected;
  };
  const Case cases[] = {
      {"2026-12-24T20:10:08.646+00:00", "12/24/26 22:10"},
      {"2026-12-24T20:10:08Z", "12/24/26 22:10"},
      // Evening of the 24th in New York is the 25th here.
      {"2026-12-24T23:30:00-05:00", "12/25/26 06:30"},
      // Early on the 22nd in Tokyo is still the 21st here.
      {"2026-12-22T01:30:00+09:00", "12/21/26 18:30"},
      {"2026-12-24T20:10+0530", "12/24/26 16:40"},
      {"2026-03-01T00:59:00+01:00", "03/01/26 01:59"},
      {"2000-02-29T23:00:00-01:00", "03/01/00 02:00"},
      // Without an offset the time is local already.
      {"2026-12-24 20:10:08", "12/24/26 20:10"},
      {"", ""},
      {"yesterday", ""},
      {"2026-12-24", ""},
      {"2026-13-01T00:00:00Z", ""},
      {"2026-12-24T24:00:00Z", ""},
      {"2026-12-24T20:10:08+00:00 junk", ""},
      {"2026-12-24T20:10:08+", ""},
      {"2026-12-24T20:10:08.+00:00", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.timestamp);
    EXPECT_EQ(userfile::EnigmaLastCall(c.timestamp), c.expected);
  }
}

TEST(EnigmaTextTest, Utf8BecomesCodePage437WithoutControlBytes) {
  struct Case {
    std::string utf8;
    std::string expected;
  };
  const Case cases[] = {
      {"J\u00fcrgen Gro\u00df", "J\x81rgen Gro\xE1"},
      {"\u0141\u00f3d\u017a",
       "?\xA2"
       "d?"},
      // An escape sequence, and glyphs whose bytes are control codes (the
      // arrow is 1Bh, the bullet 07h), never reach the caller as such.
      {"A\x1b[2JB", "A?[2JB"},
      {"\u2190\u2022\u263a", "???"},
      {"caf\u00e9\x7f", "caf\x82?"},
      // Overlong forms (a NUL, an "A"), a surrogate, a code point beyond
      // U+10FFFF and a name cut off inside a character: each one "?".
      {"a\xc0\x80"
       "b\xc1\x81"
       "c",
       "a?b?c"},
      {"\xed\xa0\x80\xf4\x90\x80\x80", "??"},
      {"\xe0\x80\x8d\xc3\xa9", "?\x82"},
      {"Gro\xc3", "Gro?"},
      {std::string(300, 'x'), std::string(255, 'x')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.utf8.substr(0, 20));
    EXPECT_EQ(userfile::EnigmaText(c.utf8), Text(c.expected));
  }
}

// The fixture board: drive C: is the test's directory, and the database is
// C:\db\user.sqlite3 (found whatever the case of the configured path).
class EnigmaBaseTest : public ::testing::Test {
 protected:
  EnigmaBaseTest() : drive_("GANVIX_DRIVE_C", dir_.path().c_str()), zone_("TZ", kLocalZone) {
    dir_.MakeDir("db");
    host::SetDiagnosticSinkForTest(
        [this](std::string_view line) { diagnostics_.emplace_back(line); });
  }
  ~EnigmaBaseTest() override {
    host::SetDiagnosticSinkForTest(nullptr);
    userfile::SetEnigmaConnectionHookForTest(nullptr);
    userfile::UserBaseInUse().inUse.reset();
  }

  std::string DbPath() const { return dir_.At("db/user.sqlite3"); }
  userfile::UserBase& Choose(const char* dosPath = "C:\\DB\\USER.SQLITE3") {
    userfile::ChooseUserBase(*userfile::FindUserBaseKind("ENIGMA"), dosPath);
    return userfile::Users();
  }
  // Every record the current snapshot holds, as "name|city|last call".
  std::vector<std::string> Records() {
    std::vector<std::string> records;
    userfile::UserBase& users = userfile::Users();
    for (std::int32_t n = 1; users.FetchUser(n); ++n) {
      records.push_back(users.Name().str() + "|" + users.City().str() + "|" +
                        users.LastCall().str());
    }
    return records;
  }

  TempDir dir_;
  ScopedEnv drive_;
  ScopedEnv zone_;
  std::vector<std::string> diagnostics_;
};

std::vector<EnigmaUser> BoardUsers() {
  return {
      {"J\u00fcrgen",
       {{"location", "Harbor"},
        {"last_login_timestamp", "2026-12-22T08:10:00+00:00"},
        {"account_status", "2"},
        {"real_name", "J. Gro\u00df"}}},
      {"Gone Away", {{"location", "Nowhere"}, {"account_status", "1"}}},
      {"Zo\u00eb", {{"location", ""}, {"last_login_timestamp", "2026-12-21T23:30:00-05:00"}}},
      {"Banned Bob", {{"location", "Jail"}, {"account_status", "0"}}},
      {"Locked Larry", {{"location", "Dockside"}, {"account_status", "3"}}},
      {"Nobody", {}, true},
  };
}

TEST_F(EnigmaBaseTest, ListsActiveAndLockedUsersInIdOrder) {
  testing_support::WriteEnigmaDb(DbPath(), BoardUsers());
  userfile::UserBase& users = Choose();
  EXPECT_FALSE(users.HasStates());
  ASSERT_EQ(users.CountUsers(), 4);
  users.StartList();
  EXPECT_EQ(Records(), (std::vector<std::string>{
                           "J\x81rgen|Harbor|12/22/26 10:10",
                           "Zo\x89||12/22/26 06:30",
                           "Locked Larry|Dockside|",
                           "Nobody||",
                       }));
  EXPECT_FALSE(users.FetchUser(0));
  EXPECT_FALSE(users.FetchUser(5));
  ASSERT_TRUE(users.FetchUser(1));
  EXPECT_EQ(users.State(), "");
  users.SetCity("Not Available.");
  EXPECT_EQ(users.City(), "Not Available.");
  ASSERT_TRUE(users.FetchUser(1));
  EXPECT_EQ(users.City(), "Harbor");
  EXPECT_TRUE(diagnostics_.empty());
}

TEST_F(EnigmaBaseTest, ReadsWhileTheBoardHoldsItsWriteAheadLogOpen) {
  testing_support::WriteEnigmaDb(DbPath(), BoardUsers());
  sqlite3* board = testing_support::OpenEnigmaDb(DbPath());
  ASSERT_EQ(testing_support::ExecSql(board,
                                     "BEGIN IMMEDIATE; UPDATE user SET user_name = 'Changed'"
                                     " WHERE id = 1"),
            SQLITE_OK);
  // The board is in the middle of a write: the door reads what was committed.
  EXPECT_EQ(Choose().CountUsers(), 4);
  EXPECT_EQ(Records().front().substr(0, 7), "J\x81rgen|");
  ASSERT_EQ(testing_support::ExecSql(board, "COMMIT"), SQLITE_OK);
  userfile::Users().StartList();
  EXPECT_EQ(Records().front().substr(0, 8), "Changed|");
  testing_support::CloseEnigmaDb(board);
}

// What the door's connection asks of SQLite: the columns it reads and the
// statements it runs, with their bound values.
std::vector<std::string> violations;
std::vector<std::string> statements;

int Authorize(void*, int action, const char* table, const char* column, const char*, const char*) {
  if (action == SQLITE_SELECT) return SQLITE_OK;
  static const std::set<std::string> allowed = {"user.id", "user.user_name",
                                                "user_property.user_id", "user_property.prop_name",
                                                "user_property.prop_value"};
  if (action == SQLITE_READ && table != nullptr && column != nullptr &&
      allowed.count(std::string(table) + "." + column) != 0)
    return SQLITE_OK;
  violations.push_back("action " + std::to_string(action) + " " + (table ? table : "") + "." +
                       (column ? column : ""));
  return SQLITE_DENY;
}

int Trace(unsigned, void*, void* statement, void*) {
  char* sql = sqlite3_expanded_sql(static_cast<sqlite3_stmt*>(statement));
  statements.emplace_back(sql != nullptr ? sql : "");
  sqlite3_free(sql);
  return 0;
}

void Watch(sqlite3* db) {
  sqlite3_set_authorizer(db, Authorize, nullptr);
  sqlite3_trace_v2(db, SQLITE_TRACE_STMT, Trace, nullptr);
}

TEST_F(EnigmaBaseTest, NeverTouchesThePasswordProperties) {
  testing_support::WriteEnigmaDb(DbPath(), BoardUsers());
  violations.clear();
  statements.clear();
  userfile::SetEnigmaConnectionHookForTest(Watch);
  userfile::UserBase& users = Choose();
  ASSERT_EQ(users.CountUsers(), 4);
  users.StartList();
  std::vector<std::string> records = Records();
  EXPECT_EQ(records.size(), 4u);
  EXPECT_TRUE(violations.empty()) << violations.front();
  ASSERT_EQ(statements.size(), 2u);  // one per read
  const std::set<std::string> properties = {"location", "last_login_timestamp", "account_status"};
  for (const std::string& sql : statements) {
    SCOPED_TRACE(sql);
    EXPECT_EQ(sql.find('*'), std::string::npos);
    EXPECT_EQ(sql.find("pw_"), std::string::npos);
    // Every literal in the statement, bound values included, is a property
    // the list needs.
    int literals = 0;
    for (std::size_t open = sql.find('\''); open != std::string::npos;
         open = sql.find('\'', open + 1)) {
      std::size_t close = sql.find('\'', open + 1);
      ASSERT_NE(close, std::string::npos);
      EXPECT_EQ(properties.count(sql.substr(open + 1, close - open - 1)), 1u)
          << sql.substr(open, close - open + 1);
      ++literals;
      open = close;
    }
    EXPECT_EQ(literals, 3);
  }
  for (const std::string& record : records) EXPECT_EQ(record.find("SECRET"), std::string::npos);
}

TEST_F(EnigmaBaseTest, AnUnreadableDatabaseIsSaidOnceAndListsNobody) {
  struct Case {
    const char* what;
    std::function<void()> make;
    std::string reason;
  };
  sqlite3* holder = nullptr;
  const std::string path = DbPath();
  const std::vector<Case> cases = {
      {"missing", [] {}, "unable to open database file (No such file or directory)"},
      {"not a database", [&] { dir_.Write("db/user.sqlite3", std::string(4096, 'x')); },
       "file is not a database"},
      {"another layout",
       [&] {
         sqlite3* db = testing_support::OpenEnigmaDb(path);
         testing_support::ExecSql(db,
                                  "CREATE TABLE user (id INTEGER PRIMARY KEY, handle TEXT);"
                                  "CREATE TABLE user_property (user_id, prop_name, prop_value)");
         testing_support::CloseEnigmaDb(db);
       },
       "not ENiGMA's user layout: no such column: u.user_name"},
      {"no property table",
       [&] {
         sqlite3* db = testing_support::OpenEnigmaDb(path);
         testing_support::ExecSql(db, "CREATE TABLE user (id INTEGER PRIMARY KEY, user_name TEXT)");
         testing_support::CloseEnigmaDb(db);
       },
       "not ENiGMA's user layout: no such table: user_property"},
      {"a FIFO",
       [&] {
         dir_.Write("db/.keep", "");
         ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
       },
       "a FIFO, not a regular file"},
      {"a directory",
       [&] {
         dir_.Write("db/.keep", "");
         ASSERT_EQ(::mkdir(path.c_str(), 0700), 0);
       },
       "a directory, not a regular file"},
      {"locked by the board",
       [&] {
         testing_support::WriteEnigmaDb(path, BoardUsers());
         holder = testing_support::OpenEnigmaDb(path);
         testing_support::ExecSql(holder, "PRAGMA journal_mode=DELETE; BEGIN EXCLUSIVE");
       },
       "database is locked"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const char* suffix : {"", "-wal", "-shm"}) ::unlink((path + suffix).c_str());
    ::rmdir(path.c_str());
    c.make();
    diagnostics_.clear();
    userfile::UserBase& users = Choose("C:\\db\\user.sqlite3");
    EXPECT_EQ(users.CountUsers(), -1);
    users.StartList();
    EXPECT_FALSE(users.FetchUser(1));
    ASSERT_EQ(diagnostics_.size(), 1u);
    EXPECT_EQ(diagnostics_[0],
              "ENiGMA user database " + path + ": " + c.reason + " (the user list stays empty)");
    if (holder != nullptr) {
      testing_support::CloseEnigmaDb(holder);
      holder = nullptr;
    }
  }
}

TEST_F(EnigmaBaseTest, ALaterFailedReadKeepsTheUsersReadBefore) {
  testing_support::WriteEnigmaDb(DbPath(), BoardUsers());
  userfile::UserBase& users = Choose();
  ASSERT_EQ(users.CountUsers(), 4);
  ASSERT_EQ(::rename(DbPath().c_str(), dir_.At("db/moved").c_str()), 0);
  users.StartList();
  users.StartList();
  EXPECT_EQ(Records().size(), 4u);
  EXPECT_EQ(diagnostics_.size(), 1u);
}

// The board writes all the while: each of its transactions gives every user
// the same new location and adds a user. The writer waits for a lock only an
// instant, so a lock held by the door through a list would fail it.
TEST_F(EnigmaBaseTest, EveryListIsOneMomentWhileTheBoardWrites) {
  std::vector<EnigmaUser> users;
  for (int i = 1; i <= 50; ++i)
    users.push_back({"User " + std::to_string(i), {{"location", "Round 0"}}});
  testing_support::WriteEnigmaDb(DbPath(), users);
  testing_support::BoardWriter board(DbPath(), 0);
  ASSERT_TRUE(board.Start());

  userfile::UserBase& base = Choose();
  ASSERT_GE(base.CountUsers(), 50);
  std::set<std::string> roundsSeen;
  for (int list = 0; list < 100; ++list) {
    // Halfway, the board commits once more, however busy the machine.
    if (list == 50) {
      ASSERT_TRUE(board.WaitForCommit());
    }
    base.StartList();
    std::vector<std::string> records = Records();
    ASSERT_GE(records.size(), 50u);
    std::set<std::string> cities;
    for (const std::string& record : records) cities.insert(record.substr(record.find('|') + 1));
    ASSERT_EQ(cities.size(), 1u) << "list " << list << " mixes " << *cities.begin() << " and "
                                 << *cities.rbegin();
    roundsSeen.insert(*cities.begin());
  }
  EXPECT_TRUE(board.Stop()) << "the board had to give up on a lock";
  EXPECT_GT(roundsSeen.size(), 1u);
  EXPECT_TRUE(diagnostics_.empty()) << diagnostics_.front();
}

}  // namespace
