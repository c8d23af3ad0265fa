// Callers on the terminals of today: SyncTERM's answers to the start-up
// queries (played as it sends them) give the RIPscrip scenes at once; an
// xterm-like terminal, whose cursor stays where it was on ESC [2J, sees the
// menu, a list page and the chat in the right place; a UTF-8 terminal is
// found by the probe, sees the door's characters as Unicode and finds a code
// page 437 name by the UTF-8 it types.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "e2e/harness.h"
#include "e2e/viewer_board.h"

namespace e2e {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::string_view kQueries =
    "\x1b[!\b \b\b \b\b \b"
    "\x1b[6n\b \b\b \b\b \b\b \b";
// SyncTERM with RIPscrip on, as it answers the two queries: its
// identification, then the cursor-position report.
constexpr std::string_view kSyncTermAnswers =
    "RIPSCRIP015410"
    "\x1b[1;1R";

std::vector<testing_support::UserFields> Users() {
  return {
      {"Bj\x94rn \x99stlund", "G\x94teborg", "SE", "01/02/25 10:30"},
      {"Ren\x82"
       "e C\x93t\x82",
       "Qu\x82"
       "bec",
       "QC", "03/04/25 11:45"},
      {"JOHN SMITH", "Seattle", "WA", "05/06/25 12:00"},
      {"Maximilian Fitzgerald-Kensington", "Spokane", "WA", "07/08/25 13:15"},
      {"Bartholomew Alexander Montgomery-Smythe", "Llanfairpwllgwyngyllgogerychwyrn", "GB",
       "09/10/25 14:30"},
  };
}

double SecondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

class TodaysTerminalsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (BuiltProgram("ganvix").empty()) GTEST_SKIP() << "ganvix not built";
    board_.WriteUsers(Users());
    board_.WriteTribbsSys(38400, true);
  }

  void Start(ProgramOptions options) { session_ = std::make_unique<Session>(std::move(options)); }
  // Waits for the start-up queries; returns when they arrived.
  Clock::time_point Queried() {
    EXPECT_TRUE(session_->WaitUntil([this] {
      return session_->callerReceived().find(kQueries) != std::string::npos;
    })) << testing::PrintToString(session_->callerReceived());
    return Clock::now();
  }
  const Terminal& Caller() { return session_->caller(); }

  ViewerBoard board_;
  std::unique_ptr<Session> session_;
};

TEST_F(TodaysTerminalsTest, SyncTermsAnswersGiveTheRipScenesAtOnceAndNoKey) {
  ProgramOptions options = board_.Remote();
  options.callerAnswers = false;  // the scenario plays the terminal's answers
  Start(options);
  auto queried = Queried();
  session_->CallerTypeBytes(kSyncTermAnswers);
  ASSERT_TRUE(session_->WaitUntil(
      [this] { return session_->callerReceived().find("<>R|#|#|#") != std::string::npos; }));
  // The whole answer ended the wait; a second of silence is no longer paid.
  EXPECT_LT(SecondsSince(queried), 0.9);
  // Neither answer reached the menu as keys (its R would have ended the door).
  session_->Pump(300ms);
  EXPECT_TRUE(session_->running());
  EXPECT_EQ(session_->callerReceived().find("Now returning you"), std::string::npos);
  EXPECT_EQ(session_->callerReceived().find("Command? "), std::string::npos);
  session_->CallerTypeBytes("R");
  EXPECT_EQ(session_->WaitForExit(), 0);
}

TEST_F(TodaysTerminalsTest, XtermLikeTerminalSeesEveryScreenInPlace) {
  Start(board_.Remote());
  auto queried = Queried();
  ASSERT_TRUE(session_->WaitUntil([this] { return MenuDrawn(Caller()); })) << Caller().ScreenText();
  // The terminal reports its position and no RIPscrip: the menu follows a
  // quarter of a second later, not three seconds.
  EXPECT_LT(SecondsSince(queried), 2.5);
  EXPECT_NE(Caller().RowText(1).find("Ganvix"), std::string::npos) << Caller().ScreenText();
  EXPECT_NE(Caller().RowText(7).find("<V> View All Users"), std::string::npos);

  // A list page after the menu: the header on row 1, the rows from row 3.
  session_->CallerTypeBytes("V");
  constexpr std::string_view kEnd = "End of search...  Press any key... ";
  ASSERT_TRUE(session_->WaitUntil([&] { return CursorAfter(Caller(), kEnd); }))
      << Caller().ScreenText();
  EXPECT_TRUE(Caller().RowText(1).starts_with("User Name")) << Caller().ScreenText();
  EXPECT_TRUE(Caller().RowText(3).starts_with("Bj")) << Caller().ScreenText();
  EXPECT_TRUE(Caller().RowText(5).starts_with("JOHN SMITH"));
  // Long names and cities are cut to their columns: every row's city, date
  // and time start where the header puts them, and nothing wraps.
  for (int row = 3; row <= 7; ++row) {
    SCOPED_TRACE(Caller().RowText(row));
    EXPECT_EQ(Caller().CellAt(row, 32).ch, U' ');
    EXPECT_NE(Caller().CellAt(row, 33).ch, U' ');
    EXPECT_EQ(Caller().CellAt(row, 64).ch, U' ');
    EXPECT_EQ(Caller().CellAt(row, 67).ch, U'/');
    EXPECT_EQ(Caller().CellAt(row, 76).ch, U':');
  }
  EXPECT_TRUE(Caller().RowText(6).starts_with("Maximilian Fitzgerald-Kensingto Spokane, WA"));
  EXPECT_TRUE(Caller().RowText(8).starts_with("          ")) << Caller().ScreenText();

  // Back at the menu, then the chat: its frame on row 11 of a clean screen.
  session_->CallerTypeBytes("k");
  ASSERT_TRUE(session_->WaitUntil([this] { return MenuDrawn(Caller()); }));
  EXPECT_NE(Caller().RowText(1).find("Ganvix"), std::string::npos) << Caller().ScreenText();
  session_->Press(Key::kF10);
  ASSERT_TRUE(session_->WaitUntil([this] {
    return Caller().RowText(11).find("[ Chat Mode ]") != std::string::npos;
  })) << Caller().ScreenText();
  for (int row : {1, 8, 12, 20}) {
    EXPECT_EQ(Caller().RowText(row), std::string(80, ' ')) << row << "\n" << Caller().ScreenText();
  }
  session_->Press(Key::kEscape);
  ASSERT_TRUE(session_->WaitUntil([this] { return MenuDrawn(Caller()); }));
  session_->CallerTypeBytes("R");
  EXPECT_EQ(session_->WaitForExit(), 0);
}

TEST_F(TodaysTerminalsTest, Utf8TerminalSeesUnicodeAndFindsANameTypedInUtf8) {
  ProgramOptions options = board_.Remote();
  options.callerUtf8 = true;
  Start(options);
  Queried();
  ASSERT_TRUE(session_->WaitUntil([this] { return MenuDrawn(Caller()); })) << Caller().ScreenText();

  session_->CallerTypeBytes("V");
  constexpr std::string_view kEnd = "End of search...  Press any key... ";
  ASSERT_TRUE(session_->WaitUntil([&] { return CursorAfter(Caller(), kEnd); }))
      << Caller().ScreenText();
  EXPECT_TRUE(Caller().RowText(3).starts_with("Björn Östlund")) << Caller().ScreenText();
  EXPECT_NE(Caller().RowText(3).find("Göteborg, SE"), std::string::npos);
  EXPECT_TRUE(Caller().RowText(4).starts_with("Renée Côté"));
  // Columns are cells, not bytes: the city still starts in column 33.
  EXPECT_EQ(Caller().CellAt(3, 33).ch, U'G');
  EXPECT_EQ(Caller().CellAt(4, 33).ch, U'Q');

  // The name typed in UTF-8 finds the code page 437 record.
  session_->CallerTypeBytes("k");
  ASSERT_TRUE(session_->WaitUntil([this] { return MenuDrawn(Caller()); }));
  session_->CallerTypeBytes("N");
  ASSERT_TRUE(session_->WaitForCallerText("Enter Search String For Name"));
  session_->CallerTypeBytes("Östlund\r");
  ASSERT_TRUE(session_->WaitUntil([&] { return CursorAfter(Caller(), kEnd); }))
      << Caller().ScreenText();
  EXPECT_TRUE(Caller().Contains("Östlund")) << Caller().ScreenText();
  EXPECT_TRUE(Caller().RowText(3).starts_with("Björn Östlund")) << Caller().ScreenText();
  EXPECT_FALSE(Caller().Contains("Renée")) << Caller().ScreenText();

  // Line drawing: the chat's frame.
  session_->CallerTypeBytes("k");
  ASSERT_TRUE(session_->WaitUntil([this] { return MenuDrawn(Caller()); }));
  session_->Press(Key::kF10);
  ASSERT_TRUE(session_->WaitUntil([this] {
    return Caller().RowText(11).find("═══[ Chat Mode ]═══") != std::string::npos;
  })) << Caller().ScreenText();
  session_->Press(Key::kEscape);
  ASSERT_TRUE(session_->WaitUntil([this] { return MenuDrawn(Caller()); }));
  session_->CallerTypeBytes("R");
  EXPECT_EQ(session_->WaitForExit(), 0);
}

}  // namespace
}  // namespace e2e
