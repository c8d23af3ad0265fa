/*
 * Feeds keys to a simulated keyboard and checks what HandleLocalKey makes of them. A plain key is
 * returned as the caller's input, while an extended key, a zero followed by a second code, is
 * taken whole, acts on the door and returns 0. The effects show in the global door state, in the
 * status area of rows 24 and 25, or as a halt thrown for F9. The last test covers SysopKeysOnHold,
 * which takes keys off the queue for a while and gives them back when it goes out of scope.
 */
#include "session/sysop_keys.h"

#include <gtest/gtest.h>

#include <string>

#include "comm/uart_driver.h"
#include "console/console.h"
#include "console/pc_keys.h"
#include "door/door.h"
#include "host/clock.h"
#include "host/halt.h"
#include "session/status_line.h"
#include "session/sysop_chat.h"
#include "support/fake_uart_bus.h"
#include "support/fresh_state.h"
#include "support/local_screen.h"

namespace {

using testing_support::ScreenRow;

// At namespace scope because the exit procedure is a plain function with no access to the fixture.
bool shutdownRan = false;
void RecordShutdown() { shutdownRan = true; }

class SysopKeysTest : public ::testing::Test {
 protected:
  void SetUp() override {
    door::Current().session.userName = "Joe Caller";
    // The same time as the test clock's start, so no minutes have been used and the time left
    // shown equals the limit.
    door::Current().session.logonTime = {12, 0, 0};
    shutdownRan = false;
  }
  void TearDown() override { testing_support::StartAfresh(); }
  host::ScopedTestClock clock;
};

TEST_F(SysopKeysTest, PlainKeysCountAsTheCallersInput) {
  // Enter, Esc and backspace have no meaning of their own here. 255 has to come back as 255, not
  // as a negative char.
  for (int key : {int{'V'}, int{'a'}, 13, 27, 8, 255}) {
    SCOPED_TRACE(key);
    console::PushKeys(std::string(1, static_cast<char>(key)));
    EXPECT_EQ(session::HandleLocalKey(), key);
    EXPECT_EQ(door::Current().session.timeLimit, 60);
  }
}

TEST_F(SysopKeysTest, ExtendedKeysReturnZeroAndActByTheirSecondCode) {
  struct Case {
    std::string name;
    std::uint8_t scan;
    std::int16_t timeLimit;
  };
  const Case cases[] = {
      {"F6 takes 5", console::kScanF6, 55},
      {"F7 gives 5", console::kScanF7, 65},
      {"F1", 0x3B, 60},
      {"F8", 0x42, 60},
      {"Up", 0x48, 60},
      {"Left", 0x4B, 60},
      {"Right", 0x4D, 60},
      {"Down", 0x50, 60},
      {"End", 0x4F, 60},
  };  // Alt+D and F10 start the drop to DOS and the chat: their own tests press them
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    door::Current().session.timeLimit = 60;
    console::PushExtendedKey(c.scan);
    // Queued behind the extended key to show that its second code was taken too; otherwise the
    // next call would return that code instead of z.
    console::PushKeys("z");
    EXPECT_EQ(session::HandleLocalKey(), 0);
    EXPECT_EQ(door::Current().session.timeLimit, c.timeLimit);
    // The second code is taken with the first: the next key is the next key.
    EXPECT_EQ(session::HandleLocalKey(), 'z');
  }
}

TEST_F(SysopKeysTest, TimeKeysHaveNoBoundsAndShowAtOnce) {
  // Steps of five from 7 give 2, then -3, and three times F7 brings it up to 12. The row is read
  // right after each key, with no clock movement between.
  door::Current().session.timeLimit = 7;
  console::PushExtendedKey(console::kScanF6);
  session::HandleLocalKey();
  EXPECT_NE(ScreenRow(25).find("Time Left :  2"), std::string::npos) << ScreenRow(25);
  console::PushExtendedKey(console::kScanF6);
  session::HandleLocalKey();
  EXPECT_EQ(door::Current().session.timeLimit, -3);
  EXPECT_NE(ScreenRow(25).find("Time Left : -3"), std::string::npos) << ScreenRow(25);
  for (int i = 0; i < 3; ++i) {
    console::PushExtendedKey(console::kScanF7);
    session::HandleLocalKey();
  }
  EXPECT_EQ(door::Current().session.timeLimit, 12);
  EXPECT_NE(ScreenRow(25).find("Time Left : 12"), std::string::npos) << ScreenRow(25);
}

TEST_F(SysopKeysTest, F9EndsTheDoorAtOnceSendingNothing) {
  testing_support::FakeUartBus bus;
  bus.Install();
  // A caller with a rate and an open port, so anything F9 sent would turn up in bus.transmitted.
  door::Current().session.baudRate = 2400;
  door::Current().session.comPort = 1;
  comm::PortOpen(1);
  host::SetExitProcedure(RecordShutdown);
  console::PushExtendedKey(console::kScanF9);
  try {
    session::HandleLocalKey();
    ADD_FAILURE() << "F9 returned";
  } catch (const host::HaltRequest& halt) {
    EXPECT_EQ(halt.exitCode, 0);
  }
  EXPECT_TRUE(shutdownRan);
  EXPECT_EQ(bus.transmitted, "");
  // The bus is local to this test and is gone before TearDown runs, so the port is closed while it
  // still exists.
  comm::PortClose();
  door::Current().port = door::PortState{};
}

TEST_F(SysopKeysTest, HomeTwiceClearsTheAreaEachTimeAndComesBack) {
  session::DrawStatusLine(true);
  EXPECT_EQ(ScreenRow(24).substr(1, 10), "Joe Caller");
  // Something left in the area that only a clear removes.
  console::VideoMemory()[(24 * 80 + 79) * 2] = '#';

  console::PushExtendedKey(console::kScanHome);
  EXPECT_EQ(session::HandleLocalKey(), 0);
  EXPECT_TRUE(door::Current().status.helpMode);
  EXPECT_EQ(ScreenRow(24).substr(1, 19), "[F6] Take 5 Minutes");
  EXPECT_EQ(ScreenRow(25).substr(1, 19), "[F7] Give 5 Minutes");
  EXPECT_EQ(ScreenRow(24).find("Joe Caller"), std::string::npos);
  EXPECT_EQ(console::CellChar(80, 25), ' ');

  console::VideoMemory()[(24 * 80 + 79) * 2] = '#';
  console::PushExtendedKey(console::kScanHome);
  EXPECT_EQ(session::HandleLocalKey(), 0);
  EXPECT_FALSE(door::Current().status.helpMode);
  EXPECT_EQ(ScreenRow(24).substr(1, 10), "Joe Caller");
  EXPECT_EQ(ScreenRow(24).find("[F6]"), std::string::npos);
  EXPECT_EQ(console::CellChar(80, 25), ' ');
}

TEST_F(SysopKeysTest, KeysHeldBackReturnWithTheTerminalTheyCameFrom) {
  using console::KeySource;
  console::PushKeys("a", KeySource::kAttach);
  // The length is given because the string starts with a zero byte, which would otherwise end it
  // at once.
  console::PushKeys(std::string("\0\x20", 2), KeySource::kAttach);  // Alt+D from the attach
  console::PushKeys("b");
  console::PushKeys(std::string("\0\x44", 2));  // F10 at the door's keyboard
  console::PushKeys("c", KeySource::kAttach);
  {
    session::SysopKeysOnHold hold;
    // Takes all seven codes without starting the drop to DOS or the chat. They come back at the
    // end of this block, before the reads below.
    hold.Service();
    EXPECT_FALSE(console::KeyPressed());
  }
  const std::pair<char, KeySource> expected[] = {
      {'a', KeySource::kAttach}, {'\0', KeySource::kAttach}, {'\x20', KeySource::kAttach},
      {'b', KeySource::kLocal},  {'\0', KeySource::kLocal},  {'\x44', KeySource::kLocal},
      {'c', KeySource::kAttach},
  };
  for (const auto& [code, source] : expected) {
    SCOPED_TRACE(static_cast<int>(code));
    EXPECT_EQ(console::ReadKey(), static_cast<std::uint8_t>(code));
    // Holds the source of the key just read, so it is checked after each ReadKey. Both codes of an
    // extended key must carry the same source.
    EXPECT_EQ(console::LastKeySource(), source);
  }
}

}  // namespace
