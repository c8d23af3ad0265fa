// The door on an ENiGMA½ board: configuration line 7 names the board's SQLite
// user database, which the tests build here in the board's layout. The sysop
// logs on locally and lists the board's users while the board keeps writing.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "e2e/harness.h"
#include "e2e/viewer_board.h"
#include "support/enigma_db.h"

namespace e2e {
namespace {

using testing_support::EnigmaUser;

// The moment t as the board stores it, in a zone offsetHours from UTC.
std::string Timestamp(std::time_t t, int offsetHours) {
  std::time_t shifted = t + offsetHours * 3600;
  std::tm fields{};
  gmtime_r(&shifted, &fields);
  char text[40];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S.123", &fields);
  char offset[8];
  std::snprintf(offset, sizeof offset, "%+03d:00", offsetHours);
  return std::string(text) + offset;
}

class EnigmaBoardTest : public BoardListTest {
 protected:
  void SetUp() override {
    BoardListTest::SetUp();
    if (IsSkipped()) return;
    std::filesystem::create_directories(board_.path() + "/db");
  }
  std::string DbPath() const { return board_.path() + "/db/user.sqlite3"; }
};

TEST_F(EnigmaBoardTest, CallersBrowseAndSearchTheBoardsUsers) {
  std::time_t now = std::time(nullptr);
  std::time_t earlier = now - 26 * 3600;
  testing_support::WriteEnigmaDb(
      DbPath(),
      {
          {"J\u00fcrgen", {{"location", "Harbor"}, {"last_login_timestamp", Timestamp(now, -5)}}},
          {"Gone Away", {{"location", "Harbor"}, {"account_status", "1"}}},
          {"Sonia Blake",
           {{"location", "Lighthouse Point"},
            {"last_login_timestamp", Timestamp(earlier, 9)},
            {"account_status", "2"}}},
          {"Nobody", {}, true},
      });
  Configure("ENIGMA db\\USER.SQLITE3");
  LogOn();

  ASSERT_TRUE(List("V")) << Screen();
  std::vector<std::string> rows = Rows();
  ASSERT_EQ(rows.size(), 3u) << Screen();
  EXPECT_EQ(rows[0], "J\u00fcrgen" + std::string(26, ' ') + "Harbor" + std::string(26, ' ') +
                         " Today!  " + ShownUtc(now, "%H:%M") + "  ");
  EXPECT_EQ(rows[1], "Sonia Blake" + std::string(21, ' ') + "Lighthouse Point" +
                         std::string(16, ' ') + ShownUtc(earlier, "%m/%d/%y %H:%M") + "  ");
  EXPECT_EQ(rows[2].substr(0, 46), "Nobody" + std::string(26, ' ') + "Not Available.");
  EXPECT_EQ(Screen().find("Gone Away"), std::string::npos);
  EXPECT_EQ(Screen().find("SECRET"), std::string::npos);

  session_->Type("k");
  ASSERT_TRUE(WaitForMenu());
  ASSERT_TRUE(List("T"));
  ASSERT_EQ(Rows().size(), 1u) << Screen();
  EXPECT_TRUE(Rows()[0].starts_with("J\u00fcrgen"));

  struct Search {
    std::string keys;
    std::string found;
  } searches[] = {{"Nblake\r", "Sonia Blake"},
                  {"Clight\r", "Sonia Blake"},
                  {"Sblaik\r", "Sonia Blake"},
                  {"Nj\r", "J\u00fcrgen"}};
  for (const Search& search : searches) {
    SCOPED_TRACE(search.keys);
    session_->Type("k");
    ASSERT_TRUE(WaitForMenu());
    ASSERT_TRUE(List(search.keys)) << Screen();
    ASSERT_EQ(Rows().size(), 1u) << Screen();
    EXPECT_TRUE(Rows()[0].starts_with(search.found)) << Rows()[0];
  }
  session_->Type("k");
  ASSERT_TRUE(WaitForMenu());
  EXPECT_EQ(Quit(), 0);
  EXPECT_EQ(session_->standardError(), "");
}

TEST_F(EnigmaBoardTest, EachScreenIsOneMomentAndTheNextShowsTheBoardsWrites) {
  std::vector<EnigmaUser> users;
  for (int i = 1; i <= 30; ++i) {
    std::string name = (i < 10 ? "User 0" : "User ") + std::to_string(i);
    users.push_back({name, {{"location", "Round 0"}}});
  }
  testing_support::WriteEnigmaDb(DbPath(), users);
  Configure("ENIGMA " + DbPath());
  LogOn();

  // The board: every transaction moves all users to a new round and adds a
  // user, waiting for a lock only an instant, so a lock the door held through
  // a list would fail it.
  testing_support::BoardWriter board(DbPath(), 2000);
  ASSERT_TRUE(board.Start());

  // Each screen of a list shows one round: the door reads the board's users
  // a page of 64 at a time, each page one moment of the board, and reads
  // again after the pager's wait, so the next screen shows what the board
  // wrote meanwhile. The users the board added after the door started are
  // not counted.
  std::string firstRound;
  for (int list = 0; list < 2; ++list) {
    SCOPED_TRACE(list);
    ASSERT_TRUE(List("V", "continue... ")) << Screen();
    std::vector<std::string> page1 = Rows();
    ASSERT_EQ(page1.size(), 18u) << Screen();
    std::string city = page1[0].substr(32, 10);
    EXPECT_TRUE(city.starts_with("Round ")) << city;
    for (const std::string& row : page1) EXPECT_EQ(row.substr(32, 10), city) << row;
    // The board commits while the caller reads the screen.
    ASSERT_TRUE(board.WaitForCommit());
    ASSERT_TRUE(List(" ")) << Screen();
    std::vector<std::string> page2 = Rows();
    ASSERT_EQ(page2.size(), 12u) << Screen();
    EXPECT_TRUE(page2.back().starts_with("User 30"));
    std::string later = page2[0].substr(32, 10);
    EXPECT_NE(later, city) << "what the board wrote during the wait does not show";
    for (const std::string& row : page2) EXPECT_EQ(row.substr(32, 10), later) << row;
    if (list == 0) {
      firstRound = city;
    } else {
      EXPECT_NE(city, firstRound) << "the board wrote nothing meanwhile";
    }
    session_->Type("k");
    ASSERT_TRUE(WaitForMenu());
    // The board commits again before the next list.
    ASSERT_TRUE(board.WaitForCommit());
  }
  EXPECT_TRUE(board.Stop()) << "the board had to give up on a lock";
  EXPECT_EQ(Quit(), 0);
}

// The door's peak resident size (VmHWM) is under 16 MB. Not in the sanitized
// build, whose shadow memory and quarantine make any such figure meaningless.
void ExpectSmallPeakMemory(pid_t pid) {
  if (kAddressSanitized) return;
  std::string status = ReadFile("/proc/" + std::to_string(pid) + "/status");
  std::size_t at = status.find("VmHWM:");
  ASSERT_NE(at, std::string::npos) << status;
  EXPECT_LT(std::strtol(status.c_str() + at + 6, nullptr, 10), 16 * 1024) << "kB";
}

// SIGTERM while the door reads: it ends through its shutdown within a second.
void EndsWithinASecondOfSigterm(Session& door) {
  door.Kill(SIGTERM);
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(door.WaitForExit(), 0) << door.standardError();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
}

// Databases no board of ours writes: a view over an endless query, a view
// that spins without a row, a view that shows the passwords as the location,
// and ordinary tables with 100 MB values. The door reaches the menu, lists
// what is safe to list, writes nothing under the temporary directory, keeps
// its memory, and ends at once on SIGTERM in the middle of a list.
TEST_F(EnigmaBoardTest, NoDatabaseHoldsTheDoor) {
  using testing_support::HostileEnigmaDb;
  struct Case {
    const char* what;
    HostileEnigmaDb kind;
    std::vector<std::string> rows;  // how each row of V begins
    std::string said;
  };
  const Case cases[] = {
      {"recursive view", HostileEnigmaDb::kRecursiveView, {}, "user is a view, not a table"},
      {"spinning view", HostileEnigmaDb::kSpinningView, {}, "user is a view, not a table"},
      {"password view", HostileEnigmaDb::kPasswordView, {}, "user_property is a view, not a table"},
      {"huge values",
       HostileEnigmaDb::kHugeValues,
       {"Alice" + std::string(27, ' ') + "Harbor", std::string(31, 'N') + " Not Available.",
        "Carol" + std::string(27, ' ') + std::string(30, 'L')},
       ""},
  };
  const std::string tmp = board_.path() + "/tmp";
  Configure("ENIGMA db\\USER.SQLITE3");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testing_support::WriteHostileEnigmaDb(DbPath(), c.kind);
    std::filesystem::remove_all(tmp);
    std::filesystem::create_directories(tmp);
    LogOn({"TMPDIR=" + tmp, "SQLITE_TMPDIR=" + tmp});
    ASSERT_TRUE(List("V")) << Screen();
    std::vector<std::string> rows = Rows();
    ASSERT_EQ(rows.size(), c.rows.size()) << Screen();
    for (std::size_t i = 0; i < rows.size(); ++i) {
      EXPECT_TRUE(rows[i].starts_with(c.rows[i])) << rows[i];
    }
    EXPECT_EQ(Screen().find("SECRET"), std::string::npos);
    session_->Type("k");
    ASSERT_TRUE(WaitForMenu());
    ExpectSmallPeakMemory(session_->pid());
    // Another list, and SIGTERM as soon as it has begun.
    session_->Type("V");
    EndsWithinASecondOfSigterm(*session_);
    const std::string& errors = session_->standardError();
    if (c.said.empty()) {
      EXPECT_EQ(errors.find("ENiGMA user database"), std::string::npos) << errors;
    } else {
      const std::string said =
          "ENiGMA user database db/user.sqlite3"
          ": not ENiGMA's user layout: " +
          c.said + " (the user list stays empty)";
      EXPECT_NE(errors.find(said), std::string::npos) << errors;
    }
    EXPECT_TRUE(std::filesystem::is_empty(tmp));
  }
}

// A million users (ENiGMA's layout, generated): the menu comes at once, the
// first page of V as fast as that of a small board, memory stays flat, and
// SIGTERM or the caller's hang-up in the middle of a search that finds nobody
// ends the door at once.
TEST_F(EnigmaBoardTest, AMillionUsersShowTheirFirstPageAtOnce) {
  testing_support::WriteEnigmaDb(DbPath(), {});
  sqlite3* db = testing_support::OpenEnigmaDb(DbPath());
  ASSERT_EQ(testing_support::ExecSql(
                db,
                "BEGIN; WITH RECURSIVE r(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM r"
                " WHERE n < 1000000) INSERT INTO user SELECT n, printf('User %07d', n) FROM r;"
                " INSERT INTO user_property SELECT id, 'location', 'City ' || (id % 97) FROM user;"
                " COMMIT"),
            SQLITE_OK)
      << sqlite3_errmsg(db);
  testing_support::CloseEnigmaDb(db);
  Configure("ENIGMA " + DbPath());
  LogOn();

  auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(List("V", "continue... ")) << Screen();
  // The whole base read would take seconds; a page takes milliseconds.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
  std::vector<std::string> rows = Rows();
  ASSERT_EQ(rows.size(), 18u) << Screen();
  EXPECT_TRUE(rows[0].starts_with("User 0000001" + std::string(20, ' ') + "City 1"));
  EXPECT_TRUE(rows[17].starts_with("User 0000018"));
  session_->Type("s");
  ASSERT_TRUE(WaitForMenu());
  ExpectSmallPeakMemory(session_->pid());
  // A search that finds nobody reads on through the whole base.
  session_->Type("N");
  ASSERT_TRUE(session_->WaitForText("(ENTER to Abort)")) << Screen();
  session_->Type("nobody here\r");
  session_->Pump(50ms);
  EndsWithinASecondOfSigterm(*session_);

  // A caller who hangs up in the middle of such a search ends the door at once.
  board_.WriteTribbsSys(38400, true);
  ProgramOptions remote = board_.Remote();
  remote.env = {"TZ=UTC0"};
  Session caller(remote);
  ASSERT_TRUE(caller.WaitUntil([&] { return MenuDrawn(caller.sysop()); }))
      << caller.sysop().ScreenText();
  caller.CallerTypeBytes("N");
  ASSERT_TRUE(caller.WaitForText("(ENTER to Abort)")) << caller.sysop().ScreenText();
  caller.CallerTypeBytes("nobody here\r");
  caller.Pump(50ms);
  caller.HangUpCaller();
  auto hungUp = std::chrono::steady_clock::now();
  EXPECT_EQ(caller.WaitForExit(), 0) << caller.standardError();
  EXPECT_LT(std::chrono::steady_clock::now() - hungUp, std::chrono::seconds(1));
}

TEST_F(EnigmaBoardTest, AMissingDatabaseListsNobodyAndIsSaidOnce) {
  Configure("ENIGMA db/missing.sqlite3");
  LogOn();
  ASSERT_TRUE(List("V")) << Screen();
  EXPECT_TRUE(Rows().empty()) << Screen();
  session_->Type("k");
  ASSERT_TRUE(WaitForMenu());
  ASSERT_TRUE(List("T")) << Screen();
  EXPECT_NE(Screen().find("You are the first caller of the day!"), std::string::npos);
  session_->Type("k");
  ASSERT_TRUE(WaitForMenu());
  EXPECT_EQ(Quit(), 0);
  const std::string said = "ENiGMA user database db/missing.sqlite3: unable to open database file";
  const std::string& errors = session_->standardError();
  EXPECT_NE(errors.find(said), std::string::npos) << errors;
  EXPECT_EQ(errors.find(said), errors.rfind(said)) << errors;
}

TEST_F(EnigmaBoardTest, AnUnknownUserBaseEndsStartUp) {
  Configure("MYSQL db/users");
  ProgramOptions options = board_.Local();
  Session session(options);
  EXPECT_EQ(session.WaitForExit(), 1);
  EXPECT_EQ(session.standardError(),
            "\u25A0 Error in configuration--invalid user base 'MYSQL DB/USERS'!\n");
}

}  // namespace
}  // namespace e2e
