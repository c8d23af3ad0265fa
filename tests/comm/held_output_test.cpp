// A caller who holds the door's output (XOFF, CTS low, a transmitter that never
// empties) holds it no longer than the door's own limits: the time limit and
// the inactivity limit end the door from inside the wait, the sysop's F9, F6,
// F7 and Home act, F10 and plain keys wait, and once the door is ending no
// byte waits at all. Runs on the test clock: every status poll lets one tick
// pass.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "comm/uart_driver.h"
#include "console/console.h"
#include "console/pc_keys.h"
#include "door/door.h"
#include "host/clock.h"
#include "host/halt.h"
#include "session/session_clock.h"
#include "session/status_line.h"
#include "session/sysop_keys.h"
#include "support/fake_uart_bus.h"
#include "support/fresh_machine.h"
#include "support/fresh_state.h"

namespace {

constexpr std::uint8_t kMsrCarrierAndCts = 0xB0;
constexpr std::uint8_t kMsrCarrierOnly = 0xA0;
constexpr std::uint8_t kLsrReady = 0x60;
constexpr std::uint8_t kLsrBusy = 0x00;

class HeldOutputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    polls = 0;
    endedAt = -1;
    onPoll = nullptr;
    testing_support::FreshMachine();
    bus.SetRegister(0x21, 0xB8);
    bus.SetRegister(0xA1, 0xFF);
    bus.Install();
    door::Current().session.comPort = 1;
    door::Current().session.baudRate = 38400;
    door::Current().session.ansiEnabled = true;
    door::Current().session.timeLimit = 60;
    comm::PortOpen(1);
    testing_support::LogOnNow();
    // Each status read is one tick later until the door decides to end.
    bus.onIn = [this](std::uint16_t port) {
      if (port != 0x3FD && port != 0x3FE) return;
      if (door::Current().port.dropHeldOutput) {
        if (endedAt < 0) endedAt = host::NowNanos();
        return;
      }
      NextTick();
      ++polls;
      if (onPoll) onPoll();
    };
  }
  void TearDown() override {
    bus.onIn = nullptr;
    comm::PortClose();
    testing_support::StartAfresh();
    testing_support::FreshMachine();
  }

  void NextTick() { clock->Advance(host::NextTickNanos() - host::NowNanos()); }
  // Seconds from start to the moment the door decided to end.
  double SecondsToEnd(std::int64_t start) const {
    return static_cast<double>(endedAt - start) / 1e9;
  }

  // Writes one byte; the exit code when the door halted inside, else -1.
  int WriteHalting(std::uint8_t byte) {
    try {
      comm::PortWriteChar(byte);
    } catch (const host::HaltRequest& halt) {
      return halt.exitCode;
    }
    return -1;
  }
  bool ScreenShows(const std::string& text) const {
    std::string screen;
    for (int row = 1; row <= console::kScreenRows; ++row) {
      for (int column = 1; column <= console::kScreenColumns; ++column)
        screen.push_back(static_cast<char>(console::CellChar(column, row)));
      screen.push_back('\n');
    }
    return screen.find(text) != std::string::npos;
  }

  host::ScopedTestClock clock;
  testing_support::FakeUartBus bus{0x3F8, 4};
  std::function<void()> onPoll;
  int polls = 0;
  std::int64_t endedAt = -1;
};

struct HoldCase {
  const char* name;
  std::uint8_t msr;  // what the caller's side shows while holding
  std::uint8_t lsr;
  bool xoff;
};

// XOFF held, CTS held low by a serial modem, a line that takes nothing.
const HoldCase kHolds[] = {
    {"xoff", kMsrCarrierAndCts, kLsrReady, true},
    {"cts", kMsrCarrierOnly, kLsrReady, false},
    {"full line", kMsrCarrierAndCts, kLsrBusy, false},
};

void Hold(testing_support::FakeUartBus& bus, const HoldCase& c) {
  bus.msr = c.msr;
  bus.lsr = c.lsr;
  if (c.xoff) bus.Receive("\x13");
}

TEST_F(HeldOutputTest, TimeLimitEndsTheDoorInsideTheHeldWait) {
  for (const HoldCase& c : kHolds) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    door::Current().session.timeLimit = 1;
    Hold(bus, c);
    std::int64_t start = host::NowNanos();
    EXPECT_EQ(WriteHalting('x'), 0);
    // One minute on the clock, within the first byte's budget of 118 s.
    EXPECT_GE(SecondsToEnd(start), 59.0);
    EXPECT_LT(SecondsToEnd(start), 61.0);
    EXPECT_TRUE(ScreenShows("Sorry, your time has expired!"));
    EXPECT_EQ(bus.transmitted, "") << "nothing could leave: the ending was dropped";
  }
}

TEST_F(HeldOutputTest, XoffAndNothingElseEndsByInactivityCountedFromTheLastKey) {
  bus.Receive("\x13");
  // The last key came 30 s before the output was held.
  clock->AdvanceSeconds(30);
  std::int64_t held = host::NowNanos();
  EXPECT_EQ(WriteHalting('x'), 0);
  double sinceKey = SecondsToEnd(held) + 30;
  EXPECT_GE(sinceKey, 180.0);
  EXPECT_LE(sinceKey, 183.5);
  EXPECT_TRUE(ScreenShows("Keyboard input time has expired!"));
  EXPECT_EQ(bus.transmitted, "");
}

TEST_F(HeldOutputTest, StalledLineCostsOneBudgetThenDropsAtOnceUntilItTakesAByte) {
  bus.lsr = kLsrBusy;
  std::uint16_t before = host::BiosTickCount();
  comm::PortWriteChar('a');
  // The CTS read's tick and the first THRE poll's count as one change.
  EXPECT_GE(static_cast<std::uint16_t>(host::BiosTickCount() - before), 2160);
  EXPECT_LE(static_cast<std::uint16_t>(host::BiosTickCount() - before), 2161);
  EXPECT_TRUE(door::Current().port.lineStalled);
  // Two minutes without a key are two inactivity periods: the door goes on.
  polls = 0;
  for (int i = 0; i < 1000; ++i) comm::PortWriteChar('b');
  EXPECT_EQ(polls, 2000) << "each byte reads CTS and THRE once and waits for neither";
  EXPECT_EQ(bus.transmitted, "");
  // The caller reads again: the next byte leaves and the stall is over.
  bus.lsr = kLsrReady;
  comm::PortWriteChar('c');
  EXPECT_EQ(bus.transmitted, "c");
  EXPECT_FALSE(door::Current().port.lineStalled);
}

TEST_F(HeldOutputTest, EndingDropsEveryByteThatCannotLeaveAtOnce) {
  struct Case {
    HoldCase hold;
    bool sent;
  };
  const Case cases[] = {
      {kHolds[0], false},
      {kHolds[1], false},
      {kHolds[2], false},
      {{"line ready", kMsrCarrierAndCts, kLsrReady, false}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.hold.name);
    TearDown();
    SetUp();
    comm::PortDropHeldOutput();
    Hold(bus, c.hold);
    bus.transmitted.clear();
    std::uint16_t before = host::BiosTickCount();
    comm::PortWriteChar('z');
    EXPECT_EQ(bus.transmitted, c.sent ? "z" : "");
    EXPECT_LE(static_cast<std::uint16_t>(host::BiosTickCount() - before), 2);
    EXPECT_FALSE(door::Current().port.lineStalled) << "an ending is no stall";
  }
}

TEST_F(HeldOutputTest, F9EndsTheDoorWhileXoffHoldsItEvenBehindOtherKeys) {
  bus.Receive("\x13");
  onPoll = [&] {
    if (polls == 100) {
      console::PushKeys("v");
      console::PushExtendedKey(console::kScanF10);
      console::PushExtendedKey(console::kScanF9);
    }
  };
  EXPECT_EQ(WriteHalting('x'), 0);
  EXPECT_LT(endedAt, 0) << "F9 ends the door with no ending text";
  EXPECT_EQ(bus.transmitted, "");
  // The keys that wait for the output to finish are still there, in order.
  EXPECT_EQ(console::ReadKey(), 'v');
  EXPECT_EQ(console::ReadKey(), 0);
  EXPECT_EQ(console::ReadKey(), console::kScanF10);
  EXPECT_FALSE(console::KeyPressed());
}

TEST_F(HeldOutputTest, TimeKeysAndHomeActWhileHeldChatAndShellWait) {
  bus.Receive("\x13");
  onPoll = [&] {
    if (polls == 10) {
      console::PushExtendedKey(console::kScanF10);
      console::PushExtendedKey(console::kScanAltD);
      console::PushExtendedKey(console::kScanF6);
      console::PushExtendedKey(console::kScanF6);
      console::PushExtendedKey(console::kScanF7);
      console::PushExtendedKey(console::kScanHome);
    }
    if (polls == 200) bus.Receive("\x11");
  };
  EXPECT_EQ(WriteHalting('x'), -1);
  EXPECT_EQ(bus.transmitted, "x");
  EXPECT_EQ(door::Current().session.timeLimit, 55);
  EXPECT_TRUE(door::Current().status.helpMode);
  EXPECT_EQ(console::ReadKey(), 0);
  EXPECT_EQ(console::ReadKey(), console::kScanF10);
  EXPECT_EQ(console::ReadKey(), 0);
  EXPECT_EQ(console::ReadKey(), console::kScanAltD);
  EXPECT_FALSE(console::KeyPressed());
}

TEST_F(HeldOutputTest, LostCarrierStillEndsTheXoffWait) {
  bus.Receive("\x13");
  onPoll = [&] {
    if (polls == 50) bus.msr = 0x10;
  };
  EXPECT_EQ(WriteHalting('h'), -1);
  EXPECT_EQ(bus.transmitted, "h");
}

}  // namespace
