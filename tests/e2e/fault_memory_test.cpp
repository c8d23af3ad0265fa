// The door when memory runs out: under a real address-space limit (set by
// prlimit before the door is executed) a board whose user base does not fit
// ends the door through its ordinary shutdown, never by an abort.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <string>
#include <vector>

#include "e2e/harness.h"
#include "e2e/viewer_board.h"
#include "support/enigma_db.h"

namespace e2e {
namespace {

constexpr const char* kPrlimit = "/usr/bin/prlimit";
// What a sysop's `ulimit -v 30000` gives, about four times what the door
// takes with an empty user base.
constexpr long kAddressSpaceLimit = 30 * 1024 * 1024;

TEST(OutOfMemoryTest, DoorUnderAnAddressSpaceLimitEndsThroughItsShutdown) {
  if (kAddressSanitized) {
    GTEST_SKIP() << "the address sanitizer's shadow memory takes terabytes of address space, so "
                    "no address-space limit lets the door start; the normal build runs this";
  }
  if (BuiltProgram("ganvix").empty()) GTEST_SKIP() << "ganvix not built";
  if (!std::filesystem::exists(kPrlimit)) GTEST_SKIP() << "prlimit (util-linux) not installed";
  ViewerBoard board;
  board.WriteTribbsSys(38400, true);
  board.WriteFile(
      "GANVIX.CFG",
      "TRIBBS\r\ndrop\r\nTest Board\r\nunused\r\n0\r\nboard\r\nENIGMA db\\USER.SQLITE3\r\n");
  std::filesystem::create_directories(board.path() + "/db");
  // A database whose schema does not fit: SQLite holds the whole schema in
  // memory from the first statement on, about 40 MB for these 600 tables of
  // 1000 columns each, more than the whole limit. (The users themselves are
  // read a page at a time and never fill memory.)
  testing_support::WriteEnigmaDb(board.path() + "/db/user.sqlite3",
                                 {{"Caller", {{"location", "Harbor"}}}});
  {
    std::string columns;
    for (int i = 0; i < 1000; ++i) columns += (i ? ",c" : "c") + std::to_string(i) + "_padding";
    std::string sql = "BEGIN;";
    for (int t = 0; t < 600; ++t)
      sql += "CREATE TABLE t" + std::to_string(t) + "(" + columns + ");";
    sqlite3* db = testing_support::OpenEnigmaDb(board.path() + "/db/user.sqlite3");
    ASSERT_EQ(testing_support::ExecSql(db, sql + "COMMIT"), SQLITE_OK);
    testing_support::CloseEnigmaDb(db);
  }
  std::string runDir = board.path() + "/run";

  // Without a view (the caller on the standard streams, as boards start doors
  // today) and with the sysop's view on the door's terminal.
  for (bool view : {false, true}) {
    SCOPED_TRACE(view ? "view" : "headless");
    std::filesystem::remove_all(runDir);
    ProgramOptions options = board.Remote();
    options.path = kPrlimit;
    options.args = {"--as=" + std::to_string(kAddressSpaceLimit), BuiltProgram("ganvix"),
                    "GANVIX.CFG"};
    options.callerLine = view;
    options.callerOnStdio = !view;
    // A fresh pty as the board hands it over: cooked, so that the door's
    // restoration of it shows.
    options.callerRaw = false;
    std::string log = board.path() + (view ? "/view.log" : "/headless.log");
    options.env = {"GANVIX_RUN_DIR=" + runDir, "GANVIX_LOG=" + log};
    Session door(options);
    EXPECT_EQ(door.WaitForExit(), 1) << door.standardError();
    const std::string ending =
        "session ended: caller \"Jane Caller\", node 1, out of memory, 0 minutes used";
    EXPECT_NE(ReadFile(log).find(ending), std::string::npos) << ReadFile(log);
    // The board's standard error has it too where no view showed the end.
    if (!view) {
      EXPECT_NE(door.standardError().find(ending), std::string::npos) << door.standardError();
      EXPECT_TRUE(door.CallerTerminalIsCooked());
    } else {
      EXPECT_TRUE(door.SysopTerminalIsCooked());
      EXPECT_FALSE(door.sysop().altScreen());
    }
    EXPECT_EQ(door.standardError().find("terminate"), std::string::npos) << door.standardError();
    // The attach socket went with the door.
    ASSERT_TRUE(std::filesystem::exists(runDir));
    EXPECT_TRUE(std::filesystem::is_empty(runDir));
  }
}

}  // namespace
}  // namespace e2e
