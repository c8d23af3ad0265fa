// What a caller's terminal sends that is no key: at the menu the cursor and
// function keys of xterm and of the BBS terminals, a sequence split across
// writes, a late position report and a late RIPscrip identification run no
// command, while an Esc on its own is still a key. And the character-set probe
// under a board's prompt, with the cursor well away from column 1.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "e2e/harness.h"
#include "e2e/viewer_board.h"

namespace e2e {
namespace {

constexpr std::string_view kEnd = "End of search...  Press any key... ";

class CallerKeysTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (BuiltProgram("ganvix").empty()) GTEST_SKIP() << "ganvix not built";
    board_.WriteUsers({{"Bj\x94rn \x99stlund", "G\x94teborg", "SE", "01/02/25 10:30"},
                       {"JOHN SMITH", "Seattle", "WA", "05/06/25 12:00"}});
    board_.WriteTribbsSys(38400, true);
  }
  ViewerBoard board_;
};

TEST_F(CallerKeysTest, SequencesAndLateAnswersAtTheMenuRunNoCommandAndALoneEscIsAKey) {
  Session s(board_.Remote());
  ASSERT_TRUE(s.WaitUntil([&] { return MenuDrawn(s.caller()); })) << s.caller().ScreenText();
  const std::size_t landmark = s.callerReceived().size();

  struct Sent {
    const char* name;
    std::string bytes;
  };
  // Each alone would be a command if its letters were keys: C searches by
  // city, R returns to the board, S and N search, V and T list.
  const std::vector<Sent> sequences = {
      {"Up", "\x1b[A"},
      {"Down", "\x1b[B"},
      {"Right", "\x1b[C"},
      {"Left", "\x1b[D"},
      {"xterm F1", "\x1bOP"},
      {"xterm F2", "\x1bOQ"},
      {"xterm F3", "\x1bOR"},
      {"xterm F4", "\x1bOS"},
      {"xterm F5", "\x1b[15~"},
      {"xterm F12", "\x1b[24~"},
      {"xterm Ctrl+Right", "\x1b[1;5C"},
      {"xterm Home in application mode", "\x1bOH"},
      {"SyncTERM F5", "\x1bOt"},
      {"ANSI-BBS Home", "\x1b[H"},
      {"ANSI-BBS End", "\x1b[K"},
      {"ANSI-BBS PgUp", "\x1b[V"},
      {"ANSI-BBS PgDn", "\x1b[U"},
      {"ANSI-BBS Insert", "\x1b[@"},
      {"Linux console F3", "\x1b[[C"},
      {"a late position report", "\x1b[6;22R"},
      {"a late RIPscrip identification", "RIPSCRIP015410"},
  };
  for (const Sent& q : sequences) {
    SCOPED_TRACE(q.name);
    s.CallerTypeBytes(q.bytes);
    s.Pump();
  }
  // A sequence split across writes: its rest is dropped when it comes.
  s.CallerTypeBytes("\x1b[1;");
  s.Pump(100ms);
  s.CallerTypeBytes("5D");

  // Keys are read in order: once V's list is there, every sequence before it
  // has been read, and none of them did anything.
  s.CallerTypeBytes("V");
  ASSERT_TRUE(s.WaitUntil([&] { return CursorAfter(s.caller(), kEnd); }))
      << s.caller().ScreenText();
  std::string since = s.callerReceived().substr(landmark);
  EXPECT_EQ(since.find("Command? "), std::string::npos) << "a sequence redrew the menu as a key";
  EXPECT_EQ(since.find("Search"), std::string::npos);
  EXPECT_EQ(since.find("Now returning"), std::string::npos);
  EXPECT_TRUE(s.running());

  // An Esc on its own is a key: "any key" takes the caller back to the menu.
  const std::size_t atEnd = s.callerReceived().size();
  s.CallerTypeBytes("\x1b");
  ASSERT_TRUE(s.WaitUntil([&] {
    return s.callerReceived().find("Command? ", atEnd) != std::string::npos &&
           MenuDrawn(s.caller());
  })) << s.caller().ScreenText();

  s.CallerTypeBytes("R");
  EXPECT_EQ(s.WaitForExit(), 0);
  EXPECT_NE(s.callerReceived().find("Now returning", atEnd), std::string::npos);
}

// The small adaptations to today's terminals, as the caller's screen shows
// them: the first screen is black whatever the terminal's own background, an
// erased letter in a search field is gone, and an Esc typed there never
// reaches the terminal (Esc then c would reset it).
TEST_F(CallerKeysTest, FirstScreenIsBlackErasedLettersGoAndControlBytesAreNotEchoed) {
  Session s(board_.Remote());
  ASSERT_TRUE(s.WaitUntil([&] { return MenuDrawn(s.caller()); })) << s.caller().ScreenText();
  // A cell the menu never wrote: the clear made it black, not the default.
  EXPECT_EQ(s.caller().CellAt(22, 70).bg, 0);
  EXPECT_EQ(s.caller().CellAt(22, 70).fg, 7);

  s.CallerTypeBytes("N");
  constexpr std::string_view kPrompt = "(ENTER to Abort) ";
  ASSERT_TRUE(s.WaitUntil([&] { return CursorAfter(s.caller(), kPrompt); }))
      << s.caller().ScreenText();
  const int row = s.caller().cursorRow();
  const int field = s.caller().cursorColumn();
  s.CallerTypeBytes("ab");
  ASSERT_TRUE(s.WaitUntil([&] { return s.caller().cursorColumn() == field + 2; }));
  s.CallerTypeBytes("\x7f");  // Backspace, as xterm and PuTTY send it
  ASSERT_TRUE(s.WaitUntil([&] { return s.caller().cursorColumn() == field + 1; }));
  EXPECT_EQ(s.caller().CellAt(row, field + 1).ch, U' ') << s.caller().RowText(row);
  EXPECT_EQ(s.caller().CellAt(row, field).ch, U'a');

  const std::size_t before = s.callerReceived().size();
  s.CallerTypeBytes(
      "\x1b"
      "c");
  ASSERT_TRUE(s.WaitUntil([&] { return s.caller().cursorColumn() == field + 2; }));
  EXPECT_EQ(s.callerReceived().find('\x1b', before), std::string::npos)
      << testing::PrintToString(s.callerReceived().substr(before));
  // The terminal was not reset: the prompt is still in front of the caller.
  EXPECT_NE(s.caller().RowText(row).find(kPrompt), std::string::npos) << s.caller().ScreenText();
  EXPECT_EQ(s.caller().CellAt(row, field + 1).ch, U'c');

  // Nobody is called that: the menu comes back after the door says so.
  const std::size_t searched = s.callerReceived().size();
  s.CallerTypeBytes("\r");
  ASSERT_TRUE(s.WaitUntil([&] {
    return s.callerReceived().find("Command? ", searched) != std::string::npos &&
           MenuDrawn(s.caller());
  })) << s.caller().ScreenText();
  s.CallerTypeBytes("R");
  EXPECT_EQ(s.WaitForExit(), 0);
}

// The board printed its prompt and left the cursor after it; a UTF-8 terminal
// (a real emulator, driven here so it can start with that prompt) still gets
// UTF-8.
TEST_F(CallerKeysTest, Utf8ProbeWorksWithTheCursorAfterABoardsPrompt) {
  ProgramOptions options = board_.Remote();
  options.callerAnswers = false;  // the terminal below answers
  options.callerUtf8 = true;
  Session s(options);
  Terminal terminal(25, 80);
  // Row 6, column 28, where the board's prompt left the cursor: after the
  // RIPscrip query and its erasures the position report says column 22.
  terminal.Feed("\r\n\r\n\r\n\r\n\r\nMain: Door games         > ");
  std::size_t fed = 0;
  std::string reports;
  auto playTerminal = [&] {
    const std::string& received = s.callerReceived();
    if (received.size() > fed) {
      terminal.Feed(std::string_view(received).substr(fed));
      fed = received.size();
      std::string answer = terminal.TakeOutput();
      reports += answer;
      if (!answer.empty()) s.CallerTypeBytes(answer);
    }
  };
  ASSERT_TRUE(s.WaitUntil([&] {
    playTerminal();
    return MenuDrawn(terminal);
  })) << terminal.ScreenText();
  EXPECT_TRUE(reports.starts_with("\x1b[6;22R")) << testing::PrintToString(reports);

  s.CallerTypeBytes("V");
  ASSERT_TRUE(s.WaitUntil([&] {
    playTerminal();
    return CursorAfter(terminal, kEnd);
  })) << terminal.ScreenText();
  // The door's characters went out in UTF-8.
  EXPECT_TRUE(terminal.RowText(3).starts_with("Björn Östlund")) << terminal.ScreenText();
  s.CallerTypeBytes("kR");
  EXPECT_EQ(s.WaitForExit(), 0);
}

}  // namespace
}  // namespace e2e
