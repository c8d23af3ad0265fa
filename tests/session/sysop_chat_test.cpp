/*
 * Runs the sysop's chat on a simulated PC screen, keyboard and serial port, and checks what the
 * screen shows as well as the exact bytes sent to the caller. SysopChat returns only after the
 * sysop's Esc, so scripted steps run while it waits, and the last one presses Esc or drops the
 * carrier. The first fixture covers the split screen, with the sysop above the divider in row 11
 * and the caller below; the second covers the running text for a terminal without ANSI. Word wrap,
 * scrolling and the line-mode character routine are also called directly, with the cursor and
 * colour set up by hand.
 */
#include "session/sysop_chat.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "comm/door_output.h"
#include "console/console.h"
#include "console/pc_keys.h"
#include "door/door.h"
#include "host/halt.h"
#include "session/screen_copy_fixture.h"
#include "session/session_clock.h"
#include "session/sysop_keys.h"
#include "session/terminal_detect.h"
#include "support/fresh_machine.h"
#include "support/temp_dir.h"

namespace {

using screen_test::DoorScreenTest;
using session::ChatSide;

std::string Rep(std::string_view s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// Steps back, blanks the cell and steps back again, so one triple erases one character and leaves
// the cursor on its column. A bare \b would only move the cursor.
const std::string kRubOut = "\b \b";
// Each colour begins with 0, which resets the attributes; without it the 1 of an earlier bright
// colour would stay in force. The sequences pair with PC attribute bytes: 0x1E is background 1 and
// foreground 14, bright yellow on blue, which ANSI writes as 1;33;44.
const std::string kGrey = "\x1b[0;37;40m";
const std::string kWhite = "\x1b[0;1;37;40m";
const std::string kLightCyan = "\x1b[0;1;36;40m";
const std::string kYellow = "\x1b[0;1;33;40m";
const std::string kLightGreen = "\x1b[0;1;32;40m";
const std::string kYellowOnBlue = "\x1b[0;1;33;44m";

class SysopChatTest : public DoorScreenTest {
 protected:
  // The screen the chat takes over: a pattern in yellow on blue (rows 1-12)
  // and light grey, the cursor at column 10 of row 5 in yellow on blue.
  void PrepareScreen() {
    FillScreen();
    console::textAttr = 0x1E;
    console::GotoXY(10, 5);
    // Taken last, so that it holds the screen exactly as the chat will find it.
    before_ = Screen();
  }

  // The local screen is back as before the chat, and the chat is over.
  void ExpectScreenBack(bool withColours) {
    DoorScreenTest::ExpectScreenBack(before_, withColours);
    EXPECT_FALSE(door::Current().chat.active);
  }

  // Searches everything sent since the bytes were last cleared, so as a script condition it stays
  // true once the text has gone out.
  bool SentHas(std::string_view s) const { return Sent().find(s) != std::string::npos; }

  std::string before_;
};

// The split screen as both sides get it, before anybody types.
std::string SplitSetUp() {
  // The divider fills row 11 with 80 double lines, then the title is written over it from column
  // 33: 13 characters with the brackets, ending in column 45. The cursor ends in row 1 in white,
  // ready for the sysop.
  return "\x0c\x1b[2J\x1b[H\x1b[11;1H" + kYellow + std::string(80, '\xCD') + "\x1b[11;33H[" +
         kLightGreen + " Chat Mode " + kYellow + "]\x1b[1;1H" + kWhite;
}

TEST_F(SysopChatTest, SplitScreenKeepsEachSideInItsHalfAndPutsTheScreenBack) {
  MakeRemote();
  PrepareScreen();
  std::string during;
  // The two sides type in separate steps, which fixes the order of the bytes compared below: the
  // sysop's line is out before the caller's first character arrives.
  script_.Add([] { console::PushKeys("Hi\r"); });
  script_.Add([this] { bus_.Receive("Yo\x1b"); });  // the caller's Esc is a character
  // An Esc with nothing after it is a key once its 50 ms are over.
  script_.Add([this] { return Sent().find("Yo\x1b") != std::string::npos; },
              [&] {
                during = Screen();
                EXPECT_TRUE(door::Current().chat.active);
                EXPECT_EQ(Row(1, 1, 3), "Hi ");
                EXPECT_EQ(console::CellAttr(1, 1), 0x0F);
                EXPECT_EQ(Row(11, 32, 46), "\xCD[ Chat Mode ]\xCD");
                EXPECT_EQ(console::CellAttr(1, 11), 0x0E);
                EXPECT_EQ(console::CellAttr(34, 11), 0x0A);
                EXPECT_EQ(Row(12, 1, 2), "Yo");
                EXPECT_EQ(console::CellAttr(2, 12), 0x0B);
                EXPECT_EQ(Row(13), std::string(80, ' '));
                console::PushKeys("\x1b");
              });
  session::SysopChat();

  ASSERT_TRUE(script_.Done());
  // After the caller's text the colour and cursor go back to the sysop's place, here row 2 because
  // of the Enter after "Hi". The caller's Esc is echoed into the lower half and does not end the
  // chat.
  std::string chat = SplitSetUp() + kWhite + "\x1b[1;1HHi\x1b[2;1H" + kLightCyan +
                     "\x1b[12;1HYo\x1b" + kWhite + "\x1b[2;1H";
  ASSERT_GE(Sent().size(), chat.size());
  EXPECT_EQ(Sent().substr(0, chat.size()), chat);
  // The common end: old colour, clear, the repaint, old colour, blank and
  // backspace, the old cursor place.
  std::string end = Sent().substr(chat.size());
  // The 7 is the length of the clear and home sequences, 4 bytes and 3.
  EXPECT_EQ(end.substr(0, kYellowOnBlue.size() + 7), kYellowOnBlue + "\x1b[2J\x1b[H");
  // ANSI gives the row first, so 5;10 is the same place as GotoXY(10, 5).
  std::string tail = kYellowOnBlue + " \b\x1b[5;10H";
  EXPECT_EQ(end.substr(end.size() - tail.size()), tail);
  EXPECT_NE(end.find(kYellowOnBlue + Row(1)), std::string::npos);  // the repaint of row 1

  ExpectScreenBack(true);
  EXPECT_EQ(console::WhereX(), 10);
  EXPECT_EQ(console::WhereY(), 5);
  EXPECT_EQ(console::textAttr, 0x1E);
  // Row 23 was light grey before the chat. The closing blank is written in the old text colour at
  // column 79, where the repaint stops, and so leaves this one cell yellow on blue.
  EXPECT_EQ(console::CellAttr(79, 23), 0x1E);
}

TEST_F(SysopChatTest, ALocalLogonWithAnsiRunsTheSplitScreenOnTheKeyboardAlone) {
  PrepareScreen();
  script_.Add([] {
    EXPECT_EQ(Row(11, 33, 45), "[ Chat Mode ]");
    EXPECT_EQ(Row(1, 1, 2), "ok");
    console::PushKeys("\x1b");
  });
  // Keys queued before the call are the first thing the chat reads, so the step above already
  // finds them on the screen.
  console::PushKeys("ok");
  session::SysopChat();
  ASSERT_TRUE(script_.Done());
  ExpectScreenBack(true);
}

// Sysop keys in the split screen, and what rows 1 and 2 of the sysop's half
// show afterwards with the column the next character would take.
struct SplitCase {
  const char* name;
  std::string keys;
  std::string row1;  // trailing blanks not compared
  std::string row2;
  int nextColumn;
};

// Strips blanks only, and turns a row of nothing but blanks into an empty string, which is how the
// tests recognise an empty row.
std::string RStrip(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

TEST_F(SysopChatTest, SplitScreenLineEndsBackspacesAndWordWrap) {
  // With 69 letters and a blank in column 70, the next word starts in column 71. In the word wrap
  // case b to j fill columns 71 to 79 and k would need column 80, so the word moves down; after l
  // it has 11 letters and the next column is 12.
  const std::string a69(69, 'a');
  const SplitCase cases[] = {
      {"backspace erases", "abc\b\bd", "ad", "", 3},
      {"backspace stops at column 1", "a\b\b\bb", "b", "", 2},
      {"backspace never goes back a row", "ab\r\b\bc", "ab", "c", 2},
      {"enter goes to the next row", "ab\rcd", "ab", "cd", 3},
      {"form feed is ignored",
       "a\x0c"
       "b",
       "ab", "", 3},
      {"control characters take a column",
       "a\x01\x02"
       "b",
       "a\x01\x02"
       "b",
       "", 5},
      {"blank at column 79 is a line end", std::string(78, 'x') + " y", std::string(78, 'x'), "y",
       2},
      {"word wrap carries the word", a69 + " bcdefghijkl", a69, "bcdefghijkl", 12},
      {"no blank: the next character starts the row", std::string(79, 'x') + "yz",
       std::string(79, 'x'), "yz", 3},
      {"a blank at the line end is dropped", std::string(79, 'x') + " z", std::string(79, 'x'), "z",
       2},
  };
  for (const SplitCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case needs an empty keyboard and screen. The ANSI parser's state belongs to the door
    // and is reset separately, and the window is set again to rows 1 to 23, which keeps the chat
    // off the status area in rows 24 and 25.
    testing_support::FreshMachine();
    door::Current().localAnsi = door::LocalAnsiState{};
    console::Window(1, 1, 80, 23);
    std::string row1, row2;
    int column = 0;
    script_.Add([&] {
      // Copied before the Esc is pushed, because ending the chat puts the old screen back and the
      // typed rows are gone by the time SysopChat returns.
      row1 = RStrip(Row(1));
      row2 = RStrip(Row(2));
      column = console::WhereX();
      console::PushKeys("\x1b");
    });
    console::PushKeys(c.keys);
    session::SysopChat();
    ASSERT_TRUE(script_.Done());
    EXPECT_EQ(row1, c.row1);
    EXPECT_EQ(row2, c.row2);
    EXPECT_EQ(column, c.nextColumn);
  }
}

TEST_F(SysopChatTest, WordWrapErasesWithTenTriplesAndGoesOnAtColumn11) {
  MakeRemote();
  std::string line = std::string(69, 'a') + " " + "bcdefghij";
  script_.Add([this] {
    // The line typed so far fills columns 1 to 79. Clearing here leaves only the bytes caused by
    // the k, the character that has no room.
    bus_.transmitted.clear();
    console::PushKeys("k");
  });
  script_.Add([this] {
    // Nine triples erase b to j in columns 79 down to 71, and the tenth takes the blank in column
    // 70. The word is then written again with its new letter, ten characters, so the cursor stands
    // in column 11.
    EXPECT_EQ(Sent(), Rep(kRubOut, 10) + "\x1b[2;1Hbcdefghijk");
    EXPECT_EQ(console::WhereX(), 11);
    EXPECT_EQ(console::WhereY(), 2);
    console::PushKeys("\x1b");
  });
  console::PushKeys(line);
  session::SysopChat();
  ASSERT_TRUE(script_.Done());
}

TEST_F(SysopChatTest, EachHalfScrollsOnItsEleventhLine) {
  MakeRemote();
  std::string sysopLines, callerLines;
  // Ten lines fill rows 1 to 10 of the sysop's half, and the tenth Enter asks for an eleventh. The
  // scroll keeps the last four, S7 to S10, in rows 1 to 4 and typing goes on in row 5. The
  // caller's half does the same from row 12.
  for (int i = 1; i <= 10; ++i) {
    sysopLines += "S" + std::to_string(i) + "\r";
    callerLines += "C" + std::to_string(i) + "\r";
  }
  script_.Add([&] { console::PushKeys(sysopLines + "x"); });
  script_.Add([&] { bus_.Receive(callerLines + "y"); });
  script_.Add([] {
    EXPECT_EQ(RStrip(Row(1)), "S7");
    EXPECT_EQ(RStrip(Row(4)), "S10");
    EXPECT_EQ(console::CellAttr(1, 4), 0x0F);
    EXPECT_EQ(RStrip(Row(5)), "x");
    for (int row = 6; row <= 10; ++row) EXPECT_EQ(RStrip(Row(row)), "") << row;
    EXPECT_EQ(Row(11, 33, 45), "[ Chat Mode ]");
    EXPECT_EQ(RStrip(Row(12)), "C7");
    EXPECT_EQ(RStrip(Row(15)), "C10");
    EXPECT_EQ(console::CellAttr(1, 15), 0x0B);
    EXPECT_EQ(RStrip(Row(16)), "y");
    for (int row = 17; row <= 23; ++row) EXPECT_EQ(RStrip(Row(row)), "") << row;
    console::PushKeys("\x1b");
  });
  session::SysopChat();
  ASSERT_TRUE(script_.Done());
}

TEST_F(SysopChatTest, ChatWordWrapCases) {
  struct Case {
    const char* name;
    std::string line;
    char c;
    std::string carry;
    std::string sent;
  };
  const std::string x78(78, 'x');
  // The first argument is the full row of 79 characters and the second the one that no longer
  // fits; the result is what starts the next row. Erasing includes the blank itself: with the only
  // blank in column 1, all 79 cells go. Without a blank nothing is erased and a line end is sent
  // instead, and a typed blank is simply swallowed.
  const Case cases[] = {
      {"last blank at 70", std::string(69, 'a') + " bcdefghij", 'k', "bcdefghijk",
       Rep(kRubOut, 10)},
      {"last blank at 79", x78 + " ", 'k', "k", kRubOut},
      {"only blank at 1", " " + x78, 'k', x78 + "k", Rep(kRubOut, 79)},
      {"no blank", std::string(79, 'x'), 'k', "k", kGrey + "\r\n" + kWhite},
      {"a blank typed", std::string(69, 'a') + " bcdefghij", ' ', "", ""},
  };
  MakeRemote();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The white set here is the colour that has to come back after the grey line end in the case
    // without a blank. Column 80 is where the cursor stands after 79 characters, which the triples
    // rely on.
    comm::DoorSetColor(15, 0);
    comm::DoorGotoXY(80, 3);
    bus_.transmitted.clear();
    EXPECT_EQ(session::ChatWordWrap(c.line, static_cast<std::uint8_t>(c.c)), c.carry);
    EXPECT_EQ(Sent(), c.sent);
  }
}

TEST_F(SysopChatTest, ChatScrollHalfKeepsTheLastFourRowsOfThatHalfOnly) {
  MakeRemote();
  struct Case {
    ChatSide side;
    int firstRow;
    std::string colour;
    std::uint8_t attr;
  };
  for (const Case& c :
       {Case{ChatSide::kSysop, 1, kWhite, 0x0F}, Case{ChatSide::kCaller, 12, kLightCyan, 0x0B}}) {
    SCOPED_TRACE(c.firstRow);
    FillScreen();
    std::string old = Screen();
    console::textAttr = 0x07;
    bus_.transmitted.clear();
    session::ChatScrollHalf(c.side);

    std::string kept;
    // Screen() gives 160 bytes a row, a character and its attribute for each column. The rows kept
    // are the seventh to tenth of the half: 7 to 10 for the sysop, 18 to 21 for the caller.
    for (int row = c.firstRow + 6; row <= c.firstRow + 9; ++row)
      kept += old.substr((row - 1) * 160, 160);
    std::string keptChars;
    for (std::size_t i = 0; i < kept.size(); i += 2) keptChars.push_back(kept[i]);
    std::string home = "\x1b[" + std::to_string(c.firstRow) + ";1H";
    // All ten rows of the half are erased one after another, then the kept 320 characters follow
    // without line ends, since each full row of 80 runs on into the next.
    std::string blanks = Rep("\x1b[K" + kGrey + "\r\n" + kGrey, 10);
    EXPECT_EQ(Sent(), home + blanks + home + c.colour + keptChars);

    for (int row = 1; row <= 25; ++row) {
      SCOPED_TRACE(row);
      if (row >= c.firstRow && row < c.firstRow + 4) {
        EXPECT_EQ(Row(row), keptChars.substr((row - c.firstRow) * 80, 80));
        EXPECT_EQ(console::CellAttr(80, row), c.attr);
      } else if (row >= c.firstRow + 4 && row < c.firstRow + 10) {
        EXPECT_EQ(Row(row), std::string(80, ' '));
      } else {
        // Compared with attributes, so the divider, the other half and the rows below must be
        // untouched. For the sysop's half these are rows 11 to 25; for the caller's, rows 1 to 11
        // and 22 to 25.
        EXPECT_EQ(Screen().substr((row - 1) * 160, 160), old.substr((row - 1) * 160, 160));
      }
    }
  }
}

TEST_F(SysopChatTest, TheChatKeyRunsTheChatAndReturnsZero) {
  PrepareScreen();
  console::PushExtendedKey(console::kScanF10);
  // The chat runs inside HandleLocalKey and reads from the same keyboard queue: it takes "hi" and
  // the Esc and must leave the z.
  console::PushKeys("hi\x1bz");
  EXPECT_EQ(session::HandleLocalKey(), 0);
  EXPECT_FALSE(door::Current().chat.active);
  ExpectScreenBack(true);
  EXPECT_EQ(session::HandleLocalKey(), 'z');  // the key after the sysop's Esc
}

// A session run as local with ANSI off (a drop file's rate on a port that does
// not exist): the query answers yes at once, so the chat is split, and ANSI
// is off again afterwards.
TEST_F(SysopChatTest, ALocalSessionWithoutAnsiGetsTheSplitScreenForTheChatOnly) {
  door::Current().session.ansiEnabled = false;
  PrepareScreen();
  script_.Add([] {
    EXPECT_TRUE(door::Current().session.ansiEnabled);
    EXPECT_EQ(Row(11, 33, 45), "[ Chat Mode ]");
    EXPECT_EQ(Row(1, 1, 2), "ok");
    console::PushKeys("\x1b");
  });
  console::PushKeys("ok");
  session::SysopChat();
  ASSERT_TRUE(script_.Done());
  EXPECT_FALSE(door::Current().session.ansiEnabled);
  ExpectScreenBack(true);
  EXPECT_EQ(console::WhereX(), 10);
  EXPECT_EQ(console::WhereY(), 5);
}

TEST_F(SysopChatTest, F10DuringTheChatStartsNoSecondChat) {
  PrepareScreen();
  script_.Add([] {
    EXPECT_EQ(Row(1, 1, 2), "ab");
    console::PushKeys("\x1b");
  });
  console::PushKeys("a");
  // Pressed between two letters, so a second chat would show: "ab" would not stand together in row
  // 1, and a single Esc would not end both.
  console::PushExtendedKey(console::kScanF10);
  console::PushKeys("b");
  session::SysopChat();
  ASSERT_TRUE(script_.Done());
  ExpectScreenBack(true);
}

TEST_F(SysopChatTest, DropToDosDuringTheChatComesBackToTheChatScreen) {
  MakeRemote();
  // Without these two variables the drop finds no shell through them, so the test does not depend
  // on the machine it runs on.
  testing_support::ScopedEnv comspec("COMSPEC", nullptr);
  testing_support::ScopedEnv shell("SHELL", nullptr);
  std::string chatScreen;
  script_.Add([&] {
    chatScreen = Screen();
    bus_.transmitted.clear();
    console::PushExtendedKey(console::kScanAltD);
    console::PushKeys("b");
  });
  script_.Add([&] {
    EXPECT_EQ(Row(1, 1, 3), "ab ");
    EXPECT_EQ(console::CellAttr(2, 1), 0x0F);
    // Rows 2 to 22 only: row 1 has gained the b typed after the drop.
    EXPECT_EQ(Screen().substr(160, 21 * 160), chatScreen.substr(160, 21 * 160));
    EXPECT_NE(Sent().find("Your sysop has dropped to DOS....."), std::string::npos);
    EXPECT_NE(Sent().find("\x1b[0;1;33;40m\xCD\xCD"), std::string::npos);  // the divider repainted
    console::PushKeys("\x1b");
  });
  console::PushKeys("a");
  session::SysopChat();
  ASSERT_TRUE(script_.Done());
}

// Line mode: a remote caller without ANSI whose terminal does not answer.
class LineChatTest : public SysopChatTest {
 protected:
  // The base set-up comes first, since the rest works on its bus and clock. ANSI is switched off
  // after MakeRemote so that the session ends up without it.
  void SetUp() override {
    SysopChatTest::SetUp();
    MakeRemote();
    door::Current().session.ansiEnabled = false;
    // The ANSI query's wait polls the modem status; on the machine a repeated
    // status read blocks until the next tick, so here each read moves the
    // clock on to it.
    bus_.onIn = [this](std::uint16_t port) {
      // Offset 6 from the port's base is the UART's modem status register; reads of other
      // registers leave the clock alone.
      if (port == bus_.base() + 6) clock_->Advance(host::NextTickNanos() - host::NowNanos());
    };
  }
  std::function<bool()> Entered() {
    return [this] { return SentHas("Chat mode entered..........\r\n\r\n"); };
  }
};

TEST_F(LineChatTest, BothSidesWriteIntoOneRunningTextFramedByTheTwoTexts) {
  PrepareScreen();
  console::textAttr = 0x07;
  script_.Add(Entered(), [this] { bus_.Receive("ab\x1b\r"); });
  script_.Add([] { console::PushKeys("c d\b\r"); });
  script_.Add([&] {
    // The running text on the local screen, over what it showed before.
    int y = console::WhereY();
    // Each Enter in this mode sends two line ends, so every entry takes two rows. Counting up from
    // the cursor, the sysop's line is at y - 2, the caller's at y - 4 and the opening text at y -
    // 6.
    EXPECT_EQ(Row(y - 6, 1, 27), "Chat mode entered..........");
    EXPECT_EQ(Row(y - 4, 1, 3), "ab\x1b");
    EXPECT_EQ(Row(y - 2, 1, 3), "c  ");  // the local screen shows the backspace as an erase
    console::PushKeys("\x1b");
  });
  session::SysopChat();
  ASSERT_TRUE(script_.Done());

  // The query goes first because the session has ANSI off. The backspace is sent to the caller as
  // it is, without the erasing triple used in the split screen.
  std::string expected = std::string(session::kAnsiQuery) +
                         "\r\nChat mode entered..........\r\n\r\n" + "ab\x1b\r\n\r\n" +
                         "c d\b\r\n\r\n" + "\r\nChat mode ended..........\r\n" + "\x0c";
  ASSERT_GE(Sent().size(), expected.size());
  EXPECT_EQ(Sent().substr(0, expected.size()), expected);
  std::string repaint = Sent().substr(expected.size());
  // 22 full rows of 80 and 78 columns of row 23 make 1838 characters, then the blank and
  // backspace. The exact size also proves that no colour codes are sent to this terminal.
  EXPECT_EQ(repaint.size(), 1838u + 2);
  EXPECT_EQ(repaint.substr(repaint.size() - 2), " \b");  // and no cursor move
  ExpectScreenBack(false);
  EXPECT_EQ(console::WhereX(), 79);
  EXPECT_EQ(console::WhereY(), 23);
  EXPECT_FALSE(door::Current().session.ansiEnabled);
}

TEST_F(LineChatTest, CarrierLossEndsTheDoorAtOnceWithoutAMessage) {
  // Static, so that the lambda can set it without a capture; it keeps its value between runs and
  // is therefore cleared first.
  static bool shutdownRan;
  shutdownRan = false;
  host::SetExitProcedure([] { shutdownRan = true; });
  script_.Add(Entered(), [this] { bus_.msr = 0x30; });  // DCD gone
  int code = -1;
  try {
    session::SysopChat();
  } catch (const host::HaltRequest& halt) {
    code = halt.exitCode;
  }
  EXPECT_EQ(code, 0);
  EXPECT_TRUE(shutdownRan);
  EXPECT_TRUE(Sent().ends_with("Chat mode entered..........\r\n\r\n"));
}

TEST_F(LineChatTest, StatusAreaIsRedrawnAfterEachMinuteOfTheChat) {
  // Taken before SysopChat is called, so the time spent on the unanswered ANSI query counts
  // towards the 60 and 62 seconds.
  std::int32_t start = session::ClockSeconds();
  auto elapsed = [&] { return session::ElapsedSeconds(start); };
  script_.Add(Entered(), [] { EXPECT_EQ(RStrip(Row(24)), ""); });
  script_.Add([&] { return elapsed() >= 60; }, [] { EXPECT_EQ(RStrip(Row(24)), ""); });
  script_.Add([&] { return elapsed() >= 62; },
              [&] {
                EXPECT_NE(Row(24).find("Time On"), std::string::npos)
                    << Row(24) << "|" << Row(25) << "|" << elapsed();
                console::PushKeys("\x1b");
              });
  session::SysopChat();
  ASSERT_TRUE(script_.Done());
}

TEST_F(LineChatTest, LineChatCharMovesTheUnfinishedWordToANewLine) {
  struct Case {
    const char* name;
    std::string row;  // columns 1 to 79 of the cursor's row
    int cursorColumn;
    std::string sent;
    std::string nextRow;
  };
  const std::string b19(19, 'b');
  // Here the blank stays: 19 triples erase only the word in columns 61 to 79, and the word goes
  // out again after the line end with the c added. A blank in column 1 is no place to break, as
  // moving the word would leave an empty row.
  const Case cases[] = {
      {"blank in column 60", std::string(59, 'a') + " " + b19, 80,
       Rep(kRubOut, 19) + " \r\n" + b19 + "c", b19 + "c"},
      {"no blank runs on into column 80", std::string(79, 'a'), 80, "c", ""},
      {"a blank in column 1 does not count", " " + std::string(78, 'a'), 80, "c", ""},
      {"cursor before column 80", std::string(40, 'a'), 41, "c", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    console::ClrScr();
    console::GotoXY(1, 5);
    // LineChatChar is given only the new character, so the row is put on the console first for it
    // to find the unfinished word there.
    console::ConsoleWrite(c.row);
    console::GotoXY(c.cursorColumn, 5);
    bus_.transmitted.clear();
    session::LineChatChar('c');
    EXPECT_EQ(Sent(), c.sent);
    EXPECT_EQ(RStrip(Row(6)), c.nextRow);
    if (!c.nextRow.empty()) {
      EXPECT_EQ(RStrip(Row(5)), std::string(59, 'a'));
    }
  }
}

TEST_F(LineChatTest, AnAnswerToTheAnsiQueryGivesTheSplitScreenForTheChatOnly) {
  PrepareScreen();
  // The terminal answers while the door polls for the answer.
  auto tick = bus_.onIn;
  // The handler is a lambda that cannot change its own copies, so the flag is shared through a
  // pointer. It makes the terminal answer once; later reads only move the clock.
  auto answered = std::make_shared<bool>(false);
  bus_.onIn = [this, tick, answered](std::uint16_t port) {
    tick(port);
    if (!*answered && SentHas(session::kAnsiQuery)) {
      *answered = true;
      bus_.Receive("\x1b[12;40R");
    }
  };
  script_.Add([this] { return SentHas(" Chat Mode "); },
              [] {
                EXPECT_TRUE(door::Current().session.ansiEnabled);
                EXPECT_EQ(Row(11, 33, 45), "[ Chat Mode ]");
                console::PushKeys("\x1b");
              });
  session::SysopChat();
  ASSERT_TRUE(script_.Done());
  EXPECT_FALSE(door::Current().session.ansiEnabled);
  EXPECT_TRUE(Sent().ends_with(" \b\x1b[5;10H"));  // the cursor goes back on this terminal
}

}  // namespace
