#include "session/terminal_detect.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "comm/uart_driver.h"
#include "door/door_session.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/halt.h"
#include "support/fake_uart_bus.h"

namespace {

constexpr std::int64_t kTickNanos = platform::kTickNumerator / platform::kTickDenominator;

class TerminalDetectTest : public ::testing::Test {
 protected:
  TerminalDetectTest() {
    Reset();
    uart_.Install();
    door::doorSession.baudRate = 2400;
    door::doorSession.comPort = 1;
    comm::PortOpen(1);
    comm::PortSetParams(2400, 8, 0, 1);
    // Each status read takes a millisecond, as the machine's blocking read
    // of an unchanged status lets time pass; then the terminal may answer.
    uart_.onIn = [this](std::uint16_t) {
      clock_->AdvanceMillis(1);
      if (answer_) answer_();
    };
  }
  ~TerminalDetectTest() override {
    comm::PortClose();
    Reset();
  }
  static void Reset() {
    platform::ResetConsoleForTest();
    platform::ResetHaltState();
    door::ResetDoorSession();
    comm::ResetPortState();
  }

  // The terminal answers once the whole query has gone out, after delay.
  void AnswerAfterQuery(std::string answer, std::int64_t delayNanos = 0) {
    answer_ = [this, answer, delayNanos] {
      if (answered_ || uart_.transmitted.empty()) return;
      if (queryDoneAt_ < 0) queryDoneAt_ = platform::NowNanos();
      if (platform::NowNanos() - queryDoneAt_ < delayNanos) return;
      answered_ = true;
      uart_.Receive(answer);
    };
  }

  // Runs detect; the exit code of a halt, or -1 with the result in *result.
  template <typename F>
  int Run(F detect, bool* result) {
    try {
      *result = detect();
    } catch (const platform::HaltRequest& halt) {
      return halt.exitCode;
    }
    return -1;
  }

  platform::ScopedTestClock clock_;
  testing_support::FakeUartBus uart_{0x3F8, 4};
  std::function<void()> answer_;
  bool answered_ = false;
  std::int64_t queryDoneAt_ = -1;
};

TEST_F(TerminalDetectTest, LocalCallerIsAnsweredAtOnceWithNothingSent) {
  door::doorSession.baudRate = 0;
  std::int64_t before = platform::NowNanos();
  EXPECT_FALSE(session::DetectRip());
  EXPECT_TRUE(session::DetectAnsi());
  EXPECT_EQ(platform::NowNanos(), before);
  EXPECT_EQ(uart_.transmitted, "");
  EXPECT_EQ(platform::WhereX(), 1);
  EXPECT_EQ(platform::CellChar(1, 1), ' ');
}

TEST_F(TerminalDetectTest, SilentTerminalCostsTheWholeLimitByRate) {
  struct Case {
    std::int32_t rate;
    bool rip;
    int tickChanges;
  } cases[] = {{2400, true, 54}, {1200, true, 108}, {19200, false, 54}, {300, false, 108}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rate);
    uart_.transmitted.clear();
    door::doorSession.baudRate = c.rate;
    std::int64_t before = platform::NowNanos();
    if (c.rip) {
      EXPECT_FALSE(session::DetectRip());
      EXPECT_EQ(uart_.transmitted, "\x1b[!\b \b\b \b\b \b");
    } else {
      EXPECT_FALSE(session::DetectAnsi());
      EXPECT_EQ(uart_.transmitted, "\x1b[6n\b \b\b \b\b \b\b \b");
    }
    std::int64_t waited = platform::NowNanos() - before;
    EXPECT_GT(waited, (c.tickChanges - 1) * kTickNanos);
    EXPECT_LE(waited, c.tickChanges * kTickNanos + 2'000'000);
  }
}

TEST_F(TerminalDetectTest, RipAnswerIsSwallowedUntilASecondOfSilence) {
  AnswerAfterQuery("RIPSCRIP015400", 500'000'000);
  bool rip = false;
  EXPECT_EQ(Run(session::DetectRip, &rip), -1);
  EXPECT_TRUE(rip);
  EXPECT_FALSE(comm::PortCharReady());
  EXPECT_GE(platform::NowNanos() - queryDoneAt_, 500'000'000 + 17 * kTickNanos);
}

TEST_F(TerminalDetectTest, AnsiCursorReportGivesTrueAndLeavesNoKey) {
  AnswerAfterQuery("\x1b[12;40R");
  bool ansi = false;
  EXPECT_EQ(Run(session::DetectAnsi, &ansi), -1);
  EXPECT_TRUE(ansi);
  EXPECT_FALSE(comm::PortCharReady());
}

TEST_F(TerminalDetectTest, OtherFirstByteGivesFalseAndLeavesTheRest) {
  AnswerAfterQuery("X12");
  bool rip = true;
  EXPECT_EQ(Run(session::DetectRip, &rip), -1);
  EXPECT_FALSE(rip);
  ASSERT_TRUE(comm::PortCharReady());
  EXPECT_EQ(comm::PortReadChar(), '1');
}

TEST_F(TerminalDetectTest, InputBeforeTheQueryIsDiscarded) {
  uart_.Receive("RRR");
  bool rip = true;
  EXPECT_EQ(Run(session::DetectRip, &rip), -1);
  EXPECT_FALSE(rip);
  AnswerAfterQuery("\x1b");  // the caller presses Esc while the door waits
  bool ansi = false;
  uart_.transmitted.clear();
  answered_ = false;
  queryDoneAt_ = -1;
  EXPECT_EQ(Run(session::DetectAnsi, &ansi), -1);
  EXPECT_TRUE(ansi);
}

TEST_F(TerminalDetectTest, LostCarrierEndsTheProgramWithCodeZero) {
  uart_.msr = 0x30;  // CTS and DSR, no DCD
  bool rip = false;
  EXPECT_EQ(Run(session::DetectRip, &rip), 0);
}

TEST_F(TerminalDetectTest, CarrierLostWhileSwallowingTheAnswerStillGivesTrue) {
  // The first answer byte is taken with the carrier up; the line drops before
  // the rest is swallowed, so the loop test sees it down and the query has
  // been answered. The rest of the answer stays unread.
  AnswerAfterQuery("\x1b[12;40R");
  auto answer = answer_;
  auto headAtAnswer = comm::portState.rxHead;
  answer_ = [&] {
    if (!answered_) {
      headAtAnswer = comm::portState.rxHead;
      answer();
    } else if (comm::portState.rxHead != headAtAnswer) {
      uart_.msr = 0x30;  // DCD gone once the ESC has been taken
    }
  };
  bool ansi = false;
  EXPECT_EQ(Run(session::DetectAnsi, &ansi), -1);
  EXPECT_TRUE(ansi);
  ASSERT_TRUE(comm::PortCharReady());
  EXPECT_EQ(comm::PortReadChar(), '[');
}

TEST_F(TerminalDetectTest, LostCarrierEndsTheWaitEvenWithABytePending) {
  uart_.Receive("R");
  uart_.msr = 0x30;
  bool got = false;
  EXPECT_EQ(Run([] { return session::WaitRemoteChar(3) >= 0; }, &got), 0);
}

TEST_F(TerminalDetectTest, WaitRemoteCharWithZeroSecondsEndsAtTheFirstTick) {
  std::int64_t before = platform::NowNanos();
  EXPECT_EQ(session::WaitRemoteChar(0), -1);
  EXPECT_LE(platform::NowNanos() - before, kTickNanos + 2'000'000);
  uart_.Receive("A");
  EXPECT_EQ(session::WaitRemoteChar(1), 'A');
}

}  // namespace
