#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "comm/uart_driver.h"
#include "door/door.h"
#include "host/clock.h"
#include "host/host_wait.h"
#include "pc/machine.h"
#include "support/fresh_machine.h"
#include "support/fresh_state.h"
#include "support/pty_pair.h"

namespace {

// The driver against the emulated PC with COM1 on a real pty: the test holds
// the master side, as the caller's modem would.
class UartLineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing_support::FreshMachine();
    door::Current().port = door::PortState{};
    door::Current().session = door::DoorSession{};
    setenv("GANVIX_COM1", pty.slavePath().c_str(), 1);
    door::Current().session.comPort = 1;
    comm::PortOpen(1);
    comm::PortSetParams(38400, 8, 0, 1);
    testing_support::LogOnNow();
  }
  void TearDown() override {
    comm::PortClose();
    door::Current().port = door::PortState{};
    testing_support::FreshMachine();
    unsetenv("GANVIX_COM1");
  }

  void PeerWrite(std::string_view bytes) { pty.Send(bytes); }
  // Reads what the peer has received until count bytes came or twenty seconds
  // passed (generous: a sanitizer build on a busy machine is slow).
  std::string PeerRead(std::size_t count) {
    std::string out;
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (out.size() < count && std::chrono::steady_clock::now() < until) {
      host::WaitForActivity(host::NowNanos() + 5'000'000);  // let the host side flush
      out += pty.Receive(count - out.size(), 10);
    }
    return out;
  }
  // Pumps the machine (real time) until pred holds or twenty seconds passed.
  template <typename Pred>
  bool PumpUntil(Pred pred) {
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!pred()) {
      if (std::chrono::steady_clock::now() > until) return false;
      host::WaitForActivity(host::NowNanos() + 2'000'000);
    }
    return true;
  }
  // Pumps for a while so that everything in flight has arrived.
  void Settle(int ms = 200) {
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < until)
      host::WaitForActivity(host::NowNanos() + 2'000'000);
  }
  std::string Drain() {
    std::string out;
    while (comm::PortCharReady()) out.push_back(static_cast<char>(comm::PortReadChar()));
    return out;
  }
  std::size_t Waiting() const {
    return (door::Current().port.rxTail + 1024u - door::Current().port.rxHead) % 1024u;
  }

  testing_support::PtyPair pty;
};

TEST_F(UartLineTest, BytesTravelBothWaysUnchanged) {
  std::string all;
  for (int i = 0; i < 256; ++i) all.push_back(static_cast<char>(i));
  for (char c : all) comm::PortWriteChar(static_cast<std::uint8_t>(c));
  EXPECT_EQ(PeerRead(all.size()), all);

  std::string sent = "Hello\x00\xFF\x1B[0m";
  sent.push_back('\0');
  PeerWrite(sent);
  ASSERT_TRUE(PumpUntil([&] { return Waiting() == sent.size(); }));
  EXPECT_EQ(Drain(), sent);
  EXPECT_TRUE(comm::PortCarrier());
}

// A door that sends and sends never waits, yet the host is looked at as it
// goes (once a millisecond at most, counted in pump points): a caller's key
// reaches the ring before the door next waits. The door sends 64 runs of 256
// bytes, 16 KB in all, with a fifth of a millisecond of its own work after
// each; a thread drains the caller's side, so the line never fills and never
// makes the driver wait.
TEST_F(UartLineTest, AKeyArrivesWhileTheDoorSendsWithoutWaiting) {
  PeerWrite("K");
  std::atomic<bool> stop{false};
  std::thread caller([&] {
    char sink[65536];
    while (!stop.load()) {
      pollfd fd{pty.masterFd(), POLLIN, 0};
      if (poll(&fd, 1, 10) > 0 && read(pty.masterFd(), sink, sizeof sink) < 0) break;
    }
  });
  const std::vector<std::uint8_t> run(256, 'x');
  for (int i = 0; i < 64 && !comm::PortCharReady(); ++i) {
    comm::PortWrite(run);
    auto busyUntil = std::chrono::steady_clock::now() + std::chrono::microseconds(200);
    while (std::chrono::steady_clock::now() < busyUntil) {
    }
  }
  stop.store(true);
  caller.join();
  EXPECT_EQ(Drain(), "K");
}

TEST_F(UartLineTest, XoffHoldsOutputUntilAnyOtherByte) {
  struct Case {
    std::string resume;
    std::string stored;
  };
  const Case cases[] = {{"\x11", ""}, {"g", "g"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.resume);
    PeerWrite("\x13");
    ASSERT_TRUE(PumpUntil([] { return door::Current().port.xoffReceived; }));
    EXPECT_FALSE(comm::PortCharReady()) << "XOFF is not stored";
    // The clock starts before the thread does, so its 150 ms all count.
    auto start = std::chrono::steady_clock::now();
    std::thread resumer([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(150));
      pty.Send(c.resume);
    });
    comm::PortWriteChar('w');
    auto held = std::chrono::steady_clock::now() - start;
    resumer.join();
    EXPECT_GE(held, std::chrono::milliseconds(100));
    EXPECT_EQ(PeerRead(1), "w");
    EXPECT_EQ(Drain(), c.stored);
  }
}

TEST_F(UartLineTest, HangUpDeliversTheLastBytesThenDropsCarrier) {
  ASSERT_TRUE(PumpUntil([] { return comm::PortCarrier(); }));
  PeerWrite("bye");
  // A pty drops what its slave has not read when the master closes.
  ASSERT_TRUE(PumpUntil([&] { return Waiting() == 3; }));
  pty.CloseMaster();
  ASSERT_TRUE(PumpUntil([] { return !comm::PortCarrier(); }));
  EXPECT_EQ(Drain(), "bye");
  // Writes to a line that is gone are discarded at once, not held for the budget.
  auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < 10000; ++i) comm::PortWriteChar('x');
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
}

TEST_F(UartLineTest, FullRingKeepsWhatWaitsAndDropsWhatArrives) {
  std::string bytes;
  for (int i = 0; bytes.size() < 1023; ++i) {
    if (i % 256 != 0x11 && i % 256 != 0x13) bytes.push_back(static_cast<char>(i));
  }
  PeerWrite(bytes);
  ASSERT_TRUE(PumpUntil([&] { return Waiting() == 1023; }));
  Settle(50);
  EXPECT_EQ(Drain(), bytes);

  // 1023 waiting, then two more: both are lost, the 1023 are kept in order.
  PeerWrite(bytes);
  PeerWrite("!Z");
  ASSERT_TRUE(PumpUntil([&] { return Waiting() == 1023; }));
  Settle(50);
  EXPECT_EQ(Drain(), bytes);
}

// The caller hangs up while the door's last bytes still wait on the host side:
// the flush before the next wait is what finds the line gone. That wait ends
// at once and the carrier is down, instead of the door sleeping to its next
// timing moment with nothing left to wake it.
TEST(UartLineHangUpTest, HangUpFoundByTheFlushBeforeAWaitEndsThatWait) {
  testing_support::FreshMachine();
  door::Current().port = door::PortState{};
  door::Current().session = door::DoorSession{};
  testing_support::PtyPair pty;
  setenv("GANVIX_COM1", pty.slavePath().c_str(), 1);
  {
    host::ScopedTestClock clock;
    testing_support::LogOnNow();
    door::Current().session.comPort = 1;
    comm::PortOpen(1);
    comm::PortSetParams(38400, 8, 0, 1);
    ASSERT_TRUE(comm::PortCarrier());
    for (char c : std::string("Command? ")) comm::PortWriteChar(static_cast<std::uint8_t>(c));
    pty.CloseMaster();
    std::int64_t before = host::NowNanos();
    host::WaitForActivity(before + 60'000'000'000);
    EXPECT_LT(host::NowNanos() - before, 1'000'000'000) << "the wait slept on";
    EXPECT_FALSE(comm::PortCarrier());
    comm::PortClose();
  }
  testing_support::FreshMachine();
  door::Current().port = door::PortState{};
  door::Current().session = door::DoorSession{};
  unsetenv("GANVIX_COM1");
}

TEST(UartLineBudgetTest, PeerThatStopsReadingCostsOneBudgetThenBytesDropAtOnce) {
  testing_support::FreshMachine();
  door::Current().port = door::PortState{};
  door::Current().session = door::DoorSession{};
  testing_support::PtyPair pty;
  setenv("GANVIX_COM1", pty.slavePath().c_str(), 1);
  {
    host::ScopedTestClock clock;
    testing_support::LogOnNow();
    door::Current().session.timeLimit = 600;
    comm::PortOpen(1);
    comm::PortSetParams(38400, 8, 0, 1);
    // The peer never reads: the pty and the host side fill, THRE stays low.
    // The kernel may still take a few bytes late (it moves them between the
    // pty's buffers on its own time, while the test clock spends a budget in
    // no real time): a byte it takes ends the stall, and the next full line
    // costs a budget again. What never happens is a second budget on a line
    // that stalled and took nothing since.
    int gaveUp = 0;
    int droppedInARow = 0;
    for (int i = 0; i < 1'000'000 && droppedInARow < 100 && gaveUp < 50; ++i) {
      // A fresh key for each byte keeps the door's inactivity limit out of
      // the count.
      testing_support::LogOnNow();
      bool stalledBefore = door::Current().port.lineStalled;
      std::uint16_t before = host::BiosTickCount();
      comm::PortWriteChar('q');
      auto spent = static_cast<std::uint16_t>(host::BiosTickCount() - before);
      if (spent >= 2160) {
        ++gaveUp;
        EXPECT_EQ(spent, 2160);
        EXPECT_FALSE(stalledBefore) << "a stalled line cost a second budget";
        EXPECT_TRUE(door::Current().port.lineStalled);
        droppedInARow = 0;
      } else if (gaveUp > 0) {
        EXPECT_EQ(spent, 0) << "a byte after the stall waited";
        droppedInARow = door::Current().port.lineStalled ? droppedInARow + 1 : 0;
      }
    }
    EXPECT_GE(gaveUp, 1);
    EXPECT_EQ(droppedInARow, 100);
    EXPECT_TRUE(door::Current().port.lineStalled);

    // The caller reads again: once the line has room, bytes go out again.
    std::string taken;
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (door::Current().port.lineStalled && std::chrono::steady_clock::now() < until) {
      taken += pty.Receive(1 << 16, 10);
      host::WaitForActivity(host::NowNanos() + 5'000'000);
      comm::PortWriteChar('r');
    }
    EXPECT_FALSE(door::Current().port.lineStalled);
    EXPECT_FALSE(taken.empty());
    comm::PortClose();
  }
  testing_support::FreshMachine();
  door::Current().port = door::PortState{};
  door::Current().session = door::DoorSession{};
  unsetenv("GANVIX_COM1");
}

}  // namespace
