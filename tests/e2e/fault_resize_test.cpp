// The sysop's terminal changes size while a list page waits at the pager and
// while a chat runs: the door redraws, keeps the caller's side as it was and
// goes on, and the menu still works afterwards.
#include <gtest/gtest.h>

#include <string>

#include "e2e/fault_board.h"
#include "e2e/harness.h"

namespace e2e {
namespace {

TEST(ResizeFaultTest, DuringAListing) {
  FaultBoard board(40);
  Session s(board.Remote());
  ASSERT_TRUE(s.WaitForCallerText("Command?"));
  s.CallerTypeBytes("V");
  ASSERT_TRUE(s.WaitForCallerText("continue..."));
  s.ResizeSysop(40, 120);
  ASSERT_TRUE(s.WaitForText("continue...")) << s.sysop().ScreenText();
  s.ResizeSysop(12, 50);
  s.Pump(100ms);
  s.ResizeSysop(25, 80);
  ASSERT_TRUE(s.WaitUntil([&] {
    return s.sysop().Contains("continue...") && s.sysop().Contains("Jane Caller");
  })) << s.sysop().ScreenText();
  s.CallerTypeBytes(" ");
  ASSERT_TRUE(s.WaitForCallerText("User Number 36"));
  s.CallerTypeBytes(" ");
  ASSERT_TRUE(s.WaitForCallerText("End of search..."));
  ASSERT_TRUE(s.WaitForText("End of search..."));
  s.CallerTypeBytes(" ");
  ASSERT_TRUE(s.WaitForCallerText("Command?"));
  s.CallerTypeBytes("R");
  EXPECT_EQ(s.WaitForExit(), 0);
}

TEST(ResizeFaultTest, DuringAChat) {
  FaultBoard board;
  Session s(board.Remote());
  ASSERT_TRUE(s.WaitForCallerText("Command?"));
  s.Press(Key::kF10);
  ASSERT_TRUE(s.WaitForCallerText(" Chat Mode "));
  s.Type("before");
  ASSERT_TRUE(s.WaitForCallerText("before"));
  s.ResizeSysop(30, 100);
  s.CallerTypeBytes("during");
  ASSERT_TRUE(s.WaitForText("during")) << s.sysop().ScreenText();
  s.ResizeSysop(15, 60);
  s.Type(" after");
  ASSERT_TRUE(s.WaitForCallerText("after"));
  s.ResizeSysop(25, 80);
  ASSERT_TRUE(s.WaitUntil([&] {
    return s.sysop().Contains(" Chat Mode ") && s.sysop().Contains("during");
  })) << s.sysop().ScreenText();
  s.Press(Key::kEscape);
  ASSERT_TRUE(s.WaitForCallerText("Command?"));
  s.CallerTypeBytes("R");
  EXPECT_EQ(s.WaitForExit(), 0);
}

}  // namespace
}  // namespace e2e
