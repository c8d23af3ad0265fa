#include "userfile/user_base.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "host/clock.h"
#include "host/diagnostics.h"
#include "host/signals.h"
#include "support/enigma_db.h"
#include "support/fresh_machine.h"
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

// When the drop file came from a board with a reader of its own and line 7
// named no user base, the one diagnostic names the line that reads it.
TEST(TribbsUserBaseTest, UnderAnotherBoardTheDiagnosticNamesItsLine) {
  TempDir dir;
  ScopedEnv drive("GANVIX_DRIVE_D", dir.path().c_str());
  dir.MakeDir("bbs");
  std::vector<std::string> diagnostics;
  host::SetDiagnosticSinkForTest([&](std::string_view line) { diagnostics.emplace_back(line); });
  userfile::ChooseUserBase(*userfile::FindUserBaseKind("TRIBBS"), "");
  userfile::SetUsersDir("D:\\BBS\\");
  userfile::UserBaseInUse().dropBoardKind = userfile::FindUserBaseKind("SYNCHRONET");
  userfile::UserBaseInUse().dropBoardName = "Synchronet";
  EXPECT_EQ(userfile::Users().CountUsers(), -1);
  EXPECT_EQ(userfile::Users().CountUsers(), -1);
  host::SetDiagnosticSinkForTest(nullptr);
  userfile::UserBaseInUse().inUse.reset();
  userfile::UserBaseInUse() = userfile::UserBaseState{};
  EXPECT_EQ(diagnostics,
            std::vector<std::string>{
                "TriBBS user file D:\\BBS\\MWORK\\USERS.DAT: path not found (the "
                "user list stays empty); host file tried: " +
                dir.path() + "/bbs/MWORK/USERS.DAT (D: is GANVIX_DRIVE_D=" + dir.path() +
                "); the drop file comes from Synchronet, whose users configuration "
                "line 7 SYNCHRONET [path] reads"});
}

TEST(EnigmaLastCallTest, TimestampsBecomeLocalDateAndTime) {
  // In a POSIX TZ value the sign counts westward, so GNX-2 is two hours ahead of UTC. It names no
  // summer time, which keeps the expected hours fixed.
  ScopedEnv zone("TZ", kLocalZone);
  struct Case {
    const char* timestamp;
    const char* expected;
  };
  // A time with an offset goes to UTC first and then to local time: 23:30-05:00 is 04:30 UTC on
  // the 25th and 06:30 here. Seconds, the fraction and the colon of the offset may be left out,
  // but a bare date, an hour of 24, a dot without digits or trailing text gives "".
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
  // The records 1 to count a list shows, as "name|city|last call".
  static std::vector<std::string> Records(std::int32_t count) {
    std::vector<std::string> records;
    userfile::UserBase& users = userfile::Users();
    for (std::int32_t n = 1; n <= count; ++n) {
      if (!users.FetchUser(n)) continue;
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

// Six users, of whom four are to be listed: status 2, status 3 and the two with no status at all.
// Those with status 0 and 1 must be left out. The gaps in the properties stand for users without a
// city or a last call.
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
  // The count is every user of the board; the list passes over the accounts
  // the board has switched off.
  ASSERT_EQ(users.CountUsers(), 6);
  users.StartList();
  EXPECT_EQ(Records(6), (std::vector<std::string>{
                            "J\x81rgen|Harbor|12/22/26 10:10",
                            "Zo\x89||12/22/26 06:30",
                            "Locked Larry|Dockside|",
                            "Nobody||",
                        }));
  EXPECT_FALSE(users.FetchUser(0));
  EXPECT_FALSE(users.FetchUser(2));
  EXPECT_FALSE(users.FetchUser(7));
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
  EXPECT_EQ(Choose().CountUsers(), 6);
  EXPECT_EQ(Records(6).front().substr(0, 7), "J\x81rgen|");
  ASSERT_EQ(testing_support::ExecSql(board, "COMMIT"), SQLITE_OK);
  userfile::Users().StartList();
  EXPECT_EQ(Records(6).front().substr(0, 8), "Changed|");
  testing_support::CloseEnigmaDb(board);
}

// What the door's connection asks of SQLite: what it reads and the statements
// it runs, with their bound values.
std::vector<std::string> violations;
// Globals, because the SQLite callbacks below are installed without a context pointer. A test that
// uses them has to clear them first.
std::vector<std::string> statements;

int Authorize(void*, int action, const char* first, const char* second, const char*, const char*) {
  std::string what = std::string(first ? first : "") + "." + (second ? second : "");
  // Reads: the board's columns the list needs, the rowids that find them and
  // the schema's entries.
  static const std::set<std::string> reads = {"user.",  // count(*)
                                              "user.id",
                                              "user.ROWID",
                                              "user.user_name",
                                              "user_property.user_id",
                                              "user_property.prop_name",
                                              "user_property.prop_value",
                                              "user_property.ROWID",
                                              "sqlite_master.ROWID",
                                              "sqlite_master.type",
                                              "sqlite_master.name",
                                              "sqlite_master.tbl_name",
                                              "sqlite_master.rootpage",
                                              "sqlite_master.sql",
                                              "pragma_table_list.wr",
                                              "pragma_table_xinfo.name",
                                              "pragma_table_xinfo.hidden"};
  static const std::set<std::string> pragmas = {"query_only.1",
                                                "schema_version.",
                                                "temp_store.MEMORY",
                                                "table_list.user",
                                                "table_list.user_property",
                                                "table_xinfo.user",
                                                "table_xinfo.user_property"};
  static const std::set<std::string> functions = {".count", ".typeof"};
  switch (action) {
    case SQLITE_SELECT:
      return SQLITE_OK;
    case SQLITE_READ:
      if (reads.count(what) != 0) return SQLITE_OK;
      break;
    case SQLITE_PRAGMA:
      if (pragmas.count(what) != 0) return SQLITE_OK;
      break;
    case SQLITE_FUNCTION:
      if (functions.count(what) != 0) return SQLITE_OK;
      break;
    case SQLITE_TRANSACTION:
      if (what == "BEGIN." || what == "COMMIT.") return SQLITE_OK;
      break;
  }
  violations.push_back("action " + std::to_string(action) + " " + what);
  return SQLITE_DENY;
}

int Trace(unsigned, void*, void* statement, void*) {
  // The expanded text has the bound values filled in, so a property name passed as a parameter is
  // seen as well. SQLite allocates it, and it may be null when memory runs out; sqlite3_free
  // accepts that.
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
  EXPECT_EQ(users.CountUsers(), 6);
  users.StartList();
  std::vector<std::string> records = Records(6);
  EXPECT_EQ(records.size(), 4u);
  for (const std::string& violation : violations) ADD_FAILURE() << violation;
  const std::set<std::string> properties = {"location", "last_login_timestamp", "account_status"};
  int pages = 0;
  for (const std::string& sql : statements) {
    SCOPED_TRACE(sql);
    EXPECT_EQ(sql.find("pw_"), std::string::npos);
    EXPECT_EQ(sql.find("SELECT *"), std::string::npos);
    if (sql.find("FROM user_property AS p") == std::string::npos) continue;
    ++pages;
    // Every literal in the page's statement, bound values included, is a
    // property the list needs.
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
    EXPECT_GE(literals, 3);
  }
  EXPECT_EQ(pages, 1);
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
  // The board's property table, and a user table in its place made by sql.
  auto layout = [&](const std::string& users, const std::string& properties =
                                                  "CREATE TABLE user_property (user_id INTEGER,"
                                                  " prop_name TEXT, prop_value TEXT)") {
    return [&path, users, properties] {
      sqlite3* db = testing_support::OpenEnigmaDb(path);
      EXPECT_EQ(testing_support::ExecSql(db, users + ";" + properties), SQLITE_OK)
          << sqlite3_errmsg(db);
      testing_support::CloseEnigmaDb(db);
    };
  };
  const std::string user = "CREATE TABLE user (id INTEGER PRIMARY KEY, user_name TEXT)";
  const std::string layoutRefused = "not ENiGMA's user layout: ";
  const std::vector<Case> cases = {
      {"missing", [] {}, "unable to open database file (No such file or directory)"},
      {"not a database", [&] { dir_.Write("db/user.sqlite3", std::string(4096, 'x')); },
       "file is not a database"},
      {"another layout", layout("CREATE TABLE user (id INTEGER PRIMARY KEY, handle TEXT)"),
       layoutRefused + "user has no column user_name"},
      {"no property table", layout(user, "SELECT 1"), layoutRefused + "no table user_property"},
      {"a property table of another layout",
       layout(user, "CREATE TABLE user_property (user_id, name, value)"),
       layoutRefused + "user_property has no column prop_name"},
      {"a view of users", layout("CREATE VIEW user AS SELECT 1 AS id, 'x' AS user_name"),
       layoutRefused + "user is a view, not a table"},
      {"a view of properties",
       layout(user,
              "CREATE VIEW user_property AS SELECT 1 AS user_id, 'location' AS prop_name,"
              " 'x' AS prop_value"),
       layoutRefused + "user_property is a view, not a table"},
      {"a virtual table of users", layout("CREATE VIRTUAL TABLE user USING fts5(id, user_name)"),
       layoutRefused + "user is a virtual table"},
      {"a table without rowid",
       layout("CREATE TABLE user (id INTEGER PRIMARY KEY, user_name TEXT) WITHOUT ROWID"),
       layoutRefused + "user is a table without rowid"},
      {"a generated name",
       layout("CREATE TABLE user (id INTEGER PRIMARY KEY, user_name AS (printf('%d', id)))"),
       layoutRefused + "user.user_name is not a stored column"},
      {"a column that hides the rowid",
       layout("CREATE TABLE user (id INTEGER PRIMARY KEY, user_name TEXT, rowid TEXT)"),
       layoutRefused + "user has a column rowid"},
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

TEST_F(EnigmaBaseTest, ALaterFailedReadListsNobodyAndIsSaidOnce) {
  testing_support::WriteEnigmaDb(DbPath(), BoardUsers());
  userfile::UserBase& users = Choose();
  ASSERT_EQ(users.CountUsers(), 6);
  ASSERT_EQ(::rename(DbPath().c_str(), dir_.At("db/moved").c_str()), 0);
  for (int list = 0; list < 2; ++list) {
    users.StartList();
    EXPECT_TRUE(Records(6).empty());
  }
  EXPECT_EQ(diagnostics_.size(), 1u);
}

// The peak resident memory since the last Reset, in kB.
class PeakMemory {
 public:
  PeakMemory() { Reset(); }
  void Reset() {
    int fd = ::open("/proc/self/clear_refs", O_WRONLY);
    if (fd >= 0) {
      (void)!::write(fd, "5", 1);
      ::close(fd);
    }
    start_ = Read("VmRSS:");
  }
  long Growth() const { return Read("VmHWM:") - start_; }

 private:
  static long Read(const char* field) {
    std::FILE* status = std::fopen("/proc/self/status", "r");
    char line[256];
    long kb = 0;
    while (status != nullptr && std::fgets(line, sizeof line, status) != nullptr) {
      if (std::strncmp(line, field, std::strlen(field)) == 0)
        kb = std::strtol(line + std::strlen(field), nullptr, 10);
    }
    if (status != nullptr) std::fclose(status);
    return kb;
  }
  long start_ = 0;
};

bool EmptyDir(const std::string& path) {
  std::error_code error;
  return std::filesystem::is_empty(path, error) && !error;
}

// A database no board of ours would write: each is refused at open or read
// in bounded pieces. Nothing is written under the temporary directory, and
// memory stays flat however long the values.
TEST_F(EnigmaBaseTest, HostileDatabasesAreRefusedOrReadInBoundedPieces) {
  using testing_support::HostileEnigmaDb;
  dir_.MakeDir("tmp");
  ScopedEnv tmp("TMPDIR", dir_.At("tmp").c_str());
  ScopedEnv sqliteTmp("SQLITE_TMPDIR", dir_.At("tmp").c_str());
  struct Case {
    const char* what;
    HostileEnigmaDb kind;
    std::int32_t count;
    std::vector<std::string> records;
    std::string refusal;
  };
  const std::string name(255, 'N');
  const std::string city(255, 'L');
  const Case cases[] = {
      {"recursive view", HostileEnigmaDb::kRecursiveView, -1, {}, "user is a view, not a table"},
      {"spinning view", HostileEnigmaDb::kSpinningView, -1, {}, "user is a view, not a table"},
      {"password view",
       HostileEnigmaDb::kPasswordView,
       -1,
       {},
       "user_property is a view, not a table"},
      {"huge values",
       HostileEnigmaDb::kHugeValues,
       3,
       {"Alice|Harbor|", name + "||", "Carol|" + city + "|"},
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testing_support::WriteHostileEnigmaDb(DbPath(), c.kind);
    diagnostics_.clear();
    PeakMemory memory;
    userfile::UserBase& users = Choose();
    ASSERT_EQ(users.CountUsers(), c.count);
    users.StartList();
    EXPECT_EQ(Records(3), c.records);
    EXPECT_LT(memory.Growth(), 8 * 1024) << "kB";
    if (c.refusal.empty()) {
      EXPECT_TRUE(diagnostics_.empty());
    } else {
      ASSERT_EQ(diagnostics_.size(), 1u);
      EXPECT_EQ(diagnostics_[0], "ENiGMA user database " + DbPath() +
                                     ": not ENiGMA's user layout: " + c.refusal +
                                     " (the user list stays empty)");
    }
    EXPECT_TRUE(EmptyDir(dir_.At("tmp")));
    userfile::UserBaseInUse().inUse.reset();
  }
}

// Users in id order from several pages, the switched-off accounts passed
// over wherever they fall; between pages the door holds no transaction, so
// the board may take its exclusive lock at once even without the write-ahead
// log, and the next page shows what it wrote.
TEST_F(EnigmaBaseTest, ReadsAPageAtATimeAndHoldsNothingBetween) {
  constexpr int kUsers = 3 * userfile::kEnigmaPageUsers + 5;
  std::vector<EnigmaUser> users;
  std::vector<std::string> expected;
  for (int i = 1; i <= kUsers; ++i) {
    std::string name = "User " + std::to_string(i);
    bool off = i % 7 == 0 || i == userfile::kEnigmaPageUsers;
    users.push_back({name, {{"location", "Before"}, {"account_status", off ? "1" : "2"}}});
    if (!off)
      expected.push_back(name + "|" + (i > userfile::kEnigmaPageUsers ? "After" : "Before") + "|");
  }
  testing_support::WriteEnigmaDb(DbPath(), users);
  sqlite3* board = testing_support::OpenEnigmaDb(DbPath());
  ASSERT_EQ(testing_support::ExecSql(board, "PRAGMA journal_mode=DELETE"), SQLITE_OK);
  sqlite3_busy_timeout(board, 0);
  statements.clear();
  userfile::SetEnigmaConnectionHookForTest(Watch);

  userfile::UserBase& base = Choose();
  ASSERT_EQ(base.CountUsers(), kUsers);
  base.StartList();
  std::vector<std::string> records;
  for (std::int32_t n = 1; n <= kUsers; ++n) {
    if (base.FetchUser(n))
      records.push_back(base.Name().str() + "|" + base.City().str() + "|" + base.LastCall().str());
    if (n == 1) {
      ASSERT_EQ(testing_support::ExecSql(board,
                                         "BEGIN EXCLUSIVE; UPDATE user_property SET prop_value ="
                                         " 'After' WHERE prop_name = 'location'; COMMIT"),
                SQLITE_OK)
          << sqlite3_errmsg(board);
    }
  }
  testing_support::CloseEnigmaDb(board);
  EXPECT_EQ(records, expected);
  int pages = 0;
  for (const std::string& sql : statements)
    pages += sql.find("user_property AS p") != std::string::npos;
  EXPECT_EQ(pages, 4);
  EXPECT_TRUE(diagnostics_.empty());
}

// The connection of the count serves the lists while the file and its schema
// stay the same; a file the board replaced, or a schema it changed (here a
// view in place of the user table), is opened and checked afresh.
TEST_F(EnigmaBaseTest, AReplacedFileOrAChangedSchemaIsOpenedAndCheckedAfresh) {
  testing_support::WriteEnigmaDb(DbPath(), {{"Old One", {}}, {"Old Two", {}}});
  userfile::UserBase& base = Choose();
  ASSERT_EQ(base.CountUsers(), 2);
  base.StartList();
  EXPECT_EQ(Records(2), (std::vector<std::string>{"Old One||", "Old Two||"}));

  const std::string replacement = dir_.At("db/new.sqlite3");
  testing_support::WriteEnigmaDb(replacement, {{"New One", {{"location", "Harbor"}}}});
  for (const char* suffix : {"", "-wal", "-shm"}) ::unlink((DbPath() + suffix).c_str());
  ASSERT_EQ(::rename(replacement.c_str(), DbPath().c_str()), 0);
  base.StartList();
  EXPECT_EQ(Records(2), (std::vector<std::string>{"New One|Harbor|"}));

  sqlite3* board = testing_support::OpenEnigmaDb(DbPath());
  ASSERT_EQ(testing_support::ExecSql(board,
                                     "ALTER TABLE user RENAME TO old_user;"
                                     " CREATE VIEW user AS SELECT id, user_name FROM old_user"),
            SQLITE_OK)
      << sqlite3_errmsg(board);
  testing_support::CloseEnigmaDb(board);
  base.StartList();
  EXPECT_TRUE(Records(2).empty());
  ASSERT_EQ(diagnostics_.size(), 1u);
  EXPECT_EQ(diagnostics_[0], "ENiGMA user database " + DbPath() +
                                 ": not ENiGMA's user layout: user is a view, not a table (the "
                                 "user list stays empty)");
}

// After a wait of the door (the pager, a step of a long search) the records
// from the next one on are read again, so the board's writes show from there;
// without a wait a page is the moment it was read.
TEST_F(EnigmaBaseTest, AfterTheDoorWaitedTheNextRecordsAreReadAgain) {
  std::vector<EnigmaUser> users;
  for (int i = 1; i <= 10; ++i)
    users.push_back({"User " + std::to_string(i), {{"location", "Before"}}});
  testing_support::WriteEnigmaDb(DbPath(), users);
  sqlite3* board = testing_support::OpenEnigmaDb(DbPath());
  auto write = [&](const std::string& location) {
    ASSERT_EQ(testing_support::ExecSql(board, "UPDATE user_property SET prop_value = '" + location +
                                                  "' WHERE prop_name = 'location'"),
              SQLITE_OK);
  };
  userfile::UserBase& base = Choose();
  ASSERT_EQ(base.CountUsers(), 10);
  base.StartList();
  std::vector<std::string> cities;
  for (std::int32_t n = 1; n <= 10; ++n) {
    if (n == 3) write("Unseen");
    if (n == 5) {
      write("After");
      base.DoorWaited();
    }
    ASSERT_TRUE(base.FetchUser(n));
    cities.push_back(base.City().str());
  }
  testing_support::CloseEnigmaDb(board);
  EXPECT_EQ(cities, (std::vector<std::string>{"Before", "Before", "Before", "Before", "After",
                                              "After", "After", "After", "After", "After"}));
}

// The door's clock, moving a millisecond at every reading: a read that looks
// at the time often has run long.
class CreepingClock : public host::TestClock {
 public:
  std::int64_t MonotonicNanos() override {
    AdvanceMillis(1);
    return TestClock::MonotonicNanos();
  }
};

// A read ends as soon as the door has a signal to act on, and says nothing:
// the door is ending. A read that runs too long ends too, and is said: here
// the property table has lost its index and holds a million more rows, so
// every page scans them all, and the clock creeps on as SQLite works.
TEST_F(EnigmaBaseTest, AReadEndsWhenTheDoorMustActOrItRunsTooLong) {
  constexpr std::int32_t kUsers = 2 * userfile::kEnigmaPageUsers;
  std::vector<EnigmaUser> users;
  for (int i = 1; i <= kUsers; ++i)
    users.push_back({"User " + std::to_string(i), {{"location", "Harbor"}}});
  testing_support::WriteEnigmaDb(DbPath(), users);
  CreepingClock clock;
  host::SetClock(&clock);
  {
    userfile::UserBase& base = Choose();
    ASSERT_EQ(base.CountUsers(), kUsers);
    base.StartList();
    EXPECT_EQ(Records(kUsers).size(), static_cast<std::size_t>(kUsers));
    base.StartList();
    host::NoteSignalForTest(SIGTERM);
    EXPECT_TRUE(Records(kUsers).empty());
    EXPECT_TRUE(diagnostics_.empty());
  }
  testing_support::FreshMachine();
  host::SetClock(&clock);
  host::SetDiagnosticSinkForTest(
      [this](std::string_view line) { diagnostics_.emplace_back(line); });

  sqlite3* db = testing_support::OpenEnigmaDb(DbPath());
  ASSERT_EQ(testing_support::ExecSql(
                db,
                "CREATE TABLE p2 (user_id INTEGER NOT NULL, prop_name VARCHAR NOT NULL,"
                " prop_value VARCHAR); INSERT INTO p2 SELECT * FROM user_property;"
                " WITH RECURSIVE r(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM r WHERE n < 1000000)"
                " INSERT INTO p2 SELECT 0, 'filler', n FROM r;"
                " DROP TABLE user_property; ALTER TABLE p2 RENAME TO user_property"),
            SQLITE_OK)
      << sqlite3_errmsg(db);
  testing_support::CloseEnigmaDb(db);
  userfile::UserBase& base = Choose();
  ASSERT_EQ(base.CountUsers(), kUsers);
  base.StartList();
  EXPECT_TRUE(Records(kUsers).empty());
  host::SetClock(nullptr);
  ASSERT_EQ(diagnostics_.size(), 1u);
  EXPECT_EQ(diagnostics_[0], "ENiGMA user database " + DbPath() + ": a read took longer than " +
                                 std::to_string(userfile::kEnigmaStatementMillis) +
                                 " ms (the user list stays empty)");
}

// The board writes all the while: each of its transactions gives every user
// the same new location and adds a user. The writer waits for a lock only an
// instant, so a lock held by the door through a list would fail it. Each page
// of users is one moment of the board.
TEST_F(EnigmaBaseTest, EveryPageIsOneMomentWhileTheBoardWrites) {
  std::vector<EnigmaUser> users;
  for (int i = 1; i <= 100; ++i)
    users.push_back({"User " + std::to_string(i), {{"location", "Round 0"}}});
  testing_support::WriteEnigmaDb(DbPath(), users);
  testing_support::BoardWriter board(DbPath(), 0);
  ASSERT_TRUE(board.Start());

  userfile::UserBase& base = Choose();
  std::int32_t count = base.CountUsers();
  ASSERT_GE(count, 100);
  std::set<std::string> roundsSeen;
  for (int list = 0; list < 100; ++list) {
    // Halfway, the board commits once more, however busy the machine.
    if (list == 50) {
      ASSERT_TRUE(board.WaitForCommit());
    }
    base.StartList();
    std::vector<std::string> records = Records(count);
    ASSERT_EQ(records.size(), static_cast<std::size_t>(count));
    for (std::size_t first = 0; first < records.size(); first += userfile::kEnigmaPageUsers) {
      std::set<std::string> cities;
      for (std::size_t i = first; i < records.size() && i < first + userfile::kEnigmaPageUsers; ++i)
        cities.insert(records[i].substr(records[i].find('|') + 1));
      ASSERT_EQ(cities.size(), 1u) << "list " << list << " mixes " << *cities.begin() << " and "
                                   << *cities.rbegin() << " in one page";
      roundsSeen.insert(*cities.begin());
    }
  }
  EXPECT_TRUE(board.Stop()) << "the board had to give up on a lock";
  EXPECT_GT(roundsSeen.size(), 1u);
  EXPECT_TRUE(diagnostics_.empty()) << diagnostics_.front();
}

}  // namespace
