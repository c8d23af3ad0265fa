// The caller's limits seen from outside: the sysop takes the caller's time
// away until the door ends it, and a caller who types nothing is sent back to
// the board after three minutes (run under faketime, sixty times faster).
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "e2e/harness.h"
#include "e2e/viewer_board.h"

namespace e2e {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::string_view kTimeText = "Sorry, your time has expired!";
constexpr std::string_view kIdleText = "Keyboard input time has expired!";
constexpr const char* kFaketime = "/usr/bin/faketime";

class LimitsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (BuiltProgram("ganvix").empty()) GTEST_SKIP() << "ganvix not built";
    board_.WriteUsers({{"Sonia Blake", "", "WA", "11/02/25 19:45"}});
    board_.WriteTribbsSys(38400, true);
  }
  bool WaitForMenu() {
    return session_->WaitUntil(
        [this] { return session_->sysop().RowText(15).find("Command? ") != std::string::npos; });
  }
  // The row of the caller's screen that shows text, or 0.
  int CallerRowWith(std::string_view text) {
    for (int row = 1; row <= 25; ++row)
      if (session_->caller().RowText(row).find(text) != std::string::npos) return row;
    return 0;
  }

  ViewerBoard board_;
  std::unique_ptr<Session> session_;
};

TEST_F(LimitsTest, SysopTakesTheCallersTimeUntilTheDoorEndsIt) {
  session_ = std::make_unique<Session>(board_.Remote());
  ASSERT_TRUE(WaitForMenu()) << session_->sysop().ScreenText();
  // 60 minutes: eleven presses leave 5, the twelfth leaves none.
  for (int i = 0; i < 11; ++i) session_->Press(Key::kF6);
  ASSERT_TRUE(session_->WaitUntil([this] {
    return session_->sysop().RowText(25).substr(65).find("  5") != std::string::npos;
  })) << session_->sysop().RowText(25);
  EXPECT_TRUE(session_->running());
  session_->Press(Key::kF6);
  ASSERT_TRUE(session_->WaitForCallerText(kTimeText)) << session_->caller().ScreenText();
  Clock::time_point shown = Clock::now();
  // Both screens, yellow on black, on the last rows of the output window.
  int row = CallerRowWith(kTimeText);
  ASSERT_GE(row, 22);
  std::size_t column = session_->caller().RowText(row).find(kTimeText);
  Cell cell = session_->caller().CellAt(row, static_cast<int>(column) + 1);
  // The caller's bright colours come as bold with colours 0 to 7.
  EXPECT_TRUE(cell.bold);
  EXPECT_EQ(cell.fg + 8, PcForegroundIndex(0x0E));
  EXPECT_EQ(cell.bg, PcBackgroundIndex(0x00));
  EXPECT_TRUE(session_->WaitForText(kTimeText)) << session_->sysop().ScreenText();
  EXPECT_EQ(session_->WaitForExit(), 0);
  // The message stands for a second before the caller goes back.
  EXPECT_GE(Clock::now() - shown, std::chrono::milliseconds(800));
  EXPECT_EQ(session_->callerReceived().find("Now returning"), std::string::npos);
}

TEST_F(LimitsTest, CallerWhoTypesNothingIsSentBackAfterThreeMinutes) {
  if (!std::filesystem::exists(kFaketime)) GTEST_SKIP() << "faketime not installed";
  ProgramOptions options = board_.Remote();
  options.args.insert(options.args.begin(), {"-f", "+0 x60", options.path});
  options.path = kFaketime;
  // The sanitizers' runtime must come first; faketime's preload goes before it.
  const char* asan = std::getenv("ASAN_OPTIONS");
  options.env.push_back(std::string("ASAN_OPTIONS=") +
                        (asan && *asan ? std::string(asan) + ":" : "") +
                        "verify_asan_link_order=0");
  session_ = std::make_unique<Session>(options);
  ASSERT_TRUE(WaitForMenu()) << session_->sysop().ScreenText();
  Clock::time_point idleFrom = Clock::now();
  ASSERT_TRUE(session_->WaitForCallerText(kIdleText, std::chrono::seconds(60)))
      << session_->caller().ScreenText();
  double idleSeconds = std::chrono::duration<double>(Clock::now() - idleFrom).count() * 60;
  // Three idle periods of 61 seconds on the door's clock, with slack for a busy
  // machine stretched sixty times.
  EXPECT_GE(idleSeconds, 150.0);
  EXPECT_LE(idleSeconds, 400.0);
  EXPECT_FALSE(session_->caller().ScreenText().find(kTimeText) != std::string::npos);
  EXPECT_EQ(session_->WaitForExit(), 0);
}

}  // namespace
}  // namespace e2e
