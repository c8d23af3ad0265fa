// DoorReadKey with nothing to do, for a remote caller on a real pty: the door
// sleeps in the host's wait until a key, a byte, the line or the next moment a
// timing rule can fire, not at every tick; and output it wrote before going
// idle leaves at once.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <thread>

#include "comm/door_output.h"
#include "comm/multitasker.h"
#include "comm/uart_driver.h"
#include "console/console.h"
#include "door/door.h"
#include "host/clock.h"
#include "host/halt.h"
#include "host/host_wait.h"
#include "pc/machine.h"
#include "session/input.h"
#include "support/fresh_state.h"
#include "support/pty_pair.h"
#include "support/scripted_waits.h"

namespace {

constexpr std::int64_t kSecond = 1'000'000'000;

class IdleWaitTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("GANVIX_COM1", pty_.slavePath().c_str(), 1);
    door::Current().port.multitaskerKind = comm::kMultitaskerHost;
    door::Current().session.baudRate = 38400;
    door::Current().session.comPort = 1;
    door::Current().session.timeLimit = 60;
  }
  void TearDown() override {
    comm::PortClose();
    testing_support::StartAfresh();
    unsetenv("GANVIX_COM1");
  }
  void OpenLine() {
    comm::PortOpen(1);
    comm::PortSetParams(38400, 8, 0, 1);
  }

  testing_support::PtyPair pty_;
};

TEST_F(IdleWaitTest, TwoIdleMinutesAtTheMenuTakeAFewWakeUpsNotEveryTick) {
  struct Case {
    const char* name;
    host::LocalDateTime start;  // the logon is at the start
  } cases[] = {
      {"on the minute", {2026, 12, 22, 12, 0, 0, 0}},
      {"mid-second, mid-minute", {2026, 12, 22, 12, 0, 37, 55}},
      {"across midnight", {2026, 12, 22, 23, 59, 10, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    host::ScopedTestClock clock(c.start);
    door::Current().session.logonTime = {static_cast<std::uint16_t>(c.start.hour),
                                         static_cast<std::uint16_t>(c.start.minute),
                                         static_cast<std::uint16_t>(c.start.second)};
    OpenLine();
    // The sysop's key at two minutes: the wait it falls in ends then, as a
    // real key's arrival ends the host's wait.
    testing_support::ScriptedWaits sysop;
    sysop.At(120, [] { console::PushKeys("k"); });
    std::uint64_t before = host::WaitCountForTest();
    EXPECT_EQ(session::DoorReadKey(), 'k');
    std::uint64_t waits = host::WaitCountForTest() - before;
    // The key is taken the moment it comes.
    EXPECT_EQ(host::NowNanos(), 120 * kSecond);
    // Two minutes of ticks would be 2,184 wake-ups; the timing rules need a
    // few: the ends of the inactivity periods and the minutes of the limit.
    EXPECT_LE(waits, 12u);
    EXPECT_GE(waits, 3u);
    comm::PortClose();
  }
}

TEST_F(IdleWaitTest, InactivityStillEndsTheDoorOnTime) {
  host::ScopedTestClock clock(host::LocalDateTime{2026, 12, 22, 12, 0, 0, 30});
  door::Current().session.logonTime = {12, 0, 0};
  OpenLine();
  std::uint64_t before = host::WaitCountForTest();
  int code = -1;
  try {
    session::DoorReadKey();
  } catch (const host::HaltRequest& halt) {
    code = halt.exitCode;
  }
  EXPECT_EQ(code, 0);
  // Three periods of more than 60 whole seconds, then the 1000 ms pause.
  double seconds = static_cast<double>(host::NowNanos()) / kSecond - 1.0;
  EXPECT_GE(seconds, 180.0);
  EXPECT_LE(seconds, 183.0);
  EXPECT_LE(host::WaitCountForTest() - before, 16u);
  EXPECT_NE(pty_.ReceiveUntilQuiet().find("Keyboard input time has expired!"), std::string::npos);
}

// The caller hears the prompt before the door sleeps: the far side answers
// only once it has the prompt, and the door waits for that answer.
TEST_F(IdleWaitTest, OutputWrittenBeforeTheIdleWaitLeavesAtOnce) {
  host::DosTime now = host::GetDosTime();
  door::Current().session.logonTime = {now.hour, now.minute, now.second};
  OpenLine();
  std::string heard;
  std::thread caller([this, &heard] {
    heard = pty_.Receive(8, 20000);
    pty_.Send(heard == "Command?" ? "y" : "n");
  });
  comm::DoorWrite("Command?");
  std::uint8_t key = 0;
  try {
    key = session::DoorReadKey();
  } catch (const host::HaltRequest&) {
  }
  caller.join();
  EXPECT_EQ(heard, "Command?");
  EXPECT_EQ(key, 'y');
}

}  // namespace
