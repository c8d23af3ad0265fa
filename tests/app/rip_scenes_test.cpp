/*
 * Checks the RIP scenes byte for byte against what a fake remote caller is sent. The expected
 * scenes stand here as literal text, with the parts that vary kept apart: the board name on the
 * menu's last button and the width in the exit scene's progress bar. The tests set session data or
 * queue a key, call one of the scene functions and read the result back from the fake UART. The
 * exit scene also needs the test clock, because it pauses between passes and watches for a key
 * from either side.
 */
#include "app/rip_scenes.h"

#include <gtest/gtest.h>

#include <string>

#include "app/viewer_fixture.h"
#include "comm/uart_driver.h"
#include "console/console.h"
#include "door/door.h"
#include "session/caller_keys.h"

namespace viewer_test {
namespace {

// The menu scene up to its last button. It does not depend on the session, so the tests can use
// its length to find where the text with the board name begins.
constexpr std::string_view kMenuSceneStart =
    "!|*"
    "!|1K|w000X271610|w000X271610|c0F|W00|=00000001|S010F|p0400000504HN04HS00"
    "!|p040078057405040000|c08|S0108|p0400780574HN74HS78|p04HS78HN74HN04HS00|c07"
    "!|L00000504|L00780574|LHN74HS78|LHN04HS00|S0107|B0504HN0C|B05080F74|B0F6WHN74"
    "!|BHD0CHN74|c08|S0108|p040K0G0F0CHD0CH80G|p040K0G0F0C0F6W0K6S|c0F|S010F"
    "!|p040K6S0F6WHD6WH86S|p04H86SHD6WHD0CH80G|c07|LHD0CH80G|LH86SHD6W|L0K6S0F6W"
    "!|L0F0C0K0G|c08|L0504HN04|L05040574|c0F|L0574HN74|LHN74HN04|c07|X0504|X0574"
    "!|XHN74|XHN04|c0F|L0E0BHF0B|L0E0B0E6X|c08|L0E6XHF6X|LHF6XHF0B|c07|X0E0B|X0E6X"
    "!|XHF6X|XHF0B|s3K3K3K3K3K3K5D3J01|B0L0HH76R|a0208"
    "!|1B00000200LC0302000F080700000F07000000|Y07000100"
    "!|1U0U0OGY1R0000<>Ganvix 3.0      Copyright (C) 2026 The Ganvix Project<>"
    "!|1B8C0C0201F6020F000F08070006040700008C|Y00000100"
    "!|1U502800002E00<>View all users<>V|1U502W00002C00<>View Today's callers<>T"
    "|1U503K00002600<>Search for user by Name<>N"
    "|1U504800001V00<>Search for user by City<>C"
    "|1U504W00002B00<>Search for user by SoundEx name<>S";
// The fixed front of the menu's last text, 66 bytes long. The board name and the nine bytes
// <>R|#|#|# follow it, so a text limited to 255 bytes has room for 180 bytes of name before the
// tail is touched.
constexpr std::string_view kLastButton =
    "|1BF00C0201F6020F000F0807000604070000F0|1U1E6000002A00<>Return to ";

constexpr std::string_view kHeaderScene =
    "!|*"
    "!|1K|w0000270U10|c0F|W00|=00000001|S0107|B017EHQ98|S010F|p04017E077JHK7JHQ7E"
    "!|p04017E01980793077J|c08|S0108|p0401980793HK93HQ98|p04HQ98HK93HK7JHQ7E|c07"
    "!|L017E077J|L07930198|LHK93HQ98|LHK7JHQ7E|c08|L0F8AHC8A|L0F8A0F8Y|c0F|L0F8YHC8Y"
    "!|LHC8YHC8A|c07|X0F8A|X0F8Y|XHC8Y|XHC8A|c08|L0F7P0F85|L0F7PHC7P|c0F|L0F85HC85"
    "!|LHC7PHC85|c07|X0F85|X0F7P|XHC7P|XHC85|1B2X0E0201FA020F000F08070006040700002X"
    "!|Y00000100|c04|@1B7T                Ganvix version 3.0"
    "|1U0U8G00002B00<>Stop<>s|1BB40E0201FA020F000F0807000604070000B4"
    "|1U5U8G00002800<>Press this button (or any key) to continue...<>P|#|#|#";

// What the exit scene sends once, before the progress loop. Its own |1U0C7E00000000 button follows
// a plain bar without an exclamation mark, which is how a search can tell it from the button in a
// pass of the loop.
constexpr std::string_view kExitSceneStart =
    "!|*"
    "!|1K|w0010271510|c0F|W00|=00000001|S0107|B0000HP76|S010F|p0400000706HI06HP00"
    "!|p040706000000760770|c08|S0108|p0407700076HP76HI70|p04HI70HP76HP00HI06|c07"
    "!|L00000706|L07700076|LHI70HP76|LHI06HP00|c08|L0E1C0E6U|L0E1CHB1C|c0F|LHB1CHB6U"
    "!|LHB6U0E6U|c07|X0E1C|X0E6U|XHB6U|XHB1C|c08|L0E0C0E16|L0E0CHB0C|c0F|LHB0CHB16"
    "!|LHB160E16|c07|X0E0C|X0E16|XHB0C|XHB16|c04|Y07000200"
    "!|@410FThe Ganvix Project - BBS Door Software"
    "|c00|Y01000100|@501KProgrammed by : The Ganvix Developers"
    "|@142OThis program and other|c04|Y07000100|@8W2OGanvix|c00|Y01000100"
    "!|@BY2Oprograms can be|@143Cdownloaded from the boards listed below."
    "|1BF00I020PW00200000F080300000F070000F0"
    "!|1U1E4800000000<>Harbor Light BBS                (207) 555-0131<>"
    "!|1U1E5400000000<>Copper Canyon Online            (520) 555-0178<>"
    "!|1U1E6000000000<>Northwind Exchange BBS          (612) 555-0114<>"
    "!|1BH80E020PW00100000F080700000F070000H8|1U097C00000000<><>"
    "!|1B010A0200LC0000000F080900000F07000002|1U0C7E00000000<><>|Y00000100"
    "!|@6E7FWait or press any key";

// One step of the progress bar, where width is two base-36 digits: 01 is 1 and H2 is 17 * 36 + 2 =
// 614. With two digits in every step the passes are equally long, and the tests rely on that when
// they check sizes.
std::string ProgressPass(std::string_view width) {
  return "|1B" + std::string(width) + "0A0200LC0100000F080900000F07000002!|1U0C7E00000000";
}

class RipScenesTest : public ViewerTest {
 protected:
  // Sent() reads through the fake UART, which exists once the caller is remote, so this must come
  // before a scene is sent.
  RipScenesTest() { BecomeRemote(); }
};

TEST_F(RipScenesTest, MenuSceneIsExactWithTrimmedBoardName) {
  door::Current().session.bbsName = "  The Test Board \t";
  app::SendMenuScene();
  EXPECT_EQ(Sent(),
            std::string(kMenuSceneStart) + std::string(kLastButton) + "The Test Board<>R|#|#|#");
}

// The limit applies to the text with the board name alone; the scene before it stays whole. A name
// that is too long pushes bytes off the end, first from the closing codes.
TEST_F(RipScenesTest, LongBoardNameCutsTheLastTextAt255Bytes) {
  struct Case {
    std::size_t nameLength;
    std::string_view expectedTail;
  } cases[] = {
      {180, "<>R|#|#|#"},  // exactly 255 bytes: whole
      {181, "<>R|#|#|"},
      {189, ""},  // the name fills the text to its end
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.nameLength);
    // The fake UART gathers output across the cases, and the offset below counts from the start of
    // this case's scene.
    uart_->transmitted.clear();
    std::string name(c.nameLength, 'B');
    door::Current().session.bbsName = text::Text(name);
    app::SendMenuScene();
    std::string last = Sent().substr(kMenuSceneStart.size());
    // For 181 bytes of name the text would be 66 + 181 + 9 = 256 bytes, so one byte is lost and
    // the size is 255.
    EXPECT_EQ(last.size(), std::min<std::size_t>(255, kLastButton.size() + c.nameLength + 9));
    EXPECT_EQ(last, std::string(kLastButton) + name.substr(0, 255 - kLastButton.size()) +
                        std::string(c.expectedTail));
  }
}

TEST_F(RipScenesTest, ListHeaderSceneIsExact) {
  app::SendListHeaderScene();
  EXPECT_EQ(Sent(), kHeaderScene);
}

// With no key from either side the bar runs its full length, from width 01 to H2, and the function
// then returns by itself.
TEST_F(RipScenesTest, ExitSceneRunsAllPassesWithoutAKey) {
  std::int64_t before = host::NowNanos();
  app::SendExitScene();
  const std::string& sent = Sent();
  // This has to hold before the cut below, since substr throws when the text is shorter than the
  // offset.
  ASSERT_TRUE(sent.starts_with(kExitSceneStart));
  std::string loop = sent.substr(kExitSceneStart.size());
  EXPECT_TRUE(loop.starts_with(ProgressPass("01") + ProgressPass("02")));
  EXPECT_TRUE(loop.ends_with(ProgressPass("H1") + ProgressPass("H2")));
  // One |1B stands in each pass, so the count is the number of passes: widths 1 to 614.
  EXPECT_EQ(CountOf(loop, "|1B"), 614u);
  // Together with the count, the size shows that nothing stands between the passes.
  EXPECT_EQ(loop.size(), 614 * ProgressPass("01").size());
  EXPECT_EQ(sent.find("|#"), std::string::npos);
  // Ten milliseconds after every pass but the last.
  EXPECT_GE(host::NowNanos() - before, 613LL * 10'000'000);
}

// The key is looked for after a pass has gone out, so even a key typed ahead leaves one step of
// the bar on the caller's screen.
TEST_F(RipScenesTest, WaitingKeyEndsTheLoopAfterOnePassAndStaysUnread) {
  Type("x");
  app::SendExitScene();
  EXPECT_EQ(Sent().substr(kExitSceneStart.size()), ProgressPass("01"));
  ASSERT_TRUE(console::KeyPressed());
  EXPECT_EQ(console::ReadKey(), 'x');
}

TEST_F(RipScenesTest, CallersKeyDuringTheLoopStopsTheBarShort) {
  bool sentKey = false;
  // The hook runs when the door reads a UART port, which lets the key arrive in the middle of the
  // loop. The count stays at 100 over several reads, so sentKey keeps the key from being sent
  // again.
  uart_->onIn = [this, &sentKey](std::uint16_t) {
    if (!sentKey && CountOf(uart_->transmitted, "!|1U0C7E00000000") == 100) {
      sentKey = true;
      uart_->Receive("P");
    }
  };
  app::SendExitScene();
  // The hook holds a reference to a local of this test and must be gone before the fixture closes
  // the port.
  uart_->onIn = nullptr;
  std::string loop = Sent().substr(kExitSceneStart.size());
  std::size_t passes = CountOf(loop, "|1B");
  // The key comes after pass 100 is out; depending on which port read brought it, one more pass
  // may follow before the loop sees it.
  EXPECT_GE(passes, 100u);
  EXPECT_LE(passes, 101u);
  EXPECT_EQ(loop.size(), passes * ProgressPass("01").size());
  // The key that stopped the bar is still there to be read.
  std::uint8_t key = 0;
  EXPECT_TRUE(session::ReadCallerKey(key));
  EXPECT_EQ(key, 'P');
}

}  // namespace
}  // namespace viewer_test
