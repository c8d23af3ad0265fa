/*
 * Checks the translation between the caller's bytes and the door's code page 437 in both
 * directions. Typed bytes go through the decoder one at a time until they make a key, and door
 * bytes go through the encoder into one to three bytes for the line. The character set in force is
 * shared state, so the tests that need UTF-8 select it first. Other tests check how the drop file
 * and the environment variable decide the setting. The last one runs the whole output path over a
 * fake UART and compares the line with the local screen.
 */
#include "comm/caller_charset.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <memory>
#include <string>

#include "comm/door_output.h"
#include "comm/local_ansi.h"
#include "comm/uart_driver.h"
#include "console/console.h"
#include "door/door.h"
#include "host/diagnostics.h"
#include "session/status_line.h"
#include "support/fake_uart_bus.h"
#include "support/fresh_machine.h"

namespace comm {
namespace {

// Feeds the caller's bytes one by one and collects the keys they make.
std::string Decode(std::string_view bytes) {
  std::string keys;
  for (char c : bytes) {
    std::uint8_t key = 0;
    // The decoder returns false while a character is incomplete: C3 gives no key, and the 96 after
    // it gives 0x99. For C3 then CR the second call gives '?', and the CR is fetched below in the
    // same turn, which keeps the keys in order.
    if (DecodeFromCaller(static_cast<std::uint8_t>(c), key)) keys.push_back(static_cast<char>(key));
    // A byte that broke a character off waits as the next key.
    if (CallerCharReady() && ReadCallerChar(key)) keys.push_back(static_cast<char>(key));
  }
  return keys;
}

class CallerCharsetTest : public ::testing::Test {};

TEST_F(CallerCharsetTest, Utf8KeysBecomeCodePage437Bytes) {
  SetCallerCharset(Charset::kUtf8);
  struct Case {
    std::string name;
    std::string typed;
    std::string keys;
  } cases[] = {
      {"ASCII and controls unchanged", "ab\r\x1b[A\x7f", "ab\r\x1b[A\x7f"},
      {"two-byte characters", "\xc3\x96stlund \xc3\xa9", "\x99stlund \x82"},
      {"three-byte line drawing", "\xe2\x95\x90\xe2\x94\x82", "\xcd\xb3"},
      {"no code page 437 glyph", "\xe2\x82\xac\xf0\x9f\x98\x80", "??"},
      {"a glyph of the control range is no control byte", "\xe2\x98\xba\xe2\x8c\x82", "??"},
      {"overlong forms", "\xc1\x81\xe0\x80\x8d\xc0\x80", "???"},
      {"surrogate and beyond U+10FFFF", "\xed\xa0\x80\xf4\x90\x80\x80", "??"},
      {"stray continuation and bad leads", "\x80\xbf\xf8\xff", "????"},
      {"a character broken off by CR", "\xc3\r", "?\r"},
      {"broken off by a new character", "\xe2\x95\xc3\xa9", "?\x82"},
      {"broken off by ESC", "\xc3\x1b[A", "?\x1b[A"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Decode(c.typed), c.keys);
  }
}

// Selects no character set, so it relies on code page 437 being in force at the start.
TEST_F(CallerCharsetTest, CodePage437CallerBytesPassUnchanged) {
  std::string all;
  for (int b = 0; b < 256; ++b) all.push_back(static_cast<char>(b));
  EXPECT_EQ(Decode(all), all);
  std::uint8_t out[3];
  for (int b = 0; b < 256; ++b) {
    // ASSERT stops the test before out[0] is read if the encoder did not write exactly one byte.
    ASSERT_EQ(EncodeForCaller(static_cast<std::uint8_t>(b), out), 1);
    EXPECT_EQ(out[0], b);
  }
}

TEST_F(CallerCharsetTest, EveryDoorByteRoundTripsThroughUtf8) {
  SetCallerCharset(Charset::kUtf8);
  // Starts at 0x80 because the lower half includes ASCII, which takes one byte in UTF-8 and would
  // fail the minimum of two below.
  for (int b = 0x80; b < 256; ++b) {
    SCOPED_TRACE(b);
    std::uint8_t out[3];
    int n = EncodeForCaller(static_cast<std::uint8_t>(b), out);
    ASSERT_GE(n, 2);
    EXPECT_EQ(Decode(std::string(reinterpret_cast<char*>(out), static_cast<std::size_t>(n))),
              std::string(1, static_cast<char>(b)));
  }
}

TEST_F(CallerCharsetTest, SettingFromTheEnvironment) {
  struct Case {
    const char* value;
    CharsetSetting setting;
    bool diagnostic;
  } cases[] = {
      {nullptr, CharsetSetting::kAuto, false},  {"", CharsetSetting::kAuto, false},
      {"cp437", CharsetSetting::kCp437, false}, {"UTF-8", CharsetSetting::kUtf8, false},
      {"utf8", CharsetSetting::kUtf8, false},   {"auto", CharsetSetting::kAuto, false},
      {"latin1", CharsetSetting::kAuto, true},
  };
  std::string said;
  // The sink holds a reference to said, so it must be taken out before said goes out of scope.
  host::SetDiagnosticSinkForTest([&](std::string_view line) { said += line; });
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value == nullptr ? "unset" : c.value);
    said.clear();
    if (c.value == nullptr) {
      unsetenv("GANVIX_CALLER_CHARSET");
    } else {
      setenv("GANVIX_CALLER_CHARSET", c.value, 1);
    }
    EXPECT_EQ(CallerCharsetSetting(), c.setting);
    // Checks both ways: the unknown value must be reported, and the accepted, empty and unset ones
    // must not produce this text.
    EXPECT_EQ(said.find("GANVIX_CALLER_CHARSET=latin1") != std::string::npos, c.diagnostic);
  }
  unsetenv("GANVIX_CALLER_CHARSET");
  host::SetDiagnosticSinkForTest(nullptr);
}

// A drop file that names the character set wins over the setting, which
// then neither asks the terminal nor says anything.
TEST_F(CallerCharsetTest, TheDropFilesCharacterSetWinsOverTheEnvironment) {
  std::string said;
  host::SetDiagnosticSinkForTest([&](std::string_view line) { said += line; });
  for (const char* value : {"cp437", "utf-8", "auto", "latin1"}) {
    SCOPED_TRACE(value);
    setenv("GANVIX_CALLER_CHARSET", value, 1);
    door::Current().session.dropCharset = door::DropCharset::kUtf8;
    EXPECT_EQ(CallerCharsetSetting(), CharsetSetting::kUtf8);
    door::Current().session.dropCharset = door::DropCharset::kCp437;
    EXPECT_EQ(CallerCharsetSetting(), CharsetSetting::kCp437);
  }
  // said is not cleared between values, so this covers all eight calls, including those with
  // latin1, which is reported when the environment decides.
  EXPECT_EQ(said, "");
  door::Current().session.dropCharset = door::DropCharset::kNotStated;
  unsetenv("GANVIX_CALLER_CHARSET");
  host::SetDiagnosticSinkForTest(nullptr);
}

class Utf8CallerOutputTest : public CallerCharsetTest {
 protected:
  void SetUp() override {
    CallerCharsetTest::SetUp();
    testing_support::FreshMachine();
    door::Current().localAnsi = door::LocalAnsiState{};
    door::Current().status = door::StatusAreaState{};
    door::Current().session = door::DoorSession{};
    door::Current().port = door::PortState{};
    bus_ = std::make_unique<testing_support::FakeUartBus>();
    // The fake bus must be in place before the port is opened, so that the port's register
    // accesses reach it.
    bus_->Install();
    PortOpen(1);
    PortSetParams(2400, 8, 0, 1);
    // Drops whatever opening the port sent, so a test compares its own bytes alone.
    bus_->transmitted.clear();
    door::Current().session.ansiEnabled = true;
    door::Current().session.baudRate = 2400;
    door::Current().session.logonTime = {12, 0, 0};
  }
  void TearDown() override {
    // The port is closed while the bus still exists; the bus goes after it.
    PortClose();
    bus_.reset();
    door::Current().port = door::PortState{};
    door::Current().session = door::DoorSession{};
    door::Current().status = door::StatusAreaState{};
    testing_support::FreshMachine();
    CallerCharsetTest::TearDown();
  }
  std::unique_ptr<testing_support::FakeUartBus> bus_;
};

TEST_F(Utf8CallerOutputTest, TheLineGetsUtf8AndTheLocalScreenCodePage437) {
  SetCallerCharset(Charset::kUtf8);
  DoorSetColor(14, 1);
  DoorWrite("Bj\x94rn \x99stlund \xc9\xcd\xbb");
  EXPECT_EQ(bus_->transmitted,
            AnsiColorSequence(0x1E).str() +
                "Bj\xc3\xb6rn \xc3\x96stlund \xe2\x95\x94\xe2\x95\x90\xe2\x95\x97");
  // The local screen holds one cell per door byte, so 0x94 is in column 3 and 0xC9 in column 15,
  // although the line got two and three bytes for them.
  EXPECT_EQ(console::CellChar(3, 1), 0x94);
  EXPECT_EQ(console::CellChar(15, 1), 0xC9);
}

}  // namespace
}  // namespace comm
