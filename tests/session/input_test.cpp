#include "session/input.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "comm/caller_charset.h"
#include "comm/door_output.h"
#include "comm/multitasker.h"
#include "comm/uart_driver.h"
#include "console/console.h"
#include "console/pc_keys.h"
#include "door/door.h"
#include "host/clock.h"
#include "host/halt.h"
#include "host/host_wait.h"
#include "pc/dos_interrupts.h"
#include "session/status_line.h"
#include "session/sysop_chat.h"
#include "session/sysop_keys.h"
#include "support/fake_uart_bus.h"
#include "support/fresh_machine.h"
#include "support/fresh_state.h"
#include "support/local_screen.h"
#include "support/scripted_waits.h"

namespace {

constexpr std::uint8_t kF1 = 0x3B;
constexpr std::uint8_t kF8 = 0x42;
constexpr std::uint8_t kUp = 0x48;

const char kCarrierText[] = "Loss of Carrier Detected!  Returning to BBS!";
const char kInactivityText[] = "Keyboard input time has expired!";
const char kTimeText[] = "Sorry, your time has expired!";

// The clock moves in BIOS ticks while the door waits; a limit is met within one.
constexpr double kTick = 65536.0 / 1193182.0;

double Seconds() { return static_cast<double>(host::NowNanos()) / 1e9; }

using testing_support::ScreenHas;
using testing_support::ScreenRow;
using testing_support::ScriptedWaits;

struct Outcome {
  bool halted = false;
  int exitCode = -1;
  std::uint8_t key = 0;
  double at = 0;  // seconds on the test clock when it returned or halted
};

class InputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The host's release waits for the next tick; on the test clock each idle
    // pass of the wait loop moves time on by one tick.
    door::Current().port.multitaskerKind = comm::kMultitaskerHost;
    StartAt(12, 0, 0);
  }
  void TearDown() override {
    comm::PortClose();
    testing_support::StartAfresh();
  }

  // The clock starts at h:m:s.hundredths; the caller logged on at that moment
  // unless the test says otherwise.
  void StartAt(int h, int m, int s, int hundredths = 0) {
    clock.reset();
    clock.emplace(host::LocalDateTime{2026, 12, 22, h, m, s, hundredths});
    door::Current().session.logonTime = {static_cast<std::uint16_t>(h),
                                         static_cast<std::uint16_t>(m),
                                         static_cast<std::uint16_t>(s)};
  }

  // A caller at 2400 bit/s on COM1, carrier up.
  void GoRemote() {
    bus = std::make_unique<testing_support::FakeUartBus>();
    bus->Install();
    door::Current().session.baudRate = 2400;
    door::Current().session.comPort = 1;
    comm::PortOpen(1);
  }

  Outcome ReadKey() {
    Outcome out;
    try {
      out.key = session::DoorReadKey();
    } catch (const host::HaltRequest& halt) {
      out.halted = true;
      out.exitCode = halt.exitCode;
    }
    out.at = Seconds();
    return out;
  }

  // Reads keys until the door ends; returns when it did.
  Outcome ReadUntilHalt() {
    for (;;) {
      Outcome out = ReadKey();
      if (out.halted) return out;
    }
  }

  std::optional<host::ScopedTestClock> clock;
  std::unique_ptr<testing_support::FakeUartBus> bus;
  ScriptedWaits script;
};

TEST(EndingTest, TheWaitsEndingsAreShownAndTheOthersSilent) {
  for (const session::Ending* ending : session::kEndings) {
    SCOPED_TRACE(ending->logText);
    EXPECT_FALSE(ending->logText.empty());
    EXPECT_EQ(ending->exitCode, 0);
    bool wait = ending == &session::kCarrierLoss || ending == &session::kInactivity ||
                ending == &session::kTimeLimit;
    EXPECT_EQ(session::IsShownEnding(ending->logText), wait);
    // A shown ending's log says what the screens were told.
    if (wait) {
      EXPECT_EQ(ending->text, ending->logText);
    } else {
      EXPECT_TRUE(ending->text.empty());
    }
  }
  EXPECT_FALSE(session::IsShownEnding("signal SIGTERM"));
  EXPECT_FALSE(session::IsShownEnding(""));
}

TEST_F(InputTest, InactivityEndsBetween180And183Seconds) {
  struct Start {
    int h, m, s, hundredths;
  };
  // The last start crosses midnight while idle (23:59:30 to 00:00:32 counts).
  const Start starts[] = {{12, 0, 0, 0}, {12, 0, 0, 99}, {12, 0, 59, 50}, {23, 58, 30, 50}};
  for (const Start& st : starts) {
    SCOPED_TRACE(std::to_string(st.h) + ":" + std::to_string(st.m) + ":" + std::to_string(st.s) +
                 "." + std::to_string(st.hundredths));
    testing_support::FreshMachine();
    StartAt(st.h, st.m, st.s, st.hundredths);
    ScriptedWaits watch;
    watch.Watch(kInactivityText);
    Outcome out = ReadKey();
    ASSERT_TRUE(out.halted);
    EXPECT_EQ(out.exitCode, 0);
    ASSERT_TRUE(watch.seenAt.has_value());
    EXPECT_GE(*watch.seenAt, 180.0);
    EXPECT_LE(*watch.seenAt, 183.0 + kTick);
    // One second's pause between the message and the end.
    EXPECT_NEAR(out.at - *watch.seenAt, 1.0, kTick);
    EXPECT_FALSE(ScreenHas(kTimeText));
  }
}

TEST_F(InputTest, ExtendedLocalKeyRestartsTheInactivityCount) {
  struct Case {
    std::string name;
    std::uint8_t scan;
    std::int16_t timeLimit;  // after the key
  };
  const Case cases[] = {
      {"F1, no sysop key", kF1, 60},
      {"F8", kF8, 60},
      {"Up", kUp, 60},
      {"F7", console::kScanF7, 65},
      {"Home", console::kScanHome, 60},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing_support::FreshMachine();
    door::Current().session.timeLimit = 60;
    StartAt(12, 0, 0);
    ScriptedWaits keys;
    keys.At(150, [&] { console::PushExtendedKey(c.scan); });
    keys.Watch(kInactivityText);
    Outcome out = ReadKey();
    ASSERT_TRUE(out.halted) << "an extended key must not be returned";
    ASSERT_TRUE(keys.seenAt.has_value());
    EXPECT_GE(*keys.seenAt, 150.0 + 180.0);
    EXPECT_LE(*keys.seenAt, 150.0 + 183.0 + 2 * kTick);
    EXPECT_EQ(door::Current().session.timeLimit, c.timeLimit);
  }
}

TEST_F(InputTest, StatusFiguresAreRedrawnAtEachCallAndEachIdlePeriod) {
  (*clock)->AdvanceSeconds(5 * 60);
  console::PushKeys("a");
  ReadKey();
  EXPECT_NE(ScreenRow(24).find("Time On  :   5"), std::string::npos) << ScreenRow(24);

  // While waiting: the figure moves on after the first idle period (61 s).
  std::string seenAt330, seenAt370;
  script.At(330, [&] { seenAt330 = ScreenRow(24); });
  script.At(370, [&] { seenAt370 = ScreenRow(24); });
  script.At(380, [] { console::PushKeys("b"); });
  ReadKey();
  EXPECT_NE(seenAt330.find("Time On  :   5"), std::string::npos) << seenAt330;
  EXPECT_NE(seenAt370.find("Time On  :   6"), std::string::npos) << seenAt370;
}

TEST_F(InputTest, PlainLocalKeyIsReturnedWhenTyped) {
  script.At(42, [] { console::PushKeys("v"); });
  Outcome out = ReadKey();
  ASSERT_FALSE(out.halted);
  EXPECT_EQ(out.key, 'v');
  EXPECT_NEAR(out.at, 42.0, kTick);
}

TEST_F(InputTest, EachCallStartsAFreshInactivityCount) {
  // A key every 170 s keeps the caller on well past three minutes.
  for (int i = 1; i <= 4; ++i) script.At(170.0 * i, [] { console::PushKeys("k"); });
  for (int i = 1; i <= 4; ++i) {
    Outcome out = ReadKey();
    ASSERT_FALSE(out.halted) << "key " << i;
    EXPECT_EQ(out.key, 'k');
  }
  EXPECT_GE(Seconds(), 680.0);  // the last key is taken the moment it comes
}

TEST_F(InputTest, SysopTakesTimeUntilTheLimitEndsTheDoor) {
  door::Current().session.timeLimit = 11;
  script.At(10, [] { console::PushExtendedKey(console::kScanF6); });  // 6 left
  script.At(20, [] { console::PushExtendedKey(console::kScanF6); });  // 1 left: still on
  script.At(30, [] { console::PushExtendedKey(console::kScanF6); });  // -4
  script.Watch(kTimeText);
  Outcome out = ReadKey();
  ASSERT_TRUE(out.halted);
  EXPECT_EQ(out.exitCode, 0);
  EXPECT_EQ(door::Current().session.timeLimit, -4);
  ASSERT_TRUE(script.seenAt.has_value());
  EXPECT_NEAR(*script.seenAt, 30.0, kTick);
  EXPECT_NEAR(out.at - *script.seenAt, 1.0, kTick);
  EXPECT_FALSE(ScreenHas(kInactivityText));
}

TEST_F(InputTest, TimeLimitEndsTheDoorWhenLessThanAMinuteIsLeft) {
  door::Current().session.timeLimit = 2;
  script.Watch(kTimeText);
  Outcome out = ReadKey();
  ASSERT_TRUE(out.halted);
  ASSERT_TRUE(script.seenAt.has_value());
  EXPECT_GE(*script.seenAt, 120.0);
  EXPECT_LE(*script.seenAt, 120.0 + kTick);
}

TEST_F(InputTest, TimeLimitCountsAcrossMidnight) {
  // Logged on at 23:30:00 with 41 minutes: the last minute starts at 00:10:00
  // and the door ends at 00:11:00, 720 s after this 23:59:00 start.
  StartAt(23, 59, 0);
  door::Current().session.logonTime = {23, 30, 0};
  door::Current().session.timeLimit = 41;
  for (int i = 1; i <= 20; ++i) script.At(50.0 * i, [] { console::PushKeys("k"); });
  script.Watch(kTimeText);
  Outcome out = ReadUntilHalt();
  EXPECT_EQ(out.exitCode, 0);
  ASSERT_TRUE(script.seenAt.has_value());
  EXPECT_GE(*script.seenAt, 720.0);
  EXPECT_LE(*script.seenAt, 720.0 + kTick);
}

TEST_F(InputTest, MinutesLeftFromTheLimitAndTheClock) {
  struct Case {
    int logonH, logonM, logonS;
    int nowH, nowM, nowS;
    std::int16_t limit;
    std::int16_t left;
  };
  const Case cases[] = {
      {23, 30, 0, 0, 10, 59, 60, 20},  // 40 minutes used across midnight
      {12, 0, 0, 12, 0, 59, 60, 60},  {12, 0, 0, 12, 1, 0, 60, 59}, {12, 0, 0, 12, 30, 0, 10, -20},
      {12, 0, 0, 12, 0, 0, 0, 0},     {12, 0, 0, 12, 5, 0, -3, -8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.nowH) + ":" + std::to_string(c.nowM) + ":" +
                 std::to_string(c.nowS));
    StartAt(c.nowH, c.nowM, c.nowS);
    door::Current().session.logonTime = {static_cast<std::uint16_t>(c.logonH),
                                         static_cast<std::uint16_t>(c.logonM),
                                         static_cast<std::uint16_t>(c.logonS)};
    door::Current().session.timeLimit = c.limit;
    EXPECT_EQ(session::MinutesLeft(), c.left);
  }
}

TEST_F(InputTest, WaitingKeyIsReturnedAtOnceEvenPastTheLimits) {
  door::Current().session.timeLimit = 0;
  console::PushKeys("q");
  Outcome local = ReadKey();
  EXPECT_FALSE(local.halted);
  EXPECT_EQ(local.key, 'q');

  GoRemote();
  bus->Receive("r");
  Outcome remote = ReadKey();
  EXPECT_FALSE(remote.halted);
  EXPECT_EQ(remote.key, 'r');
  EXPECT_EQ(remote.at, 0.0);
}

TEST_F(InputTest, LocalKeyIsTakenBeforeTheCallers) {
  GoRemote();
  bus->Receive("c");
  console::PushKeys("L");
  EXPECT_EQ(ReadKey().key, 'L');
  EXPECT_TRUE(comm::PortCharReady());
  EXPECT_EQ(ReadKey().key, 'c');
}

TEST_F(InputTest, CallersBytesComeThroughUnchangedNulIncluded) {
  GoRemote();
  script.At(5, [&] { bus->Receive(std::string("\0\xFF\x1B", 3)); });
  for (std::uint8_t expected : {0x00, 0xFF, 0x1B}) {
    Outcome out = ReadKey();
    ASSERT_FALSE(out.halted);
    EXPECT_EQ(out.key, expected);
  }
}

TEST_F(InputTest, CarrierLostAtTheStartEndsWithoutPause) {
  GoRemote();
  bus->msr = 0x30;    // CTS and DSR, no carrier
  bus->Receive("x");  // even with a key waiting
  Outcome out = ReadKey();
  ASSERT_TRUE(out.halted);
  EXPECT_EQ(out.exitCode, 0);
  EXPECT_EQ(out.at, 0.0);
  EXPECT_TRUE(ScreenHas(kCarrierText));
  EXPECT_NE(bus->transmitted.find(kCarrierText), std::string::npos);
}

TEST_F(InputTest, CarrierLostDuringTheWaitEndsItAtOnce) {
  GoRemote();
  script.At(10, [&] { bus->msr = 0x30; });
  script.At(20, [&] { bus->Receive("a"); });
  Outcome first = ReadKey();
  ASSERT_TRUE(first.halted) << "the wait went on after the carrier was lost";
  EXPECT_NEAR(first.at, 10, kTick);
  EXPECT_TRUE(ScreenHas(kCarrierText));

  // Bytes the caller sent before hanging up are not read first.
  testing_support::FreshMachine();
  bus->msr = 0xB0;
  bus->Receive("xyz");
  bus->msr = 0x30;
  Outcome second = ReadKey();
  EXPECT_TRUE(second.halted);
  EXPECT_TRUE(ScreenHas(kCarrierText));
}

TEST_F(InputTest, EndingIsYellowOnTheLastRowOfTheOutputWindow) {
  GoRemote();
  bus->msr = 0x30;
  ReadKey();
  const std::string& sent = bus->transmitted;
  std::size_t gotoPos = sent.find("\x1B[23;1H");
  std::size_t colorPos = sent.find(comm::AnsiColorSequence(0x0E).view(), gotoPos);
  std::size_t textPos = sent.find(kCarrierText, colorPos);
  ASSERT_NE(gotoPos, std::string::npos);
  ASSERT_NE(colorPos, std::string::npos);
  ASSERT_NE(textPos, std::string::npos);
  // An empty line comes between the colour and the text.
  EXPECT_NE(sent.substr(colorPos, textPos - colorPos).find("\r\n"), std::string::npos);
  // Locally the message went out on the window's last row, in yellow on
  // black; its own line end then scrolled it up by one.
  std::string row = ScreenRow(22);
  std::size_t column = row.find(kCarrierText);
  ASSERT_NE(column, std::string::npos) << row;
  EXPECT_EQ(console::CellAttr(static_cast<int>(column) + 1, 22), 0x0E);
  EXPECT_EQ(ScreenRow(23), std::string(80, ' '));
}

TEST_F(InputTest, LocalLogonNeverAsksForTheCarrier) {
  bus = std::make_unique<testing_support::FakeUartBus>();
  bus->Install();
  console::PushKeys("x");
  Outcome out = ReadKey();
  EXPECT_FALSE(out.halted);
  EXPECT_EQ(out.key, 'x');
  EXPECT_TRUE(bus->trace.empty());
}

TEST_F(InputTest, KeyPressedTakesNothing) {
  EXPECT_FALSE(session::DoorKeyPressed());
  console::PushKeys("a");
  EXPECT_TRUE(session::DoorKeyPressed());
  EXPECT_TRUE(session::DoorKeyPressed());
  EXPECT_EQ(ReadKey().key, 'a');

  GoRemote();
  bus->msr = 0x30;  // not tested here
  EXPECT_FALSE(session::DoorKeyPressed());
  bus->Receive("b");
  EXPECT_TRUE(session::DoorKeyPressed());
  EXPECT_TRUE(session::DoorKeyPressed());
  // A local logon does not look at the line.
  door::Current().session.baudRate = 0;
  EXPECT_FALSE(session::DoorKeyPressed());
  // The caller's key is still there for the next read.
  door::Current().session.baudRate = 2400;
  bus->msr = 0xB0;
  EXPECT_EQ(ReadKey().key, 'b');
}

// Interrupt services that count the time-slice releases the wait makes.
class CountingServices : public pc::InterruptServices {
 public:
  void Intr(std::uint8_t number, pc::Registers& r) override {
    if (number == 0x2F && r.ax == 0x1680) ++releases;
  }
  void IdleHalt(pc::Registers&) override {}
  bool HostWaitAvailable() override { return false; }
  void HostWait(std::int64_t) override {}
  int releases = 0;
};

// A typist who presses a key after a number of pump points, whatever the clock.
class TypeAfterPumps : public host::WaitParticipant {
 public:
  explicit TypeAfterPumps(int pumps) : left_(pumps) { host::RegisterWaitParticipant(this); }
  ~TypeAfterPumps() override { host::UnregisterWaitParticipant(this); }
  void Pump() override {
    if (--left_ == 0) console::PushKeys("t");
  }

 private:
  int left_;
};

TEST_F(InputTest, IdlePassesReleaseTheSliceOnlyUnderAMultitasker) {
  struct Case {
    std::int16_t kind;
    bool releases;
  };
  for (const Case& c :
       {Case{comm::kMultitaskerNone, false}, Case{comm::kMultitaskerWindows, true}}) {
    SCOPED_TRACE(c.kind);
    CountingServices services;
    pc::SetInterruptServices(&services);
    door::Current().port.multitaskerKind = c.kind;
    Outcome out;
    {
      TypeAfterPumps typist(500);
      out = ReadKey();
    }
    pc::SetInterruptServices(nullptr);
    EXPECT_FALSE(out.halted);
    EXPECT_EQ(out.key, 't');
    if (c.releases) {
      EXPECT_GT(services.releases, 100);
    } else {
      EXPECT_EQ(services.releases, 0);
    }
  }
}

// The caller's keys as DoorReadKey returns them: what the terminal sends that
// is no key never comes, a lone Esc comes 50 ms after it arrived.
TEST_F(InputTest, CallersAnswersAndSequencesNeverComeAsKeys) {
  struct Case {
    std::string name;
    bool ansi;
    std::vector<std::pair<double, std::string>> arrivals;  // seconds, bytes
    std::string keys;
    std::vector<double> at;  // when each key is returned
  };
  const Case cases[] = {
      {"arrow, F3 and a late report before a key",
       true,
       {{1, "\x1b[C\x1bOR\x1b[6;22R"}, {2, "v"}},
       "v",
       {2}},
      {"a sequence split across reads", true, {{1, "\x1b[1;"}, {30, "5C"}, {31, "n"}}, "n", {31}},
      {"a lone Esc after 50 ms", true, {{1, "\x1b"}}, "\x1b", {1.05}},
      {"a lone R at once", true, {{1, "R"}}, "R", {1}},
      {"RIPscrip identification, late", true, {{1, "RIPSCRIP015410"}, {2, "t"}}, "t", {2}},
      {"no ANSI: every byte at once", false, {{1, "\x1b[C"}}, "\x1b[C", {1, 1, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    GoRemote();
    door::Current().session.ansiEnabled = c.ansi;
    ScriptedWaits arrivals;
    for (const auto& [when, bytes] : c.arrivals) {
      std::string b = bytes;
      arrivals.At(when, [this, b] { bus->Receive(b); });
    }
    for (std::size_t i = 0; i < c.keys.size(); ++i) {
      Outcome out = ReadKey();
      ASSERT_FALSE(out.halted);
      EXPECT_EQ(out.key, static_cast<std::uint8_t>(c.keys[i]));
      EXPECT_GE(out.at, c.at[i]);
      EXPECT_LE(out.at, c.at[i] + 0.001);
    }
    EXPECT_FALSE(session::DoorKeyPressed());
  }
}

TEST_F(InputTest, ALoneEscBlocksItsWaitInsteadOfSpinning) {
  GoRemote();
  bus->Receive("\x1b");
  std::uint64_t waitsBefore = host::WaitCountForTest();
  Outcome out = ReadKey();
  EXPECT_EQ(out.key, 0x1B);
  EXPECT_NEAR(out.at, 0.05, 0.001);
  // One wait to the Esc's moment, not a pass for every step of the clock.
  EXPECT_LE(host::WaitCountForTest() - waitsBefore, 3u);
}

class ReadLineTest : public InputTest {
 protected:
  // Keys typed at the local keyboard.
  text::Text ReadLine(std::string_view keys) {
    console::PushKeys(keys);
    text::Text line;
    session::DoorReadLine(line);
    return line;
  }
  // Bytes sent by the caller.
  text::Text ReadCallersLine(std::string_view bytes) {
    bus->Receive(bytes);
    text::Text line;
    session::DoorReadLine(line);
    return line;
  }
};

TEST_F(ReadLineTest, EchoesAndBacksUp) {
  struct Case {
    std::string name;
    std::string keys;
    std::string line;
    std::string echo;  // what the caller receives before the line end
    bool ansi = true;
  };
  const Case cases[] = {
      {"A B BS C: the erased B is blanked", "AB\bC\r", "AC", "AB\b \bC"},
      {"backspace on an empty line", "\b\bX\r", "X", "X"},
      {"backspace back to empty", "A\b\b\r", "", "A\b \b"},
      {"control codes and a lone Esc are kept, not echoed",
       std::string("\x01\x1B\x00z\x1b\x1b\r", 7), std::string("\x01\x1B\x00z\x1b\x1b", 6), "z"},
      {"DEL backs up as backspace does",
       "AB\x7f\x7f\x7f"
       "C\r",
       "C", "AB\b \b\b \bC"},
      {"arrow and function keys are dropped whole", "A\x1b[D\x1bOP\x1b[15~B\x1b[1;5C\r", "AB",
       "AB"},
      {"a sequence broken off keeps the breaking key", "x\x1b[1\r", "x", "x"},
      {"Esc then a letter keeps both, echoes the letter", "\x1bq\r", "\x1bq", "q"},
      {"Esc then c never reaches the caller",
       "\x1b"
       "c\t\r",
       "\x1b"
       "c\t",
       "c"},
      {"empty line", "\r", "", ""},
      // Without ANSI the caller gets the bare BS, and every byte is a key.
      {"no ANSI: BS alone", "AB\bC\r", "AC", "AB\bC", false},
      {"no ANSI: a sequence is keys", "\x1b[Cx\r", "\x1b[Cx", "[Cx", false},
  };
  GoRemote();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    door::Current().session.ansiEnabled = c.ansi;
    bus->transmitted.clear();
    EXPECT_EQ(ReadCallersLine(c.keys), c.line);
    const std::string& sent = bus->transmitted;
    ASSERT_NE(sent.find("\r\n"), std::string::npos) << "line end";
    // No echo holds an Esc or a CR: the line end (with its colours) starts at
    // the first of them.
    EXPECT_EQ(sent.substr(0, sent.find_first_of("\x1b\r")), c.echo);
    EXPECT_FALSE(comm::PortCharReady());
  }
}

// What the local screen shows of a line is what it always showed: the
// caller's control bytes reach the local interpreter, not the caller.
TEST_F(ReadLineTest, TheSysopsScreenShowsTheLineAsBefore) {
  GoRemote();
  console::GotoXY(1, 1);
  EXPECT_EQ(ReadCallersLine("A\x01"
                            "BC\x7f\r"),
            "A\x01"
            "B");
  EXPECT_EQ(ScreenRow(1).substr(0, 4),
            "A\x01"
            "B ");
}

TEST_F(ReadLineTest, Utf8CallersCharactersArriveAsCodePage437AndEchoAsTyped) {
  GoRemote();
  comm::SetCallerCharset(comm::Charset::kUtf8);
  // Östlund with é, then a broken character and DEL, then Enter.
  EXPECT_EQ(ReadCallersLine("\xc3\x96stlund \xc3\xa9\xe2\x95\x7f\r"), "\x99stlund \x82");
  EXPECT_EQ(bus->transmitted.substr(0, 15), "\xc3\x96stlund \xc3\xa9?\b \b");
  EXPECT_FALSE(comm::CallerCharReady());
}

TEST_F(ReadLineTest, LocalScreenShowsTheErasedCharacterGone) {
  console::GotoXY(1, 1);
  ReadLine("AB\bC\r");
  EXPECT_EQ(ScreenRow(1).substr(0, 3), "AC ");
}

TEST_F(ReadLineTest, KeepsAtMost255ButEchoesEverything) {
  GoRemote();
  std::string keys(300, 'x');
  keys += "\b\r";
  text::Text line = ReadLine(keys);
  EXPECT_EQ(line.size(), 254u);  // 255 kept, then one backspaced away
  EXPECT_EQ(bus->transmitted.substr(0, 301), std::string(300, 'x') + "\b");
}

TEST_F(ReadLineTest, StopsAtEnterAndLeavesTheRest) {
  EXPECT_EQ(ReadLine("one\rtwo\r"), "one");
  EXPECT_TRUE(console::KeyPressed());
  text::Text second;
  session::DoorReadLine(second);
  EXPECT_EQ(second, "two");
}

}  // namespace
