// The sysop's F10 with a remote caller: an ANSI caller gets the split screen,
// each side's text in its own half on both screens, and the sysop's Esc puts
// both screens back; a caller without ANSI whose terminal does not answer the
// ANSI query gets the line mode between its two framing texts.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "e2e/harness.h"
#include "e2e/shell_screens.h"
#include "e2e/viewer_board.h"

namespace e2e {
namespace {

class ChatModesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (BuiltProgram("ganvix").empty()) GTEST_SKIP() << "ganvix not built";
    board_.WriteUsers(ShellUsers());
  }

  void Start(bool ansi, bool terminalAnswers = true) {
    board_.WriteTribbsSys(38400, ansi);
    ProgramOptions options = board_.Remote();
    options.callerAnswers = terminalAnswers;
    session_ = std::make_unique<Session>(std::move(options));
    ASSERT_TRUE(session_->WaitUntil([this] { return SysopMenuDrawn(session_->sysop()); }))
        << session_->sysop().ScreenText();
    ASSERT_TRUE(session_->WaitUntil([this] { return MenuDrawn(session_->caller()); }))
        << session_->caller().ScreenText();
    // An ANSI caller's screen is the sysop's once both have arrived whole.
    if (ansi) {
      ASSERT_TRUE(session_->WaitUntil(
          [this] { return RepaintedRows(session_->sysop()) == RepaintedRows(*Caller()); }));
    }
  }

  std::unique_ptr<Terminal> Caller() { return BbsTerminal(session_->callerReceived()); }
  std::string SysopRow(int row) { return session_->sysop().RowText(row); }

  ViewerBoard board_;
  std::unique_ptr<Session> session_;
};

TEST_F(ChatModesTest, AnsiCallerGetsTheSplitScreenAndBothScreensComeBack) {
  Start(true);
  std::vector<std::string> before = RepaintedRows(session_->sysop());
  ASSERT_EQ(RepaintedRows(*Caller()), before);

  session_->Press(Key::kF10);
  ASSERT_TRUE(session_->WaitForText("[ Chat Mode ]"));
  ASSERT_TRUE(session_->WaitForCallerText("[ Chat Mode ]"));
  session_->Type("Hello from the sysop");
  ASSERT_TRUE(session_->WaitUntil([this] {
    return SysopRow(1).starts_with("Hello from the sysop");
  })) << session_->sysop().ScreenText();
  session_->CallerTypeBytes("Hi there\x1b");  // the caller's Esc is only a character
  // Both sides' text on both screens: the caller's copy may come after the sysop's.
  ASSERT_TRUE(session_->WaitUntil([this] {
    std::unique_ptr<Terminal> now = Caller();
    return SysopRow(12).starts_with("Hi there") &&
           now->RowText(1).starts_with("Hello from the sysop") &&
           now->RowText(12).starts_with("Hi there");
  })) << session_->sysop().ScreenText()
      << "\n"
      << Caller()->ScreenText();

  std::unique_ptr<Terminal> caller = Caller();
  for (Terminal* term : {&session_->sysop(), caller.get()}) {
    SCOPED_TRACE(term == &session_->sysop() ? "sysop" : "caller");
    EXPECT_TRUE(term->RowText(1).starts_with("Hello from the sysop")) << term->ScreenText();
    EXPECT_TRUE(term->RowText(12).starts_with("Hi there")) << term->ScreenText();
    EXPECT_NE(term->RowText(11).find("══[ Chat Mode ]══"), std::string::npos) << term->RowText(11);
    for (int row : {2, 10, 13, 21}) EXPECT_EQ(term->RowText(row), std::string(80, ' ')) << row;
  }
  Cell sysopText = session_->sysop().CellAt(1, 1);
  Cell callerText = session_->sysop().CellAt(12, 1);
  EXPECT_EQ(sysopText.fg, PcForegroundIndex(0x0F));
  EXPECT_EQ(callerText.fg, PcForegroundIndex(0x0B));
  EXPECT_EQ(session_->sysop().CellAt(11, 1).fg, PcForegroundIndex(0x0E));
  EXPECT_EQ(session_->sysop().CellAt(11, 35).fg, PcForegroundIndex(0x0A));

  session_->Press(Key::kEscape);
  ASSERT_TRUE(session_->WaitUntil([&] { return RepaintedRows(session_->sysop()) == before; }))
      << session_->sysop().ScreenText();
  ASSERT_TRUE(session_->WaitUntil([&] { return RepaintedRows(*Caller()) == before; }))
      << Caller()->ScreenText();

  // The door reads keys as before: the caller leaves.
  session_->CallerTypeBytes("R");
  ASSERT_TRUE(session_->WaitForCallerText("Now returning you to Test Board..."));
  EXPECT_EQ(session_->WaitForExit(), 0);
}

TEST_F(ChatModesTest, CallerWithoutAnsiGetsTheLineModeFramedByItsTwoTexts) {
  Start(false, false);
  std::vector<std::string> before = RepaintedRows(session_->sysop());

  session_->Press(Key::kF10);
  ASSERT_TRUE(session_->WaitForText("Chat mode entered.........."))
      << session_->sysop().ScreenText();
  ASSERT_TRUE(session_->WaitForCallerText("Chat mode entered.........."));

  session_->CallerTypeBytes("hello sysop\r");
  ASSERT_TRUE(session_->WaitForText("hello sysop"));
  session_->Type("hi caller");
  ASSERT_TRUE(session_->WaitForText("hi caller"));
  ASSERT_TRUE(session_->WaitForCallerText("hi caller"));
  EXPECT_FALSE(session_->sysop().Contains("[ Chat Mode ]"));

  session_->Press(Key::kEscape);
  ASSERT_TRUE(session_->WaitForCallerText("Chat mode ended.........."));
  ASSERT_TRUE(session_->WaitUntil([&] { return RepaintedRows(session_->sysop()) == before; }))
      << session_->sysop().ScreenText();

  const std::string& bytes = session_->callerReceived();
  std::size_t entered = bytes.find("\r\nChat mode entered..........\r\n\r\n");
  std::size_t caller = bytes.find("hello sysop\r\n\r\n");
  std::size_t sysop = bytes.find("hi caller");
  std::size_t ended = bytes.find("\r\nChat mode ended..........\r\n");
  ASSERT_NE(entered, std::string::npos);
  ASSERT_NE(ended, std::string::npos);
  EXPECT_LT(entered, caller);
  EXPECT_LT(caller, sysop);
  EXPECT_LT(sysop, ended);
  // Only the ANSI query itself carried an escape; the rest is plain text.
  std::size_t query = bytes.find("\x1b[6n");
  ASSERT_NE(query, std::string::npos);
  EXPECT_LT(query, entered);
  EXPECT_EQ(bytes.find('\x1b', query + 1), std::string::npos);

  session_->CallerTypeBytes("R");
  EXPECT_EQ(session_->WaitForExit(), 0);
}

// The drop file says no ANSI, but the terminal answers the ANSI query: the
// chat switches ANSI on for the split screen and the door goes on without it.
TEST_F(ChatModesTest, CallerWithoutAnsiWhoseTerminalAnswersGetsTheSplitScreen) {
  Start(false, true);
  session_->Press(Key::kF10);
  ASSERT_TRUE(session_->WaitForCallerText("[ Chat Mode ]")) << session_->caller().ScreenText();
  session_->CallerTypeBytes("ansi after all");
  ASSERT_TRUE(session_->WaitUntil([this] { return SysopRow(12).starts_with("ansi after all"); }))
      << session_->sysop().ScreenText();
  std::size_t chat = session_->callerReceived().find(" Chat Mode ");
  session_->Press(Key::kEscape);
  ASSERT_TRUE(session_->WaitUntil([this] { return HasMenu(session_->sysop()); }));
  // The common end cleared the caller's screen with ANSI.
  ASSERT_TRUE(session_->WaitUntil(
      [&] { return session_->callerReceived().find("\x1b[2J", chat) != std::string::npos; }));

  session_->CallerTypeBytes("R");
  ASSERT_TRUE(session_->WaitForCallerText("Now returning you to Test Board..."));
  EXPECT_EQ(session_->WaitForExit(), 0);
  // After the chat the caller gets plain text again.
  std::string after =
      session_->callerReceived().substr(session_->callerReceived().find("Now returning"));
  EXPECT_EQ(after.find('\x1b'), std::string::npos) << after;
}

}  // namespace
}  // namespace e2e
