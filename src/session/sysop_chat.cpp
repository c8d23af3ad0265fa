#include "session/sysop_chat.h"

#include <algorithm>
#include <string>
#include <string_view>

#include "attach/attach_server.h"
#include "comm/door_output.h"
#include "comm/uart_driver.h"
#include "console/console.h"
#include "door/door.h"
#include "host/clock.h"
#include "host/halt.h"
#include "host/host_wait.h"
#include "session/caller_keys.h"
#include "session/input.h"
#include "session/session_clock.h"
#include "session/status_line.h"
#include "session/sysop_keys.h"
#include "session/terminal_detect.h"
#include "text/control_bytes.h"

namespace session {

namespace {

constexpr std::uint8_t kBlank = 32;
constexpr int kLineColumns = 79;  // a line of the chat holds at most 79 characters
constexpr int kHalfRows = 10;
constexpr int kKeptRows = 4;  // rows of a half that stay in view when it scrolls
constexpr std::string_view kRubOut = "\b \b";

// One side's typing position in absolute screen terms. column is where the next character goes, so
// 80 means 79 are typed and the line is full.
struct ChatHalf {
  ChatSide side;
  std::int16_t colour;
  int firstRow;
  int column = 1;
  int row = 1;

  int LastRow() const { return firstRow + kHalfRows - 1; }
  int KeptFrom() const { return LastRow() - kKeptRows + 1; }
  int ResumeRow() const { return firstRow + kKeptRows; }
};

// The sysop has rows 1 to 10, the caller 12 to 21, and row 11 is the divider. When the caller's
// half scrolls, rows 18 to 21 move to 12 to 15 and typing resumes on row 16.
constexpr ChatHalf kSysopHalf{ChatSide::kSysop, 15, 1};
constexpr ChatHalf kCallerHalf{ChatSide::kCaller, 11, 12};

const ChatHalf& HalfOf(ChatSide side) {
  return side == ChatSide::kSysop ? kSysopHalf : kCallerHalf;
}

// Neither side has a key: sleep until one has (or the line or a signal
// wakes the door), no longer than a caller's Esc on its own takes to become a
// key, and no later than moment, when the chat has something to do of its own.
void WaitForEitherSide(std::int64_t moment = host::kNoDeadline) {
  SleepUntilMoment(std::min(moment, CallerKeyDeadline()));
}

void WriteChar(std::uint8_t c) {
  char byte = static_cast<char>(c);
  comm::DoorWrite(std::string_view(&byte, 1));
}

// Writes bytes through DoorWrite in texts of at most 255 bytes.
void WriteAll(std::string_view bytes) {
  while (!bytes.empty()) {
    std::string_view piece = bytes.substr(0, text::Text::kMaxLength);
    comm::DoorWrite(piece);
    bytes.remove_prefix(piece.size());
  }
}

// What the chat remembers of the screen it took over.
struct ChatStart {
  int column;
  int row;
  std::int16_t foreground;
  std::int16_t background;
};

class SplitChat {
 public:
  SplitChat() : sysop_(kSysopHalf), caller_(kCallerHalf) {
    // The default row 1 lies in the sysop's half, so each side starts from its own first row.
    sysop_.row = sysop_.firstRow;
    caller_.row = caller_.firstRow;
  }

  void DrawScreen() {
    WriteChar(text::kFf);
    // A terminal that takes the form feed as a line feed would draw the split
    // screen over the old one; the split screen always has ANSI.
    comm::DoorWrite(comm::kAnsiClear);
    comm::DoorGotoXY(1, 11);
    comm::DoorSetColor(14, 0);
    comm::DoorWrite(std::string(80, '\xCD'));
    comm::DoorGotoXY(33, 11);
    comm::DoorWrite("[");
    comm::DoorSetColor(10, 0);
    comm::DoorWrite(" Chat Mode ");
    comm::DoorSetColor(14, 0);
    comm::DoorWrite("]");
    comm::DoorGotoXY(1, 1);
    comm::DoorSetColor(15, 0);
  }

  void Run() {
    for (;;) {
      PoliceCarrier();
      if (console::KeyPressed()) {
        std::uint8_t c = DoorReadKey();
        if (c != 0 && c != text::kFf && Take(sysop_, c)) return;
      } else if (door::IsRemote() && CallerKeyReady()) {
        std::uint8_t c = DoorReadKey();
        if (c != text::kFf) Take(caller_, c);
      } else {
        WaitForEitherSide();
      }
    }
  }

 private:
  // One character of one side; true when it ends the chat.
  bool Take(ChatHalf& half, std::uint8_t c) {
    if (writer_ != half.side) {
      writer_ = half.side;
      comm::DoorSetColor(half.colour, 0);
      GotoHalf(half);
    }
    if (half.side == ChatSide::kSysop && c == text::kEsc) return true;
    if (c == text::kCr || (c == kBlank && half.column == kLineColumns)) {
      NextLine(half);
    } else if (c == text::kBs) {
      if (half.column != 1) {
        comm::DoorWrite(kRubOut);
        --half.column;
      }
    } else if (half.column <= kLineColumns) {
      WriteChar(c);
      ++half.column;
    } else {
      SaveScreen(1, half.row, 80, half.row, door::Current().chat.rowCopy.data());
      text::Text line;
      for (int i = 0; i < kLineColumns; ++i)
        line.push_back(door::Current().chat.rowCopy[static_cast<std::size_t>(i) * 2]);
      text::Text carry = ChatWordWrap(line, c);
      NextLine(half);
      comm::DoorWrite(carry);
      half.column = static_cast<int>(carry.size()) + 1;
    }
    return false;
  }

  static void GotoHalf(const ChatHalf& half) {
    comm::DoorGotoXY(static_cast<std::int16_t>(half.column), static_cast<std::int16_t>(half.row));
  }

  static void NextLine(ChatHalf& half) {
    ++half.row;
    half.column = 1;
    if (half.row > half.LastRow()) {
      ChatScrollHalf(half.side);
      half.row = half.ResumeRow();
    }
    GotoHalf(half);
  }

  ChatHalf sysop_;
  ChatHalf caller_;
  ChatSide writer_ = ChatSide::kNone;
};

// A character of either side in the running text, Esc and function keys aside.
void LineChatText(std::uint8_t c) {
  if (c == text::kCr) {
    comm::DoorWriteLn("");
    comm::DoorWriteLn("");
  } else if (c == kBlank || c == text::kBs) {
    WriteChar(c);
  } else {
    LineChatChar(c);
  }
}

// reference: the clock when the chat began; the status area is redrawn after
// each inactivity period from it, and nothing ends the chat but the sysop.
void RunLineChat(std::int32_t reference) {
  WaitPolicy wait{reference, 0, false};
  comm::DoorWriteLn("");
  comm::DoorWriteLn("Chat mode entered..........");
  comm::DoorWriteLn("");
  for (;;) {
    if (door::IsRemote() && !comm::PortCarrier()) EndSession(kHungUp);
    PoliceWait(wait);
    bool took = false;
    if (console::KeyPressed()) {
      took = true;
      std::uint8_t c = HandleLocalKey();
      if (c == text::kEsc) break;
      if (c != 0) LineChatText(c);
    }
    if (door::IsRemote() && CallerKeyReady()) {
      took = true;
      std::uint8_t c = 0;
      if (ReadCallerKey(c)) LineChatText(c);
    }
    // The status area is redrawn when an inactivity period ends.
    if (!took) WaitForEitherSide(NextTimingMoment(wait));
  }
  door::Current().chat.active = false;
  comm::DoorWriteLn("");
  comm::DoorWriteLn("Chat mode ended..........");
  console::Delay(1000);
}

void EndChat(const ChatStart& start) {
  comm::DoorSetColor(start.foreground, start.background);
  comm::DoorClearScreen();
  RepaintScreen(door::Current().chat.screenCopy);
  comm::DoorSetColor(start.foreground, start.background);
  comm::DoorWrite(" \b");
  comm::DoorGotoXY(static_cast<std::int16_t>(start.column), static_cast<std::int16_t>(start.row));
}

// ANSI switched on for a split chat with a terminal that answered the query,
// and back to what the drop file said when the chat is over.
class ChatAnsi {
 public:
  ChatAnsi() : saved_(door::Current().session.ansiEnabled) {}
  ~ChatAnsi() { door::Current().session.ansiEnabled = saved_; }
  ChatAnsi(const ChatAnsi&) = delete;
  ChatAnsi& operator=(const ChatAnsi&) = delete;
  void SwitchOn() { door::Current().session.ansiEnabled = true; }

 private:
  bool saved_;
};

}  // namespace

void SysopChat() {
  door::Current().chat.active = true;
  std::string before = attach::AttachActivity();
  attach::AttachNoteActivity("chat");
  std::int32_t reference = ClockSeconds();
  ChatStart start{console::WhereX(), console::WhereY(), comm::DoorGetForeground(),
                  comm::DoorGetBackground()};
  SaveScreen(1, 1, console::kScreenColumns, console::kScreenRows,
             door::Current().chat.screenCopy.data());

  ChatAnsi ansi;
  bool split = door::Current().session.ansiEnabled;
  if (!split && DetectAnsi()) {
    ansi.SwitchOn();
    split = true;
  }
  if (split) {
    SplitChat chat;
    chat.DrawScreen();
    chat.Run();
    door::Current().chat.active = false;
  } else {
    RunLineChat(reference);
  }
  EndChat(start);
  attach::AttachNoteActivity(before);
}

// Expects the cursor just after a full line of 79 characters. Returns what the next line must
// start with, not yet written: the last word plus c, c alone when the line has no blank, nothing
// when c is a blank.
text::Text ChatWordWrap(std::string_view line, std::uint8_t c) {
  text::Text carry;
  if (c == kBlank) return carry;
  std::size_t blank = line.substr(0, kLineColumns).rfind(' ');
  if (blank == std::string_view::npos) {
    comm::DoorWriteLn("");
    carry.push_back(c);
    return carry;
  }
  int position = static_cast<int>(blank) + 1;
  text::Text rubOut;
  // A blank in column 70 takes 10 rub-outs, columns 79 back to 70 with the blank included; the 9
  // characters after it are carried with c.
  for (int i = 0; i < 80 - position; ++i) rubOut += kRubOut;
  WriteAll(rubOut);
  carry = text::Text(line.substr(blank + 1, kLineColumns - blank - 1));
  carry.push_back(c);
  return carry;
}

void ChatScrollHalf(ChatSide side) {
  const ChatHalf& half = HalfOf(side);
  SaveScreen(1, half.KeptFrom(), 80, half.LastRow(), door::Current().chat.rowCopy.data());
  comm::DoorGotoXY(1, static_cast<std::int16_t>(half.firstRow));
  for (int i = 0; i < kHalfRows; ++i) comm::DoorWriteLn("\x1b[K");
  comm::DoorGotoXY(1, static_cast<std::int16_t>(half.firstRow));
  comm::DoorSetColor(half.colour, 0);
  std::string characters;
  for (int i = 0; i < kKeptRows * 80; ++i)
    characters.push_back(
        static_cast<char>(door::Current().chat.rowCopy[static_cast<std::size_t>(i) * 2]));
  WriteAll(characters);
}

void LineChatChar(std::uint8_t c) {
  if (console::WhereX() != 80) {
    WriteChar(c);
    return;
  }
  int row = console::WindowTop() + console::WhereY() - 1;
  std::array<std::uint8_t, 158> work{};
  SaveScreen(1, row, kLineColumns, row, work.data());
  int blankColumn = 0;
  for (int column = kLineColumns; column >= 2; --column) {
    if (work[static_cast<std::size_t>(column - 1) * 2] == kBlank) {
      blankColumn = column;
      break;
    }
  }
  if (blankColumn == 0) {
    WriteChar(c);
    return;
  }
  text::Text rubOut;
  for (int i = 0; i < kLineColumns - blankColumn; ++i) rubOut += kRubOut;
  WriteAll(rubOut);
  comm::DoorWriteLn(" ");
  std::string word;
  for (int column = blankColumn + 1; column <= kLineColumns; ++column) {
    word.push_back(static_cast<char>(work[static_cast<std::size_t>(column - 1) * 2]));
  }
  WriteAll(word);
  WriteChar(c);
}

}  // namespace session
