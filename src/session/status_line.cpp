#include "session/status_line.h"

#include <charconv>
#include <cstring>
#include <string_view>

#include "attach/attach_server.h"
#include "console/console.h"
#include "console/pc_keys.h"
#include "door/caller_screen.h"
#include "door/door.h"
#include "session/session_clock.h"
#include "text/text.h"

namespace session {

static_assert(door::StatusAreaState{}.savedCursorShape == kCursorShapeUnread);

door::StatusAreaState& State() { return door::Current().status; }

namespace {

constexpr int kStatusTop = 24;
constexpr int kStatusBottom = 25;
constexpr int kOutputBottom = 23;

text::Text Decimal(std::int32_t n, std::size_t width = 0) {
  char digits[16];
  char* end = std::to_chars(digits, digits + sizeof digits, n).ptr;
  auto length = static_cast<std::size_t>(end - digits);
  text::Text number;
  if (length < width) number.resize(width - length);
  for (const char* c = digits; c != end; ++c) number.push_back(*c);
  return number;
}

// Straight into the cells of the status rows, in textAttr: a text that runs
// past column 80 is cut there instead of wrapping, because a write into the
// area's last cell would scroll the two rows and lose the upper one (a
// four-digit "Time Left :" figure ends there). Bytes show as their glyphs.
void WriteAt(int column, int row, std::string_view text) {
  std::uint8_t* cells = console::VideoMemory() + (row - 1) * console::kScreenColumns * 2;
  for (std::size_t i = 0; i < text.size(); ++i) {
    int at = column + static_cast<int>(i);
    if (at < 1) continue;
    if (at > console::kScreenColumns) break;
    cells[(at - 1) * 2] = static_cast<std::uint8_t>(text[i]);
    cells[(at - 1) * 2 + 1] = console::textAttr;
  }
}

int Centred(int centre, std::size_t length) { return centre - static_cast<int>(length / 2); }

void DrawCallerData(const door::StatusAreaState::Shown& shown) {
  std::int16_t used = shown.minutesUsed;
  auto left = static_cast<std::int16_t>(shown.timeLimit - used);

  WriteAt(2, 24, shown.userName + " ");
  WriteAt(Centred(40, shown.programTitle.size()), 24, shown.programTitle);
  WriteAt(66, 24, "Time On  : " + Decimal(used, 3));

  WriteAt(2, 25, "Security Level: " + Decimal(shown.securityLevel));
  WriteAt(33, 25, text::Text(console::KeyLabel(console::kScanHome)) + " For Help");
  text::Text line = shown.remote ? "(" + Decimal(shown.baudRate) + ")" : text::Text("(LOCAL)");
  WriteAt(Centred(55, line.size()), 25, line);
  WriteAt(66, 25, "Time Left :" + Decimal(left, 3));
}

void DrawKeyHelp() {
  using console::KeyLabel;
  WriteAt(2, 24, text::Text(KeyLabel(console::kScanF6)) + " Take 5 Minutes");
  WriteAt(30, 24, text::Text(KeyLabel(console::kScanAltD)) + " Drop To DOS");
  WriteAt(65, 24, text::Text(KeyLabel(console::kScanF9)) + " Quit Door");
  WriteAt(2, 25, text::Text(KeyLabel(console::kScanF7)) + " Give 5 Minutes");
  WriteAt(30, 25, text::Text(KeyLabel(console::kScanF10)) + " Chat Mode");
}

// The console reports only whether its cursor shows; a visible cursor reads
// as the usual underline shape, a hidden one as the shape that hides it.
void ReadCursorShapeOnce() {
  if (State().savedCursorShape != kCursorShapeUnread) return;
  State().savedCursorShape = console::CursorVisible() ? kCursorShapeUnderline : kCursorShapeHidden;
}

void SetCursorShape(std::uint16_t shape) { console::SetCursorVisible((shape & 0x2000) == 0); }

}  // namespace

void HideCursor() {
  ReadCursorShapeOnce();
  SetCursorShape(kCursorShapeHidden);
}

void ShowCursor() {
  ReadCursorShapeOnce();
  SetCursorShape(State().savedCursorShape);
}

namespace {

// What a draw now would show, as the last draw keeps it.
door::StatusAreaState::Shown WhatIsShown() {
  const door::DoorSession& s = door::Current().session;
  door::StatusAreaState::Shown shown;
  shown.helpMode = State().helpMode;
  if (shown.helpMode) return shown;  // the key help shows nothing else
  shown.userName = s.userName;
  shown.programTitle = s.programTitle;
  shown.minutesUsed = MinutesUsed();
  shown.timeLimit = s.timeLimit;
  shown.securityLevel = s.securityLevel;
  shown.remote = door::IsRemote();
  shown.baudRate = s.baudRate;
  return shown;
}

}  // namespace

void DrawStatusLine(bool clearFirst) {
  HideCursor();
  int column = console::WhereX();
  int row = console::WhereY();
  std::uint8_t attr = console::textAttr;

  console::Window(1, kStatusTop, console::kScreenColumns, kStatusBottom);
  console::textAttr = kStatusAttr;
  if (clearFirst) console::ClrScr();
  // The rows are drawn unless they hold what the last draw left and would
  // show the same again: the clears of every page leave them alone.
  std::uint8_t* cells = console::VideoMemory() + (kStatusTop - 1) * console::kScreenColumns * 2;
  door::StatusAreaState& status = State();
  door::StatusAreaState::Shown shown = WhatIsShown();
  if (!status.drawn || !(shown == status.shown) ||
      std::memcmp(cells, status.shownCells.data(), status.shownCells.size()) != 0) {
    if (status.helpMode) {
      DrawKeyHelp();
    } else {
      DrawCallerData(shown);
    }
    status.drawn = true;
    status.shown = shown;
    std::memcpy(status.shownCells.data(), cells, status.shownCells.size());
  }

  console::Window(1, 1, console::kScreenColumns, kOutputBottom);
  console::GotoXY(column, row);
  console::textAttr = attr;
  ShowCursor();
  // The node list of an attached sysop shows the same figures.
  std::int16_t used = MinutesUsed();
  attach::AttachNoteCaller(door::Current().session.userName, used,
                           door::Current().session.timeLimit - used);
  door::ScreenSize screen = door::CallerScreenSize();
  attach::AttachNoteCallerScreen(screen.rows, screen.columns);
}

}  // namespace session
