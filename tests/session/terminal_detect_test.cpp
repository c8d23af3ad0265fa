#include "session/terminal_detect.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "comm/uart_driver.h"
#include "console/console.h"
#include "console/pc_keys.h"
#include "door/door.h"
#include "host/clock.h"
#include "host/halt.h"
#include "host/host_state.h"
#include "session/status_line.h"
#include "session/sysop_keys.h"
#include "support/fake_uart_bus.h"
#include "support/fresh_machine.h"

namespace {

// Another end within one test: no exit procedure, none run, no cause noted.
void AnotherEnding() {
  host::HaltState& halt = host::Host().halt;
  halt.exitProcedure = nullptr;
  halt.exitProcedureRan = false;
  halt.endingCause.clear();
}

constexpr std::int64_t kTickNanos = host::kTickNumerator / host::kTickDenominator;

class TerminalDetectTest : public ::testing::Test {
 protected:
  TerminalDetectTest() {
    Reset();
    uart_.Install();
    door::Current().session.baudRate = 2400;
    door::Current().session.comPort = 1;
    // A caller who logged on as the test clock starts, with an hour left.
    door::Current().session.timeLimit = 60;
    door::Current().session.logonTime = {12, 0, 0};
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
    testing_support::FreshMachine();
    door::Current().session = door::DoorSession{};
    door::Current().port = door::PortState{};
  }

  // The terminal answers once the whole query has gone out, after delay.
  void AnswerAfterQuery(std::string answer, std::int64_t delayNanos = 0) {
    answer_ = [this, answer, delayNanos] {
      if (answered_ || uart_.transmitted.empty()) return;
      if (queryDoneAt_ < 0) queryDoneAt_ = host::NowNanos();
      if (host::NowNanos() - queryDoneAt_ < delayNanos) return;
      answered_ = true;
      uart_.Receive(answer);
    };
  }

  // Runs detect; the exit code of a halt, or -1 with the result in *result.
  template <typename F>
  int Run(F detect, bool* result) {
    try {
      *result = detect();
    } catch (const host::HaltRequest& halt) {
      return halt.exitCode;
    }
    return -1;
  }

  host::ScopedTestClock clock_;
  testing_support::FakeUartBus uart_{0x3F8, 4};
  std::function<void()> answer_;
  bool answered_ = false;
  std::int64_t queryDoneAt_ = -1;
};

TEST_F(TerminalDetectTest, LocalCallerIsAnsweredAtOnceWithNothingSent) {
  door::Current().session.baudRate = 0;
  std::int64_t before = host::NowNanos();
  EXPECT_FALSE(session::DetectRip());
  EXPECT_TRUE(session::DetectAnsi());
  EXPECT_EQ(host::NowNanos(), before);
  EXPECT_EQ(uart_.transmitted, "");
  EXPECT_EQ(console::WhereX(), 1);
  EXPECT_EQ(console::CellChar(1, 1), ' ');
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
    door::Current().session.baudRate = c.rate;
    std::int64_t before = host::NowNanos();
    if (c.rip) {
      EXPECT_FALSE(session::DetectRip());
      EXPECT_EQ(uart_.transmitted, "\x1b[!\b \b\b \b\b \b");
    } else {
      EXPECT_FALSE(session::DetectAnsi());
      EXPECT_EQ(uart_.transmitted, "\x1b[6n\b \b\b \b\b \b\b \b");
    }
    std::int64_t waited = host::NowNanos() - before;
    EXPECT_GT(waited, (c.tickChanges - 1) * kTickNanos);
    EXPECT_LE(waited, c.tickChanges * kTickNanos + 2'000'000);
  }
}

TEST_F(TerminalDetectTest, WholeRipAnswerEndsTheWaitAtOnceOtherShapesWaitForSilence) {
  struct Case {
    std::string answer;
    bool waitsForSilence;
  } cases[] = {
      {"RIPSCRIP015400", false},
      {"RIPSCRIP01540", true},  // one digit short
      {"RIPTERM1", true},
      {"RIPSCRIP015400xyz", true},  // trailing noise
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer);
    uart_.transmitted.clear();
    answered_ = false;
    queryDoneAt_ = -1;
    AnswerAfterQuery(c.answer, 500'000'000);
    bool rip = false;
    EXPECT_EQ(Run(session::DetectRip, &rip), -1);
    EXPECT_TRUE(rip);
    EXPECT_FALSE(comm::PortCharReady());
    std::int64_t after = host::NowNanos() - queryDoneAt_ - 500'000'000;
    if (c.waitsForSilence) {
      EXPECT_GE(after, 17 * kTickNanos);
    } else {
      EXPECT_LT(after, 200'000'000);  // the bytes read as they come, no silence
    }
  }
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
  // The caller's hang-up, not another ending that also gives code 0.
  EXPECT_EQ(host::EndingCause(), "the caller hung up");
}

TEST_F(TerminalDetectTest, CarrierLostWhileSwallowingTheAnswerStillGivesTrue) {
  // The first answer byte is taken with the carrier up; the line drops before
  // the rest is swallowed, so the loop test sees it down and the query has
  // been answered. The rest of the answer stays unread.
  AnswerAfterQuery("\x1b[12;40R");
  auto answer = answer_;
  auto headAtAnswer = door::Current().port.rxHead;
  answer_ = [&] {
    if (!answered_) {
      headAtAnswer = door::Current().port.rxHead;
      answer();
    } else if (door::Current().port.rxHead != headAtAnswer) {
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
  std::int64_t before = host::NowNanos();
  EXPECT_EQ(session::WaitRemoteChar(0), -1);
  EXPECT_LE(host::NowNanos() - before, kTickNanos + 2'000'000);
  uart_.Receive("A");
  EXPECT_EQ(session::WaitRemoteChar(1), 'A');
}

// A terminal scripted as replies: each waits until the door has sent its
// trigger (counted after the trigger of the reply before) and has read what
// came before, then for its delay, then arrives; an empty reply drops the
// carrier instead. Time moves only where the door waits, so the times below
// are the round's own, to the tick at which its waits wake.
struct Reply {
  std::string trigger;
  std::int64_t delayMs;
  std::string bytes;
};

class StartupRoundTest : public TerminalDetectTest {
 protected:
  StartupRoundTest() {
    door::Current().session.ansiEnabled = true;
    uart_.onIn = [this](std::uint16_t) { Play(); };
  }
  // The base fixture's tear-down still reads the UART: the script must not
  // run once this part of the fixture is gone.
  ~StartupRoundTest() override { uart_.onIn = nullptr; }

  void Script(std::vector<Reply> replies) {
    replies_ = std::move(replies);
    next_ = 0;
    seenAt_ = -1;
    from_ = 0;
  }

  void Play() {
    if (next_ >= replies_.size() || comm::PortCharReady()) return;
    const Reply& r = replies_[next_];
    if (seenAt_ < 0) {
      std::size_t at = uart_.transmitted.find(r.trigger, from_);
      if (at == std::string::npos) return;
      from_ = at + r.trigger.size();
      seenAt_ = host::NowNanos();
    }
    if (host::NowNanos() - seenAt_ < r.delayMs * 1'000'000) return;
    ++next_;
    seenAt_ = -1;
    if (r.bytes.empty()) {
      uart_.msr = 0x30;
    } else {
      uart_.Receive(r.bytes);
    }
  }

  // Runs the round; the exit code of a halt, or -1 with the answers in *out,
  // and the time from the queries to the end in *ms.
  int Round(bool probe, session::TerminalAnswers* out, std::int64_t* ms) {
    std::int64_t start = host::NowNanos();
    int code = -1;
    try {
      *out = session::DetectTerminal(probe);
    } catch (const host::HaltRequest& halt) {
      code = halt.exitCode;
    }
    *ms = (host::NowNanos() - start) / 1'000'000;
    return code;
  }

  std::vector<Reply> replies_;
  std::size_t next_ = 0;
  std::int64_t seenAt_ = -1;
  std::size_t from_ = 0;
};

const std::string kBothQueries = std::string(session::kRipQuery) + std::string(session::kAnsiQuery);
const std::string kRipId = "RIPSCRIP015410";
const std::string kPosition = "\x1b[5;1R";

std::vector<Reply> ByteByByte(const std::string& answer, std::int64_t everyMs) {
  std::vector<Reply> replies;
  for (char c : answer) replies.push_back({"", everyMs, std::string(1, c)});
  replies[0].trigger = "\x1b[6n";
  return replies;
}

TEST_F(StartupRoundTest, BothQueriesGoOutInOneWriteAndTheAnswersDecideTheTime) {
  struct Case {
    std::string name;
    std::vector<Reply> replies;
    bool rip;
    std::int64_t fromMs, toMs;  // time to the end of the round
  } cases[] = {
      {"answers both at once", {{"\x1b[6n", 0, kRipId + kPosition}}, true, 0, 5},
      {"position first, RIPscrip soon after",
       {{"\x1b[6n", 0, kPosition}, {"", 100, kRipId}},
       true,
       100,
       170},
      {"RIPscrip only", {{"\x1b[!", 0, kRipId}}, true, 930, 1060},
      {"position only", {{"\x1b[6n", 0, kPosition}}, false, 250, 255},
      {"RIPscrip too late after the position",
       {{"\x1b[6n", 0, kPosition}, {"", 300, "R"}},
       false,
       250,
       255},
      {"neither", {}, false, 2900, 3000},
      {"split byte by byte", ByteByByte(kRipId + kPosition, 20), true, 20 * 20, 20 * 60},
      {"trailing noise", {{"\x1b[6n", 0, kRipId + kPosition + "noise"}}, true, 930, 1060},
      {"an answer of another shape", {{"\x1b[6n", 0, "\x1b[?1;2c"}}, false, 930, 1060},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    uart_.transmitted.clear();
    Script(c.replies);
    session::TerminalAnswers answers;
    std::int64_t ms = 0;
    ASSERT_EQ(Round(false, &answers, &ms), -1);
    EXPECT_EQ(uart_.transmitted, kBothQueries);
    EXPECT_EQ(answers.rip, c.rip);
    EXPECT_FALSE(answers.utf8);
    EXPECT_GE(ms, c.fromMs);
    EXPECT_LE(ms, c.toMs);
    if (c.name != "RIPscrip too late after the position") {
      EXPECT_FALSE(comm::PortCharReady()) << "nothing of an answer is left as a key";
    }
  }
}

TEST_F(StartupRoundTest, CallerWithoutAnsiGetsTheRipQueryAlone) {
  door::Current().session.ansiEnabled = false;
  Script({{"\x1b[!", 0, kRipId}});
  session::TerminalAnswers answers;
  std::int64_t ms = 0;
  ASSERT_EQ(Round(true, &answers, &ms), -1);
  EXPECT_EQ(uart_.transmitted, session::kRipQuery);
  EXPECT_TRUE(answers.rip);
  EXPECT_LT(ms, 5);
}

TEST_F(StartupRoundTest, ProbeFindsUtf8ByTheColumnsMovedAndIsErased) {
  struct Case {
    std::string name;
    std::vector<Reply> replies;
    bool utf8;
    std::string erase;
    std::int64_t toMs;
  } cases[] = {
      // The query's erasures moved the cursor from column 7 to 3 before the
      // probe: its own two reports are compared.
      {"one column: UTF-8",
       {{"\x1b[6n", 0, "\x1b[5;7R"},
        {std::string(session::kCharsetProbe), 0, "\x1b[5;3R\x1b[5;4R"}},
       true,
       "\b \b",
       255},
      {"two columns: code page 437",
       {{"\x1b[6n", 0, "\x1b[5;7R"},
        {std::string(session::kCharsetProbe), 0, "\x1b[5;3R\x1b[5;5R"}},
       false,
       "\b \b\b \b",
       255},
      {"in column 1 the erasures move nothing",
       {{"\x1b[6n", 0, "\x1b[5;1R"},
        {std::string(session::kCharsetProbe), 0, "\x1b[5;1R\x1b[5;2R"}},
       true,
       "\b \b",
       255},
      {"the character wrapped to the next row",
       {{"\x1b[6n", 0, "\x1b[5;80R"},
        {std::string(session::kCharsetProbe), 0, "\x1b[5;80R\x1b[6;1R"}},
       false,
       "\b \b\b \b",
       255},
      // A second of silence: the probe's answers may still come.
      {"no answer to the probe", {{"\x1b[6n", 0, "\x1b[5;7R"}}, false, "\b \b\b \b", 1060},
      {"one answer to the probe",
       {{"\x1b[6n", 0, "\x1b[5;7R"}, {std::string(session::kCharsetProbe), 0, "\x1b[5;3R"}},
       false,
       "\b \b\b \b",
       1060},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    uart_.transmitted.clear();
    Script(c.replies);
    session::TerminalAnswers answers;
    std::int64_t ms = 0;
    ASSERT_EQ(Round(true, &answers, &ms), -1);
    EXPECT_EQ(uart_.transmitted, kBothQueries + std::string(session::kCharsetProbe) + c.erase);
    EXPECT_FALSE(answers.rip);
    EXPECT_EQ(answers.utf8, c.utf8);
    EXPECT_LE(ms, c.toMs);
    EXPECT_FALSE(comm::PortCharReady());
  }
  // The probe never reaches the local screen.
  for (int column = 1; column <= 80; ++column) EXPECT_LT(console::CellChar(column, 1), 0x80);
}

TEST_F(StartupRoundTest, RipTerminalGetsNoProbe) {
  Script({{"\x1b[6n", 0, kRipId + kPosition}});
  session::TerminalAnswers answers;
  std::int64_t ms = 0;
  ASSERT_EQ(Round(true, &answers, &ms), -1);
  EXPECT_EQ(uart_.transmitted, kBothQueries);
  EXPECT_TRUE(answers.rip);
  EXPECT_FALSE(answers.utf8);
}

TEST_F(StartupRoundTest, HangUpDuringTheRoundEndsTheDoorAtOnce) {
  // The carrier dropping while the door waits for a byte ends it with code 0.
  struct Case {
    std::string name;
    std::vector<Reply> replies;
  } cases[] = {
      {"before any answer", {{"\x1b[6n", 50, ""}}},
      {"in the middle of an answer", {{"\x1b[6n", 0, "RIPSC"}, {"", 50, ""}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AnotherEnding();
    uart_.msr = 0xB0;
    Script(c.replies);
    session::TerminalAnswers answers;
    std::int64_t ms = 0;
    EXPECT_EQ(Round(false, &answers, &ms), 0);
    EXPECT_LE(ms, 50 + 55);
  }
}

TEST_F(StartupRoundTest, AStreamedAnswerIsBoundedBySizeAndTime) {
  struct Case {
    std::string name;
    std::size_t pieces, pieceSize;
    std::int64_t everyMs;
    std::int64_t fromMs, toMs;
  } cases[] = {
      {"4 KB as fast as the door reads", 64, 100, 0, 0, 5},
      {"a byte every 50 ms", 200, 1, 50, 4950, 5000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Pieces that fit the receive ring; the first begins with R.
    std::vector<Reply> replies = {{"\x1b[6n", 0, "R" + std::string(c.pieceSize - 1, 'x')}};
    for (std::size_t i = 1; i < c.pieces; ++i)
      replies.push_back({"", c.everyMs, std::string(c.pieceSize, 'x')});
    uart_.transmitted.clear();
    Script(replies);
    session::TerminalAnswers answers;
    std::int64_t ms = 0;
    ASSERT_EQ(Round(false, &answers, &ms), -1);
    EXPECT_TRUE(answers.rip);
    EXPECT_GE(ms, c.fromMs);
    EXPECT_LE(ms, c.toMs);
    EXPECT_LT(next_, replies.size()) << "the stream outlasted the round";
  }
}

TEST_F(StartupRoundTest, SysopKeysThatDrawNothingActWhileTheAnswerIsSwallowed) {
  // An answer streamed for the whole round: F6 takes time at once, Home shows
  // the help; F10, Alt+D and a plain key wait, in order, for the round's end.
  std::vector<Reply> replies = {{"\x1b[6n", 0, "R"}};
  for (int i = 0; i < 40; ++i) replies.push_back({"", 50, "x"});
  Script(replies);
  console::PushExtendedKey(console::kScanF10);
  console::PushExtendedKey(console::kScanF6);
  console::PushKeys("q");
  console::PushExtendedKey(console::kScanHome);
  console::PushExtendedKey(console::kScanAltD);
  session::TerminalAnswers answers;
  std::int64_t ms = 0;
  ASSERT_EQ(Round(false, &answers, &ms), -1);
  EXPECT_EQ(door::Current().session.timeLimit, 55);
  EXPECT_TRUE(door::Current().status.helpMode);
  std::string left;
  while (console::KeyPressed()) left.push_back(static_cast<char>(console::ReadKey()));
  EXPECT_EQ(left, std::string("\0", 1) + static_cast<char>(console::kScanF10) + "q" +
                      std::string("\0", 1) + static_cast<char>(console::kScanAltD));
  door::Current().status = door::StatusAreaState{};
}

TEST_F(StartupRoundTest, F9AndTheTimeLimitEndTheDoorDuringTheRound) {
  std::vector<Reply> replies = {{"\x1b[6n", 0, "R"}};
  for (int i = 0; i < 40; ++i) replies.push_back({"", 50, "x"});
  Script(replies);
  console::PushExtendedKey(console::kScanF9);
  session::TerminalAnswers answers;
  std::int64_t ms = 0;
  EXPECT_EQ(Round(false, &answers, &ms), 0);
  EXPECT_LT(ms, 5);

  AnotherEnding();
  uart_.transmitted.clear();
  Script(replies);
  door::Current().session.timeLimit = 0;
  EXPECT_EQ(Round(false, &answers, &ms), 0);
  EXPECT_NE(uart_.transmitted.find("Sorry, your time has expired!"), std::string::npos);
}

}  // namespace
