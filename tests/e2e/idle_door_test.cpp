// A door waiting at the menu sleeps: the kernel's count of the times it went
// to sleep of its own accord (each a wake-up) stays near zero over seconds,
// where a door woken at every BIOS tick would count some eighteen a second;
// and a key still acts at once. So does a door in the sysop's chat, and one
// waiting for its caller's terminal to answer.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include "e2e/harness.h"
#include "e2e/viewer_board.h"

namespace e2e {
namespace {

// voluntary_ctxt_switches of /proc/<pid>/status, -1 when unreadable.
long VoluntarySwitches(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("voluntary_ctxt_switches:", 0) == 0) return std::stol(line.substr(24));
  }
  return -1;
}

TEST(IdleDoorTest, AtTheMenuTheDoorSleepsAndAKeyStillActsAtOnce) {
  if (BuiltProgram("ganvix").empty()) GTEST_SKIP() << "ganvix not built";
  ViewerBoard board;
  board.WriteUsers({{"JACKSON", "Jacksonville", "FL", "01/02/25 10:30"}});
  board.WriteTribbsSys(38400, true);
  ProgramOptions options = board.Remote();
  options.env.push_back("GANVIX_RUN_DIR=" + board.path() + "/run");
  Session s(options);
  ASSERT_TRUE(s.WaitUntil([&] { return MenuDrawn(s.caller()); })) << s.caller().ScreenText();
  ASSERT_TRUE(s.WaitUntil([&] { return SysopMenuDrawn(s.sysop()); })) << s.sysop().ScreenText();
  // The last frame of the sysop's view goes out within a frame of the menu.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  long before = VoluntarySwitches(s.pid());
  ASSERT_GE(before, 0);
  std::this_thread::sleep_for(std::chrono::seconds(2));
  long after = VoluntarySwitches(s.pid());
  // A tick-driven wait would have woken about 36 times.
  EXPECT_LE(after - before, 4);

  s.CallerTypeBytes("V");
  constexpr std::string_view kEnd = "End of search...  Press any key... ";
  ASSERT_TRUE(s.WaitUntil([&] { return CursorAfter(s.caller(), kEnd); }))
      << s.caller().ScreenText();
  ASSERT_TRUE(s.WaitUntil([&] { return CursorAfter(s.sysop(), kEnd); })) << s.sysop().ScreenText();
  s.CallerTypeBytes("kR");
  EXPECT_EQ(s.WaitForExit(), 0);
}

// The wake-ups of the door over a second, from a moment after the last thing
// it had to do.
long WakeUpsOverASecond(pid_t pid) {
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  long before = VoluntarySwitches(pid);
  std::this_thread::sleep_for(std::chrono::seconds(1));
  long after = VoluntarySwitches(pid);
  return before < 0 || after < 0 ? -1 : after - before;
}

TEST(IdleDoorTest, InTheChatAndItsTerminalQueryTheDoorSleepsAndKeysStillActAtOnce) {
  if (BuiltProgram("ganvix").empty()) GTEST_SKIP() << "ganvix not built";
  struct Case {
    const char* name;
    bool ansi;  // with ANSI the split screen at once; without, the query first
  } cases[] = {{"split screen", true}, {"line mode after an unanswered query", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ViewerBoard board;
    board.WriteUsers({{"JACKSON", "Jacksonville", "FL", "01/02/25 10:30"}});
    board.WriteTribbsSys(38400, c.ansi);
    ProgramOptions options = board.Remote();
    options.env.push_back("GANVIX_RUN_DIR=" + board.path() + "/run");
    options.callerAnswers = c.ansi;
    Session s(options);
    ASSERT_TRUE(s.WaitUntil([&] { return SysopMenuDrawn(s.sysop()); })) << s.sysop().ScreenText();
    ASSERT_TRUE(s.WaitUntil([&] { return MenuDrawn(s.caller()); })) << s.caller().ScreenText();

    s.Press(Key::kF10);
    if (!c.ansi) {
      // The ANSI query's three seconds: a wait woken at every tick would
      // count some eighteen wake-ups a second.
      ASSERT_TRUE(
          s.WaitUntil([&] { return s.callerReceived().find("\x1b[6n") != std::string::npos; }));
      EXPECT_LE(WakeUpsOverASecond(s.pid()), 4);
    }
    std::string_view drawn = c.ansi ? "[ Chat Mode ]" : "Chat mode entered..........";
    ASSERT_TRUE(s.WaitForText(drawn)) << s.sysop().ScreenText();
    ASSERT_TRUE(s.WaitForCallerText(drawn));
    EXPECT_LE(WakeUpsOverASecond(s.pid()), 4);

    s.CallerTypeBytes("hello sysop");
    ASSERT_TRUE(s.WaitForText("hello sysop")) << s.sysop().ScreenText();
    s.Press(Key::kEscape);
    if (!c.ansi) {
      ASSERT_TRUE(s.WaitForCallerText("Chat mode ended.........."));
    }
    // The menu back on the sysop's screen (a line-mode chat leaves the
    // cursor where the chat's text ended).
    ASSERT_TRUE(s.WaitUntil([&] {
      return s.sysop().Contains("Command?") && !s.sysop().Contains(drawn);
    })) << s.sysop().ScreenText();
    s.CallerTypeBytes("R");
    EXPECT_EQ(s.WaitForExit(), 0);
  }
}

}  // namespace
}  // namespace e2e
