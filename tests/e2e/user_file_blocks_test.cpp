// A quiet user file is read in blocks; what the board writes while the caller
// reads a page shows from the next page on.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <ctime>
#include <string>
#include <thread>

#include "e2e/fault_board.h"
#include "e2e/harness.h"
#include "support/user_records.h"

namespace e2e {
namespace {

// Until the file's times are a second in the past, the door reads it record
// by record; the wait is bounded by that second.
bool WaitUntilQuiet(const std::string& path) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (std::chrono::steady_clock::now() < deadline) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return false;
    if (std::max(st.st_mtim.tv_sec, st.st_ctim.tv_sec) < ::time(nullptr)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

TEST(UserFileBlocksTest, ARecordRewrittenDuringAPageShowsOnTheNextPage) {
  FaultBoard board(60);
  ASSERT_TRUE(WaitUntilQuiet(board.UsersFile()));
  Session s(board.Remote());
  ASSERT_TRUE(s.WaitForCallerText("Command?"));
  s.CallerTypeBytes("V");
  ASSERT_TRUE(s.WaitForCallerText("continue..."));
  EXPECT_TRUE(s.caller().Contains("User Number 18"));
  // The board rewrites records 19 and 20 in place while the caller reads.
  int fd = ::open(board.UsersFile().c_str(), O_WRONLY);
  ASSERT_GE(fd, 0);
  for (int n : {19, 20}) {
    std::string record = testing_support::UserRecordBytes(
        {"Renamed " + std::to_string(n), "New City", "NC", "01/02/03 04:05"});
    ASSERT_EQ(::pwrite(fd, record.data(), record.size(), (n - 1) * 1024),
              static_cast<ssize_t>(record.size()));
  }
  ::close(fd);
  s.CallerTypeBytes(" ");
  ASSERT_TRUE(s.WaitUntil([&] {
    return s.caller().Contains("continue...") && s.caller().Contains("Renamed 19");
  })) << s.caller().ScreenText();
  EXPECT_TRUE(s.caller().Contains("Renamed 20"));
  EXPECT_FALSE(s.caller().Contains("User Number 19"));
  EXPECT_TRUE(s.caller().Contains("User Number 21"));
  s.CallerTypeBytes(" ");
  ASSERT_TRUE(s.WaitForCallerText("continue..."));
  s.CallerTypeBytes(" ");
  ASSERT_TRUE(s.WaitForCallerText("End of search..."));
  s.CallerTypeBytes(" ");
  ASSERT_TRUE(s.WaitForCallerText("Command?"));
  s.CallerTypeBytes("R");
  EXPECT_EQ(s.WaitForExit(), 0);
}

}  // namespace
}  // namespace e2e
