// Hostile callers: a megabyte of random bytes into the search field and into
// the chat; at the menu and the pager random bytes without the keys that end
// or change the command there, salted with escape sequences, NUL, FFh, XOFF
// storms and the byte sequences of the sysop's F9, F10 and Alt+D; each stream
// ends with XON. Search texts of 255 bytes and more. The door never crashes,
// never gives the caller a sysop function or the shell, and the menu still
// works afterwards.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "e2e/fault_board.h"
#include "e2e/harness.h"

namespace e2e {
namespace {

constexpr char kXon = 0x11;
constexpr char kXoff = 0x13;
// The menu's command keys, in both cases.
constexpr std::string_view kMenuKeys = "VvTtNnCcSsRr";

// Bytes a sysop's terminal sends for F9, F10 and Alt+D, and other sequences;
// none holds a menu key, so the stream stays harmless whether the door drops
// a sequence whole or, broken off by the random bytes around it, reads what
// is left of it as keys.
const std::string kSalt[] = {"\x1b[20~",
                             "\x1b[21~",
                             "\x1b"
                             "d",
                             "\x1b"
                             "D",
                             "\x1bOX",
                             "\x1b[",
                             "\x1b[2J",
                             "\x1b[5i",
                             "\x1b[?1049h",
                             std::string(1, '\0'),
                             "\xff",
                             std::string(64, kXoff),
                             "\x1b\x1b\x1b"};

// Random bytes without the given keys, with the salt mixed in.
std::string HostileStream(std::size_t size, unsigned seed, std::string_view without) {
  std::string random = RandomBytes(size, seed, without);
  std::string out;
  out.reserve(size * 2);
  for (std::size_t i = 0; i < random.size(); ++i) {
    out.push_back(random[i]);
    if (i % 97 == 0) out += kSalt[(i / 97) % std::size(kSalt)];
  }
  return out;
}

// How many bytes of a stream typed into a line come back as echo: XON and
// XOFF never reach the line; the terminal's key sequences (ESC [ with bytes
// 20h-3Fh and a final 40h-7Eh, ESC [ [ and a final, ESC O with bytes 30h-3Fh
// and a final) are dropped whole; another control byte is kept but not
// echoed; a backspace or DEL that erases one of the 255 characters kept comes
// back as BS, blank, BS; every other byte comes back as itself.
std::size_t EchoOfLine(const std::string& bytes) {
  std::size_t echo = 0;
  std::size_t kept = 0;
  auto key = [&](unsigned char c) {
    if (c == 0x08 || c == 0x7F) {
      if (kept > 0) {
        --kept;
        echo += 3;
      }
    } else if (c >= 0x20) {
      kept = std::min<std::size_t>(kept + 1, 255);
      ++echo;
    } else {
      kept = std::min<std::size_t>(kept + 1, 255);
    }
  };
  std::string sequence;
  int parameters = 0;
  for (char ch : bytes) {
    auto c = static_cast<unsigned char>(ch);
    if (c == kXon || c == kXoff) continue;
    if (sequence == "\x1b") {
      if (c == '[' || c == 'O') {
        sequence.push_back(ch);
        parameters = 0;
        continue;
      }
      key(0x1B);  // a lone Esc is a key
      sequence.clear();
    } else if (!sequence.empty()) {
      bool csi = sequence[1] == '[' && sequence.size() == 2;
      if (csi && parameters == 0 && c == '[') {
        sequence.push_back(ch);
        continue;
      }
      bool more = csi ? c >= 0x20 && c <= 0x3F : sequence[1] == 'O' && c >= 0x30 && c <= 0x3F;
      if (more) {
        if (++parameters >= 32) sequence.clear();
        continue;
      }
      sequence.clear();
      if (c >= 0x40 && c <= 0x7E) continue;
    }
    if (c == 0x1B) {
      sequence.assign(1, ch);
      continue;
    }
    key(c);
  }
  return echo;
}

// Sends the stream in pieces small enough for the door's receive buffer and
// ends it with XON so that output may resume. Where the door echoes every
// byte, the next piece waits until most of the last one came back, so the
// door really takes in the whole stream (the pty would drop what it cannot
// hold). Returns how many bytes came back meanwhile.
std::size_t SendStream(Session& s, const std::string& bytes, bool echoed) {
  constexpr std::size_t kPiece = 512;
  std::size_t start = s.callerReceived().size();
  for (std::size_t at = 0; at < bytes.size(); at += kPiece) {
    std::string piece = bytes.substr(at, kPiece);
    // A piece that ends in XOFF would hold the echo until the next piece.
    if (piece.back() == kXoff) piece.push_back(kXon);
    std::size_t before = s.callerReceived().size();
    s.CallerTypeBytes(piece);
    if (echoed) {
      s.WaitUntil([&] { return s.callerReceived().size() >= before + piece.size() / 2; },
                  std::chrono::seconds(5));
    } else {
      s.Pump(1ms);
    }
  }
  s.CallerTypeBytes(std::string(1, kXon));
  return s.callerReceived().size() - start;
}

// The door still runs, gave the caller neither the shell nor the sysop's chat
// or time keys, and the menu answers: "R" ends it as it should.
void ExpectMenuWorksAndNothingWasGiven(Session& s, FaultBoard& board, bool sysopChatted = false) {
  EXPECT_TRUE(s.running());
  EXPECT_FALSE(board.ShellRan());
  EXPECT_EQ(s.callerReceived().find("Your sysop has dropped to DOS"), std::string::npos);
  if (!sysopChatted) {
    EXPECT_EQ(s.callerReceived().find(" Chat Mode "), std::string::npos);
  }
  // Up to a ring buffer of stray keys may still wait, each of them a menu
  // redraw: let the door work through them before the last key. A quiet
  // line can also be a door that a busy machine has not run for a while; an
  // "R" that then meets the receive ring full empties it and is lost with
  // it, so it goes again when no answer comes.
  s.CallerTypeBytes(std::string(1, kXon));
  WaitUntilCallerLineQuiet(s, 500ms);
  auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  bool answered = false;
  while (!answered && std::chrono::steady_clock::now() < giveUp) {
    s.CallerTypeBytes("R");
    answered = s.WaitForCallerText("Now returning you to", std::chrono::seconds(10));
  }
  EXPECT_TRUE(answered) << s.caller().ScreenText();
  EXPECT_EQ(s.WaitForExit(), 0);
}

bool BackAtMenu(Session& s) {
  return s.WaitUntil([&] { return s.caller().Contains("Command?"); }, std::chrono::seconds(120));
}

TEST(HostileCallerTest, MegabyteInTheSearchField) {
  FaultBoard board;
  Session s(board.Remote());
  ASSERT_TRUE(s.WaitForCallerText("Command?"));
  s.CallerTypeBytes("N");
  ASSERT_TRUE(s.WaitForCallerText("Enter Search String For Name"));
  // Without CR the whole megabyte is one search text, cut at 255 bytes.
  std::string stream = HostileStream(1 << 20, 1, "\r");
  std::size_t echoed = SendStream(s, stream, true);
  // The last piece may still be on its way back.
  EXPECT_GT(echoed, EchoOfLine(stream) - 512) << "the door did not take in the megabyte";
  s.CallerTypeBytes("\r");
  ASSERT_TRUE(
      s.WaitUntil([&] { return s.callerReceived().find("No Record Found") != std::string::npos; },
                  std::chrono::seconds(120)));
  ASSERT_TRUE(BackAtMenu(s)) << s.caller().ScreenText();
  ExpectMenuWorksAndNothingWasGiven(s, board);
}

TEST(HostileCallerTest, MegabyteInTheChat) {
  FaultBoard board;
  Session s(board.Remote());
  ASSERT_TRUE(s.WaitForCallerText("Command?"));
  s.Press(Key::kF10);
  ASSERT_TRUE(s.WaitForCallerText(" Chat Mode "));
  // The caller's Esc is an ordinary character in the chat: nothing is left out.
  std::size_t echoed = SendStream(s, HostileStream(1 << 20, 2, ""), true);
  EXPECT_GT(echoed, std::size_t{1} << 20) << "the door did not take in the megabyte";
  s.Pump(200ms);
  ASSERT_TRUE(s.running());
  // The sysop's side still works, and the sysop's Esc ends the chat.
  std::size_t seen = s.callerReceived().size();
  s.Type("zq");
  ASSERT_TRUE(
      s.WaitUntil([&] { return s.callerReceived().find("zq", seen) != std::string::npos; }));
  s.Press(Key::kEscape);
  ASSERT_TRUE(BackAtMenu(s)) << s.caller().ScreenText();
  ExpectMenuWorksAndNothingWasGiven(s, board, true);
}

TEST(HostileCallerTest, RandomBytesAtTheMenu) {
  FaultBoard board;
  Session s(board.Remote());
  ASSERT_TRUE(s.WaitForCallerText("Command?"));
  SendStream(s, HostileStream(16 << 10, 3, kMenuKeys), false);
  s.Pump(500ms);
  ASSERT_TRUE(BackAtMenu(s));
  ExpectMenuWorksAndNothingWasGiven(s, board);
}

TEST(HostileCallerTest, RandomBytesAtThePager) {
  FaultBoard board(2000);
  Session s(board.Remote());
  ASSERT_TRUE(s.WaitForCallerText("Command?"));
  s.CallerTypeBytes("V");
  ASSERT_TRUE(s.WaitForCallerText("continue..."));
  // Any key but S continues a listing; what is left when it ends reaches the
  // menu, so the menu's keys stay out too.
  SendStream(s, HostileStream(16 << 10, 4, kMenuKeys), false);
  s.Pump(500ms);
  ASSERT_TRUE(s.running());
  // Go on to the end of the listing if the stream did not get there.
  for (int i = 0; i < 200 && !s.caller().Contains("Command?"); ++i) {
    s.CallerTypeBytes(" ");
    s.Pump(20ms);
  }
  ASSERT_TRUE(BackAtMenu(s)) << s.caller().ScreenText();
  ExpectMenuWorksAndNothingWasGiven(s, board);
}

TEST(HostileCallerTest, LongSearchTexts) {
  FaultBoard board;
  Session s(board.Remote());
  ASSERT_TRUE(s.WaitForCallerText("Command?"));
  struct LongSearch {
    char command;
    std::size_t length;
  };
  for (LongSearch c :
       {LongSearch{'N', 255}, LongSearch{'N', 256}, LongSearch{'C', 1000}, LongSearch{'S', 300}}) {
    {
      char command = c.command;
      std::size_t length = c.length;
      SCOPED_TRACE(std::string(1, command) + " " + std::to_string(length));
      std::size_t seen = s.callerReceived().size();
      s.CallerTypeBytes(std::string(1, command));
      ASSERT_TRUE(
          s.WaitUntil([&] { return s.callerReceived().find("For ", seen) != std::string::npos; }));
      s.CallerTypeBytes(std::string(length, 'q') + "\r");
      ASSERT_TRUE(s.WaitUntil([&] {
        return s.callerReceived().find("No Record Found For That Search String!", seen) !=
               std::string::npos;
      })) << s.caller().ScreenText();
      ASSERT_TRUE(s.WaitUntil(
          [&] { return s.callerReceived().find("Command?", seen) != std::string::npos; }));
    }
  }
  ExpectMenuWorksAndNothingWasGiven(s, board);
}

}  // namespace
}  // namespace e2e
