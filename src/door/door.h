// The door's state, all of it: one Door with a named record per concern (the
// session record, start-up's, the port, the local ANSI interpreter's, input
// and limits, the status area, the chat, the screen copies, the caller's
// terminal, the viewer's lists, the user base in use), built once by main and
// afresh for every test. Code reaches the one in use through Current(); the
// records' rules live with the modules that read and write them, each named
// beside its record. The user base's record is userfile's own (userfile
// includes nothing of the door), held here.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "door/door_session.h"
#include "pc/machine.h"
#include "text/text.h"
#include "text/utf8.h"
#include "userfile/user_base.h"

namespace door {

// Door start-up's own: the command line's positional arguments (views into
// argv, which lives as long as the program) and whether start-up got through
// to the caller's session, so that the shutdown reports its end.
struct StartUpState {
  std::vector<std::string_view> arguments;
  bool sessionBegan = false;
};

// The port, comm's state: the serial driver's (comm/uart_driver.h), the
// multitasker found at start-up (comm/multitasker.h) and whether an ANSI
// caller has had its first clear (comm/door_output.h).
struct PortState {
  std::uint16_t portBase = 0;
  std::uint8_t irqVector = 0;
  std::uint8_t irqMask = 0;
  std::uint16_t picBase = 0;
  bool secondPic = false;
  bool portIsOpen = false;
  pc::InterruptHandler savedVector = nullptr;
  std::uint8_t rxBuffer[1024] = {};
  std::uint16_t rxHead = 0;
  std::uint16_t rxTail = 0;
  bool ctsFlowControl = true;
  bool xonXoffFlowControl = true;
  bool xoffReceived = false;
  // A byte was given up after its whole budget: the caller stopped reading.
  // Until the line takes a byte again, a byte that cannot leave at once is
  // dropped, so a stalled caller costs one budget, not one for every byte.
  bool lineStalled = false;
  // The door is ending: no byte waits for the caller (PortDropHeldOutput).
  bool dropHeldOutput = false;
  // The multitasker kind (comm::kMultitasker...; 0: none found yet).
  std::int16_t multitaskerKind = 0;
  // Whether an ANSI caller has had its first clear (and the colour before it).
  bool callerCleared = false;
};

// The local ANSI interpreter's (comm/local_ansi.h).
struct LocalAnsiState {
  // The escape sequence received so far, starting with ESC; its length is the
  // interpreter's state: 0 ground, 1 escape, 2 bracket (ESC [), 3 or more
  // parameters.
  text::Text sequence;
  // The window-relative position saved by ESC [ s.
  std::uint8_t savedCursorX = 1;
  std::uint8_t savedCursorY = 1;
};

// Input and limits (session/input.h).
struct InputState {
  // When DoorReadKey last returned a key; before the first, the logon counts.
  bool keyTaken = false;
  std::int32_t lastKeySeconds = 0;
  // Inactivity periods a held wait has seen since that key (the status area
  // is redrawn at each new one, as DoorReadKey does).
  std::int32_t heldPeriodsSeen = 0;
  // A held wait is being policed: an ending's own text, a sysop key or a
  // status redraw met inside it polices nothing again.
  bool policing = false;
};

// The sysop's status area (session/status_line.h).
struct StatusAreaState {
  // Off: the caller's data; on: the key help. Flipped by the Home key.
  bool helpMode = false;
  // The cursor shape as first read (start scan line high, end scan line
  // low); FFFFh (session::kCursorShapeUnread) until the first HideCursor or
  // ShowCursor reads it.
  std::uint16_t savedCursorShape = 0xFFFF;
  // The last draw (session/status_line.cpp): what it showed and the cells of
  // rows 24 and 25 it left. A draw that would show the same over the same
  // cells writes nothing, since it would write what is there.
  struct Shown {
    bool helpMode = false;
    text::Text userName;
    text::Text programTitle;
    std::int16_t minutesUsed = 0;
    std::int16_t timeLimit = 0;
    std::int16_t securityLevel = 0;
    bool remote = false;
    std::int32_t baudRate = 0;
    friend bool operator==(const Shown&, const Shown&) = default;
  };
  bool drawn = false;
  Shown shown;
  std::array<std::uint8_t, 2 * 80 * 2> shownCells{};
};

// The sysop's chat (session/sysop_chat.h).
struct ChatState {
  // Set while the chat runs, so that the chat key starts no second chat.
  bool active = false;
  // The whole screen as it was when the chat began (a session::ScreenCopy).
  std::array<std::uint8_t, 4000> screenCopy{};
  // Four screen rows: the scrolled half's last rows, or the row being wrapped.
  std::array<std::uint8_t, 640> rowCopy{};
};

// The local screen as the door keeps it (session/screen_copy.h,
// session/drop_to_dos.h).
struct ScreenState {
  // The segment of the text video memory: B800h (session::kColorVideoSegment),
  // or B000h when the console was in monochrome mode 7 at start-up.
  std::uint16_t videoSegment = 0xB800;
  // The whole screen as it was when the sysop last dropped to DOS.
  std::array<std::uint8_t, 4000> shellCopy{};
};

// The viewer's lists (app/): the menu, the pages and the running search.
struct ViewerState {
  // Records in the user base when the door started; -1 when it did not open.
  std::int32_t userCount = 0;
  bool ripEnabled = false;
  // The key last read at the main menu.
  std::uint8_t menuKey = 0;
  text::Text exitMessage;
  // Background of the row being written: 0 black, 1 blue.
  std::uint8_t rowShade = 0;
  // The rows of the page being listed, taken with its header from the
  // caller's screen then (app/list_pages.h).
  std::int16_t rowsPerPage = 18;
  // The key read at the last pager prompt. It is kept apart from the menu's
  // key, so a key that continues a listing never ends the door afterwards.
  std::uint8_t pagerKey = 0;
  text::Text locationText;
  std::uint8_t endKey = 0;
  // The search text of the running command, and its key (upper-cased or
  // SoundEx code) for the record tests.
  text::Text searchText;
  text::Text searchKey;
};

// The caller's terminal: its character set (comm/caller_charset.h) and the
// filter that takes what the terminal sends that is no key out of its keys
// (session/caller_keys.h).
enum class CallerCharset { kCp437, kUtf8 };

struct CallerKeysState {
  enum class Step { kText, kEscape, kCsi, kCsiBracket, kSs3, kRipId };
  Step step = Step::kText;
  std::string held;         // the Esc or the part of the identification held
  std::int64_t lastAt = 0;  // when the last held byte was taken
  int sequenceBytes = 0;    // parameter bytes of the sequence under way
  std::deque<std::uint8_t> keys;
};

struct CallerTerminalState {
  CallerCharset charset = CallerCharset::kCp437;
  // A UTF-8 character under way, and a decoded key read ahead by the ready
  // test.
  text::Utf8Decoder decoder;
  bool keyHeld = false;
  std::uint8_t heldKey = 0;
  CallerKeysState callerKeys;
};

struct Door {
  DoorSession session;
  StartUpState startUp;
  PortState port;
  LocalAnsiState localAnsi;
  InputState input;
  StatusAreaState status;
  ChatState chat;
  ScreenState screen;
  CallerTerminalState terminal;
  ViewerState viewer;
  // The user base in use (userfile/user_base.h).
  userfile::UserBaseState users;
};

namespace internal {
// Which Door is in use: the one pointer outside the Door. Inline, with
// Current() below, because the door's hot paths (every byte of a listing
// passes the port's and the console's records) reach it at every step.
inline Door* current = nullptr;
[[noreturn]] void NoDoor() noexcept;
}  // namespace internal

// The Door in use: the one a CurrentDoor made current. There is always one
// while the door runs (main's) and while a test runs (the test's own).
inline Door& Current() {
  if (internal::current == nullptr) internal::NoDoor();
  return *internal::current;
}

// Makes a Door the one Current() returns for as long as this lives, and puts
// back the one before it after.
class CurrentDoor {
 public:
  explicit CurrentDoor(Door& door);
  ~CurrentDoor();
  CurrentDoor(const CurrentDoor&) = delete;
  CurrentDoor& operator=(const CurrentDoor&) = delete;

 private:
  Door* previous_;
};

}  // namespace door
