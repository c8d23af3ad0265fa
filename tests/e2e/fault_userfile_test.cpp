// The board's user file changes under a listing. Cut short, the next record
// read is short: the door shuts down, reports "Runtime error 100" and exits
// with 100. Removed, the records no longer open: the rows repeat the record
// read last, the listing ends as usual and the menu still works.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "e2e/fault_board.h"
#include "e2e/harness.h"

namespace e2e {
namespace {

TEST(UserFileFaultTest, TruncatedDuringAListingEndsWithRuntimeError100) {
  FaultBoard board(60);
  Session s(board.Remote());
  ASSERT_TRUE(s.WaitForCallerText("Command?"));
  s.CallerTypeBytes("V");
  ASSERT_TRUE(s.WaitForCallerText("continue..."));
  // Ten whole records and part of an eleventh; the next page wants record 19.
  WaitUntilCallerLineQuiet(s);
  ASSERT_EQ(truncate(board.UsersFile().c_str(), 10 * 1024 + 100), 0);
  std::size_t before = s.callerReceived().size();
  s.CallerTypeBytes(" ");
  EXPECT_EQ(s.WaitForExit(), 100);
  s.Pump(100ms);
  // The page was cleared, record 19 could not be read, and the shutdown ran
  // with the port still open: the caller's colour reset is the last thing
  // sent. The terminal is back, and the report follows outside the screen.
  std::string after = s.callerReceived().substr(before);
  std::size_t clear = after.rfind("\x1b[2J\x1b[H");
  ASSERT_NE(clear, std::string::npos) << testing::PrintToString(after);
  EXPECT_TRUE(IsOneColourSequence(std::string_view(after).substr(clear + 7)))
      << testing::PrintToString(after);
  EXPECT_TRUE(s.SysopTerminalIsCooked());
  EXPECT_NE(s.standardError().find("Runtime error 100"), std::string::npos) << s.standardError();
}

TEST(UserFileFaultTest, RemovedDuringAListingRepeatsTheLastRecordAndGoesOn) {
  FaultBoard board(40);
  Session s(board.Remote());
  ASSERT_TRUE(s.WaitForCallerText("Command?"));
  s.CallerTypeBytes("V");
  ASSERT_TRUE(s.WaitForCallerText("continue..."));
  ASSERT_TRUE(std::filesystem::remove(board.UsersFile()));
  s.CallerTypeBytes(" ");
  // Rows 19 to 36 show record 18 again.
  ASSERT_TRUE(s.WaitUntil([&] {
    return s.caller().Contains("continue...") && !s.caller().Contains("User Number 17");
  })) << s.caller().ScreenText();
  EXPECT_FALSE(s.caller().Contains("User Number 19")) << s.caller().ScreenText();
  EXPECT_TRUE(s.caller().Contains("User Number 18")) << s.caller().ScreenText();
  s.CallerTypeBytes(" ");
  ASSERT_TRUE(s.WaitForCallerText("End of search..."));
  s.CallerTypeBytes(" ");
  ASSERT_TRUE(s.WaitForCallerText("Command?"));
  s.CallerTypeBytes("R");
  EXPECT_TRUE(s.WaitForCallerText("Now returning you to"));
  EXPECT_EQ(s.WaitForExit(), 0);
}

}  // namespace
}  // namespace e2e
