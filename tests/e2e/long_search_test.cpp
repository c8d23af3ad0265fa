// A search over a board of millions of users that finds nothing reads for a
// while with nothing to show: the caller's hang-up, SIGTERM and the sysop's F9
// still end the door within a second, long before the search would end.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <functional>
#include <string>

#include "e2e/fault_board.h"
#include "e2e/harness.h"
#include "support/user_records.h"

namespace e2e {
namespace {

// A gigabyte of records, sparse, that the board keeps writing (its time is
// ahead of the door's reads): read record by record, it takes the door
// seconds to find nothing.
constexpr std::int32_t kUsers = 1'000'000;

TEST(LongSearchTest, TheEndingsActWithinASecondWhileNothingIsFound) {
  struct Case {
    const char* name;
    std::function<void(Session& s)> end;
  } cases[] = {
      {"hang-up", [](Session& s) { s.HangUpCaller(); }},
      {"SIGTERM", [](Session& s) { s.Kill(SIGTERM); }},
      {"F9", [](Session& s) { s.Press(Key::kF9); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FaultBoard board(1);
    std::filesystem::path boardDir =
        std::filesystem::path(board.UsersFile()).parent_path().parent_path();
    std::string usersFile = testing_support::WriteSparseUsersFile(
        boardDir.string(), kUsers, {{kUsers, {"Zed Lastone", "Tacoma", "WA", "03/04/26 11:45"}}});
    timespec times[2] = {{::time(nullptr) + 3600, 0}, {::time(nullptr) + 3600, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, usersFile.c_str(), times, 0), 0);
    Session s(board.Remote());
    ASSERT_TRUE(s.WaitForCallerText("Command?"));
    s.CallerTypeBytes("N");
    ASSERT_TRUE(s.WaitForCallerText("Enter Search String For Name"));
    s.CallerTypeBytes("qxqzzq");
    ASSERT_TRUE(s.WaitForCallerText("qxqzzq"));
    int promptRow = s.caller().cursorRow();
    s.CallerTypeBytes("\r");
    // The Enter's line end is the last the caller sees before the search.
    ASSERT_TRUE(s.WaitUntil([&] { return s.caller().cursorRow() != promptRow; }));
    auto endedAt = std::chrono::steady_clock::now();
    c.end(s);
    EXPECT_EQ(s.WaitForExit(), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - endedAt, std::chrono::seconds(1));
    EXPECT_EQ(s.callerReceived().find("No Record Found"), std::string::npos)
        << "the search ended first: it proves nothing";
  }
}

}  // namespace
}  // namespace e2e
