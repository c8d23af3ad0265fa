// The viewer for a remote caller on a pty as COM1 with a TRIBBS.SYS drop file:
// what the caller's terminal shows beside the sysop's screen, a caller without
// ANSI, the RIPscrip query with silent and answering terminals, and a caller
// who hangs up.
#include <gtest/gtest.h>

#include <chrono>
#include <sstream>
#include <string>
#include <vector>

#include "e2e/harness.h"
#include "e2e/viewer_board.h"
#include "support/count_of.h"

namespace e2e {
namespace {

using testing_support::UserFields;
using Clock = std::chrono::steady_clock;

constexpr std::string_view kRipQuery = "\x1b[!\b \b\b \b\b \b";

std::vector<UserFields> SomeUsers(int count) {
  std::vector<UserFields> users = {
      {"JACKSON", "Jacksonville", "FL", TodayMmDdYy() + " 08:10"},
      {"Sonia Blake", "", "WA", "11/02/25 19:45"},
  };
  for (int i = 3; i <= count; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "User %02d", i);
    users.push_back({name, "Town", "ST", "01/02/25 10:30"});
  }
  return users;
}

using testing_support::CountOf;

class RemoteSessionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (BuiltProgram("ganvix").empty()) GTEST_SKIP() << "ganvix not built";
  }

  // answers: the caller's terminal reports its cursor position when asked.
  void Start(int rate, bool ansi, std::vector<UserFields> users = SomeUsers(5),
             bool answers = true) {
    board_.WriteUsers(users);
    board_.WriteTribbsSys(rate, ansi);
    started_ = Clock::now();
    ProgramOptions options = board_.Remote();
    options.callerAnswers = answers;
    session_ = std::make_unique<Session>(options);
  }
  bool WaitForMenu() {
    return session_->WaitUntil([this] { return Sysop(15).find("Command? ") != std::string::npos; });
  }
  std::string Sysop(int row) { return session_->sysop().RowText(row); }
  const std::string& Received() { return session_->callerReceived(); }
  // The last bytes the caller received, for failure messages.
  std::string Tail() {
    const std::string& bytes = Received();
    return bytes.substr(bytes.size() > 300 ? bytes.size() - 300 : 0);
  }

  // The caller's screen on a BBS terminal, where a clear also homes the cursor
  // (as ANSI.SYS and the BBS terminal programs do; a VT100 leaves it).
  std::unique_ptr<Terminal> BbsTerminal() {
    std::string bytes = Received();
    std::string homed;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
      if (bytes.compare(i, 4, "\x1b[2J") == 0) {
        homed += "\x1b[2J\x1b[H";
        i += 3;
      } else {
        homed += bytes[i];
      }
    }
    auto term = std::make_unique<Terminal>(25, 80);
    term->Feed(CallerBytesToUtf8(homed));
    return term;
  }

  // Cells of rows 1 to 23 where the caller's screen differs from the sysop's.
  std::vector<std::string> Differences() {
    auto caller = BbsTerminal();
    std::vector<std::string> out;
    for (int r = 1; r <= 23; ++r) {
      for (int c = 1; c <= 80; ++c) {
        Cell want = session_->sysop().CellAt(r, c);
        Cell got = caller->CellAt(r, c);
        // The caller's bright colours come as bold with colours 0 to 7.
        if (got.bold && got.fg >= 0 && got.fg < 8) got.fg += 8;
        if (got.fg == kDefaultColour) got.fg = 7;
        if (got.bg == kDefaultColour) got.bg = 0;
        if (want.fg == kDefaultColour) want.fg = 7;
        if (want.bg == kDefaultColour) want.bg = 0;
        bool blank = want.ch == U' ' && got.ch == U' ' && want.bg == got.bg;
        if (!blank &&
            (got.ch != want.ch || got.fg != want.fg || got.bg != want.bg ||
             got.blink != want.blink) &&
            out.size() < 10) {
          std::ostringstream s;
          s << "row " << r << " col " << c << ": caller U+" << std::hex << int(got.ch) << std::dec
            << " fg " << got.fg << " bg " << got.bg << " blink " << got.blink << "; sysop U+"
            << std::hex << int(want.ch) << std::dec << " fg " << want.fg << " bg " << want.bg
            << " blink " << want.blink;
          out.push_back(s.str());
        }
      }
    }
    return out;
  }

  ViewerBoard board_;
  std::unique_ptr<Session> session_;
  Clock::time_point started_;
};

TEST_F(RemoteSessionTest, AnsiCallerSeesTheSysopsScreensInColour) {
  Start(38400, true);
  ASSERT_TRUE(session_->WaitUntil([this] { return SysopMenuDrawn(session_->sysop()); }))
      << session_->sysop().ScreenText();
  ASSERT_TRUE(session_->WaitUntil([this] { return MenuDrawn(session_->caller()); }))
      << session_->caller().ScreenText();
  EXPECT_EQ(Differences(), std::vector<std::string>{});
  EXPECT_NE(Sysop(25).find("(38400)"), std::string::npos);
  EXPECT_NE(Sysop(24).find("Jane Caller"), std::string::npos);

  session_->CallerTypeBytes("V");
  constexpr std::string_view kEnd = "End of search...  Press any key... ";
  ASSERT_TRUE(session_->WaitUntil([&] { return CursorAfter(session_->caller(), kEnd); }))
      << session_->caller().ScreenText();
  ASSERT_TRUE(session_->WaitUntil([&] { return CursorAfter(session_->sysop(), kEnd); }))
      << session_->sysop().ScreenText();
  EXPECT_EQ(Differences(), std::vector<std::string>{});
  EXPECT_EQ(Received().find("!|"), std::string::npos);  // a text caller gets no scene

  session_->CallerTypeBytes("kR");
  ASSERT_TRUE(session_->WaitForCallerText("Now returning you to Test Board..."));
  EXPECT_EQ(session_->WaitForExit(), 0);
  // The exit procedure put the caller's colour back as its last word.
  EXPECT_TRUE(Received().ends_with("\x1b[0;37;40m")) << Received().substr(Received().size() - 40);
}

// A board past 65,535 users: every record is counted and searched, up to the
// last one, which is the only match.
TEST_F(RemoteSessionTest, LargeBoardIsSearchedToItsLastRecord) {
  constexpr std::int32_t kUsers = 70000;
  testing_support::WriteSparseUsersFile(
      board_.path() + "/board", kUsers,
      {{1, {"First Caller", "Boise", "ID", "01/02/25 10:30"}},
       {kUsers, {"Zed Lastone", "Tacoma", "WA", "03/04/26 11:45"}}});
  board_.WriteTribbsSys(38400, true);
  session_ = std::make_unique<Session>(board_.Remote());
  ASSERT_TRUE(session_->WaitUntil([this] { return MenuDrawn(session_->caller()); }))
      << session_->caller().ScreenText();
  session_->CallerTypeBytes("N");
  ASSERT_TRUE(session_->WaitForCallerText("Enter Search String For Name"));
  session_->CallerTypeBytes("lastone\r");
  constexpr std::string_view kEnd = "End of search...  Press any key... ";
  ASSERT_TRUE(session_->WaitUntil([&] { return CursorAfter(session_->caller(), kEnd); }))
      << session_->caller().ScreenText();
  EXPECT_TRUE(session_->caller().Contains("Zed Lastone")) << session_->caller().ScreenText();
  EXPECT_EQ(Received().find("No Record Found"), std::string::npos);
  session_->CallerTypeBytes("kR");
  EXPECT_EQ(session_->WaitForExit(), 0);
}

TEST_F(RemoteSessionTest, CallerWithoutAnsiGetsNoEscapeButTheRipQuery) {
  Start(38400, false);
  ASSERT_TRUE(session_->WaitForCallerText("Command? ")) << session_->caller().ScreenText();
  session_->CallerTypeBytes("V");
  ASSERT_TRUE(session_->WaitForCallerText("End of search...  Press any key... "));
  session_->CallerTypeBytes("k");
  ASSERT_TRUE(WaitForMenu());
  session_->CallerTypeBytes("R");
  EXPECT_EQ(session_->WaitForExit(), 0);
  std::string bytes = Received();
  ASSERT_TRUE(bytes.starts_with(kRipQuery)) << bytes.substr(0, 20);
  bytes.erase(0, kRipQuery.size());
  EXPECT_EQ(bytes.find('\x1b'), std::string::npos);
  EXPECT_NE(bytes.find('\x0c'), std::string::npos);  // clears are form feeds
  EXPECT_NE(bytes.find("Now returning you to Test Board..."), std::string::npos);
}

TEST_F(RemoteSessionTest, SilentTerminalCostsThreeSecondsAtFastRatesAndSixAtSlowOnes) {
  struct Case {
    int rate;
    double seconds;
  } cases[] = {{2400, 3.0}, {1200, 6.0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rate);
    // A terminal that answers neither query.
    Start(c.rate, true, SomeUsers(5), false);
    ASSERT_TRUE(session_->WaitUntil([this] { return Received().starts_with(kRipQuery); }));
    auto queried = Clock::now();
    ASSERT_TRUE(session_->WaitForCallerText("Command? "));
    double waited = std::chrono::duration<double>(Clock::now() - queried).count();
    // 18 tick changes a second asked for: 0.99 of the second, less one tick.
    EXPECT_GT(waited, c.seconds * 0.98 - 0.06);
    EXPECT_LT(waited, c.seconds + 1.5);
    session_->CallerTypeBytes("R");
    EXPECT_EQ(session_->WaitForExit(), 0);
  }
}

TEST_F(RemoteSessionTest, RipCallerGetsTheScenes) {
  Start(38400, true, SomeUsers(20));
  ASSERT_TRUE(session_->WaitUntil([this] { return Received().starts_with(kRipQuery); }));
  auto queried = Clock::now();
  session_->CallerTypeBytes("RIPSCRIP015400");
  ASSERT_TRUE(
      session_->WaitUntil([this] { return Received().find("<>R|#|#|#") != std::string::npos; }));
  // The answer decided at once; the rest was swallowed over a second of silence.
  EXPECT_LT(std::chrono::duration<double>(Clock::now() - queried).count(), 2.5);
  std::string menu = Received();
  EXPECT_NE(menu.find("!|*!|1K|w000X271610"), std::string::npos);
  EXPECT_NE(menu.find("<>Return to Test Board<>R|#|#|#"), std::string::npos);
  EXPECT_EQ(menu.find("Command? "), std::string::npos);

  // The scene's V button: the header scene, then the text page.
  session_->CallerTypeBytes("V");
  ASSERT_TRUE(session_->WaitUntil([this] {
    return Received().find("top or Any other key") != std::string::npos;
  })) << Tail()
      << "\n"
      << session_->sysop().ScreenText();
  std::size_t scene = Received().find("!|1K|w0000270U10");
  std::size_t header = Received().find("User Name");
  ASSERT_NE(scene, std::string::npos);
  EXPECT_LT(scene, header);
  // The scene's continue button sends P; the second page gets a scene too.
  session_->CallerTypeBytes("P");
  ASSERT_TRUE(session_->WaitUntil(
      [this] { return Received().find("End of search") != std::string::npos; }));
  EXPECT_EQ(CountOf(Received(), "!|1K|w0000270U10"), 2u);
  session_->CallerTypeBytes("kR");
  ASSERT_TRUE(session_->WaitUntil(
      [this] { return Received().find("Now returning you to Test Board") != std::string::npos; },
      30s));
  std::size_t exitScene = Received().find("!|@6E7FWait or press any key");
  std::size_t lastPass = Received().find("|1BH20A0200LC0100000F080900000F07000002!|1U0C7E00000000");
  std::size_t goodbye = Received().find("Now returning you to Test Board");
  ASSERT_NE(exitScene, std::string::npos);
  ASSERT_NE(lastPass, std::string::npos);
  EXPECT_LT(exitScene, lastPass);
  EXPECT_LT(lastPass, goodbye);
  EXPECT_EQ(session_->WaitForExit(), 0);
}

TEST_F(RemoteSessionTest, SysopsF9EndsAtOnceWithOnlyTheColourResetToTheCaller) {
  Start(38400, true);
  ASSERT_TRUE(session_->WaitUntil([this] { return SysopMenuDrawn(session_->sysop()); }));
  ASSERT_TRUE(session_->WaitForCallerText("Command? "));
  session_->Press(Key::kF9);
  EXPECT_EQ(session_->WaitForExit(), 0);
  // After the prompt: its own grey for the caller's typing, then only the
  // shutdown's colour reset. (Counted from the prompt, not from a moment:
  // the prompt's last bytes may reach the caller's side a little later.)
  std::size_t prompt = Received().rfind("Command? ");
  ASSERT_NE(prompt, std::string::npos);
  EXPECT_EQ(Received().substr(prompt + 9), "\x1b[0;37;40m\x1b[0;37;40m");
}

TEST_F(RemoteSessionTest, HangUpAtTheMenuEndsTheDoorWithoutAKey) {
  Start(38400, true, SomeUsers(40));
  ASSERT_TRUE(WaitForMenu());
  session_->HangUpCaller();
  // The menu's wait watches the carrier: no key is needed to end the door.
  EXPECT_EQ(session_->WaitForExit(), 0);
  EXPECT_TRUE(session_->SysopTerminalIsCooked());
}

// An interrupt line on the command line (IRQ 5 here) is where the emulated
// card then raises its interrupt, so the caller's keys still arrive.
TEST_F(RemoteSessionTest, CallerOnANonStandardInterruptLineIsHeard) {
  board_.WriteUsers(SomeUsers(5));
  board_.WriteTribbsSys(38400, false);
  ProgramOptions options = board_.Remote();
  options.args.push_back("5");
  session_ = std::make_unique<Session>(options);
  ASSERT_TRUE(session_->WaitForCallerText("Command? ")) << session_->caller().ScreenText();
  session_->CallerTypeBytes("R");
  ASSERT_TRUE(session_->WaitForCallerText("Now returning you to Test Board..."));
  EXPECT_EQ(session_->WaitForExit(), 0);
}

}  // namespace
}  // namespace e2e
