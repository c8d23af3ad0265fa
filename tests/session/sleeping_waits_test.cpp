// The waits that read no key through DoorReadKey sleep as its wait does: a
// terminal query and the sysop chat, with the host's own wait in use, block
// until a byte, a key, the line, a signal or their next timing moment, not at
// every tick; and their timing is the same as when they woke at every tick.
// The host's waits are counted on the test clock (each jumps to its deadline
// when nothing is ready); the caller is a fake UART whose answers the script
// delivers at given moments, as a byte's arrival ends a real wait.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "comm/multitasker.h"
#include "comm/uart_driver.h"
#include "console/console.h"
#include "door/door.h"
#include "host/clock.h"
#include "host/halt.h"
#include "host/host_wait.h"
#include "session/screen_copy_fixture.h"
#include "session/sysop_chat.h"
#include "session/terminal_detect.h"

namespace {

constexpr std::int64_t kSecond = 1'000'000'000;
constexpr std::int64_t kTickNanos = host::kTickNumerator / host::kTickDenominator;

class SleepingWaitsTest : public screen_test::DoorScreenTest {
 protected:
  void SetUp() override {
    DoorScreenTest::SetUp();
    door::Current().session.timeLimit = 60;
    door::Current().session.logonTime = {12, 0, 0};
    MakeRemote();
  }

  // The host's waits taken by f, with the host's wait in use (sleeping) or
  // none found (the rhythm of one pass a tick).
  template <typename F>
  std::uint64_t WaitsOf(bool hostWait, F f) {
    door::Current().port.multitaskerKind =
        hostWait ? comm::kMultitaskerHost : comm::kMultitaskerNone;
    std::uint64_t before = host::WaitCountForTest();
    f();
    return host::WaitCountForTest() - before;
  }

  static double Seconds() { return static_cast<double>(host::NowNanos()) / kSecond; }
};

TEST_F(SleepingWaitsTest, ASilentTerminalCostsTheWholeLimitInAFewWaits) {
  door::Current().session.ansiEnabled = false;
  struct Case {
    std::int32_t rate;
    std::int64_t tickChanges;
  } cases[] = {{2400, 54}, {1200, 108}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rate);
    door::Current().session.baudRate = c.rate;
    for (bool hostWait : {false, true}) {
      SCOPED_TRACE(hostWait ? "host wait" : "no multitasker");
      bool ansi = true;
      std::int64_t before = host::NowNanos();
      std::uint64_t waits = WaitsOf(hostWait, [&] { ansi = session::DetectAnsi(); });
      EXPECT_FALSE(ansi);
      // The limit ends at the same change of the tick count either way.
      std::int64_t waited = host::NowNanos() - before;
      EXPECT_GT(waited, (c.tickChanges - 1) * kTickNanos);
      EXPECT_LE(waited, c.tickChanges * kTickNanos + 2'000'000);
      if (hostWait) {
        EXPECT_LE(waits, 2u);
      } else {
        EXPECT_GE(waits, static_cast<std::uint64_t>(c.tickChanges - 1));
      }
    }
  }
}

TEST_F(SleepingWaitsTest, AnAnswerEndsTheSleepWhenItComesAndTheRipMomentStillCounts) {
  door::Current().session.ansiEnabled = true;
  // The terminal reports its position 200 ms after the queries and never
  // answers the RIPscrip query: 250 ms later the round is over.
  script_.At(0.2, [this] { bus_.Receive("\x1b[5;1R"); });
  session::TerminalAnswers answers;
  std::uint64_t waits = WaitsOf(true, [&] { answers = session::DetectTerminal(false); });
  EXPECT_FALSE(answers.rip);
  EXPECT_EQ(host::NowNanos(), 450'000'000);
  EXPECT_LE(waits, 4u);
  EXPECT_FALSE(comm::PortCharReady());
}

TEST_F(SleepingWaitsTest, TheTimeLimitEndsAQueryAtItsMinute) {
  // One minute allowed, logged on at 11:59:02: the clock's 12:00:00 is 58 s
  // used, and the minute is up 2 s into the query's 6 s at 1200 bit/s.
  door::Current().session.baudRate = 1200;
  door::Current().session.timeLimit = 1;
  door::Current().session.logonTime = {11, 59, 2};
  int code = -1;
  double endedAt = 0;
  std::uint64_t waits = WaitsOf(true, [&] {
    try {
      session::DetectAnsi();
    } catch (const host::HaltRequest& halt) {
      code = halt.exitCode;
      endedAt = Seconds();
    }
  });
  EXPECT_EQ(code, 0);
  EXPECT_NE(Sent().find("Sorry, your time has expired!"), std::string::npos);
  // The ending's text, then its 1000 ms pause.
  EXPECT_DOUBLE_EQ(endedAt - 1.0, 2.0);
  EXPECT_LE(waits, 6u);
}

TEST_F(SleepingWaitsTest, AnIdleSplitChatSleepsUntilAKey) {
  door::Current().session.ansiEnabled = true;
  script_.At(120, [] { console::PushKeys("\x1b"); });
  // Two minutes of ticks would be 2,184 passes; a key ends the one sleep.
  std::uint64_t waits = WaitsOf(true, [] { session::SysopChat(); });
  EXPECT_FALSE(door::Current().chat.active);
  EXPECT_EQ(host::NowNanos(), 120 * kSecond);
  EXPECT_LE(waits, 3u);
}

TEST_F(SleepingWaitsTest, AnIdleLineChatWakesOnlyToRedrawTheStatusArea) {
  // ANSI off: the chat asks the terminal first (3 s at 2400 bit/s, no
  // answer), then runs in line mode. The sysop ends it after five minutes.
  door::Current().session.ansiEnabled = false;
  script_.At(300, [] { console::PushKeys("\x1b"); });
  std::uint64_t waits = WaitsOf(true, [] { session::SysopChat(); });
  EXPECT_FALSE(door::Current().chat.active);
  EXPECT_NE(Sent().find("Chat mode ended.........."), std::string::npos);
  // The Esc at 300 s, then the closing text's 1000 ms pause.
  EXPECT_DOUBLE_EQ(Seconds(), 301.0);
  // The query's sleep, one each for the four ends of an inactivity period
  // (at most a second early each), the key's, and the pause's.
  EXPECT_LE(waits, 14u);
}

}  // namespace
