#include "console/console.h"

#include <unistd.h>

#include <array>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <vector>

#include "console/console_state.h"
#include "console/console_view.h"
#include "host/clock.h"
#include "host/diagnostics.h"
#include "host/halt.h"
#include "host/host_wait.h"
#include "text/cp437.h"
#include "text/text_utils.h"

namespace console {

namespace {

// The keyboard queue holds this many codes at most; further keys are lost, as
// with a full BIOS keyboard buffer.
constexpr std::size_t kKeyQueueLimit = 4096;
constexpr std::size_t kReadLineMax = 126;

ConsoleState& State() { return Console(); }

}  // namespace

ConsoleState::ConsoleState() : view(NewViewState()) {
  for (std::size_t i = 0; i < video.size(); i += 2) {
    video[i] = ' ';
    video[i + 1] = 0x07;
  }
}

TextAttribute::operator std::uint8_t&() const { return Console().textAttr; }

const TextAttribute& TextAttribute::operator=(std::uint8_t value) const {
  Console().textAttr = value;
  return *this;
}

KeyQueueParticipant::~KeyQueueParticipant() { host::UnregisterWaitParticipant(this); }

bool KeyQueueParticipant::HasPending() { return !State().keys.empty(); }

namespace {

std::uint8_t* Cell(int column, int row) {
  return State().video.data() + ((row - 1) * kScreenColumns + (column - 1)) * 2;
}

int Width() { return State().right - State().left + 1; }
int Height() { return State().bottom - State().top + 1; }

// A blank in attr in every cell of a screen row, to copy from.
using BlankRow = std::array<std::uint8_t, kScreenColumns * 2>;
BlankRow BlankRowIn(std::uint8_t attr) {
  BlankRow blank;
  for (std::size_t i = 0; i < blank.size(); i += 2) {
    blank[i] = ' ';
    blank[i + 1] = attr;
  }
  return blank;
}

void FillBlank(int row, int fromColumn, int toColumn, const BlankRow& blank) {
  if (toColumn < fromColumn) return;
  std::memcpy(State().video.data() + ((row - 1) * kScreenColumns + (fromColumn - 1)) * 2,
              blank.data(), static_cast<std::size_t>(toColumn - fromColumn + 1) * 2);
}

void FillBlank(int row, int fromColumn, int toColumn) {
  FillBlank(row, fromColumn, toColumn, BlankRowIn(State().textAttr));
}

// Moves the window's rows up by one and blanks its last row in textAttr.
void ScrollUp() {
  ConsoleState& s = State();
  std::size_t bytes = static_cast<std::size_t>(Width()) * 2;
  for (int row = s.top; row < s.bottom; ++row)
    std::memmove(Cell(s.left, row), Cell(s.left, row + 1), bytes);
  FillBlank(s.bottom, s.left, s.right);
}

void LineFeed() {
  ConsoleState& s = State();
  if (s.y < Height()) {
    ++s.y;
  } else {
    ScrollUp();
  }
}

void WriteToStderr(const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    ssize_t n = ::write(STDERR_FILENO, text.data() + done, text.size() - done);
    if (n <= 0) return;
    done += static_cast<std::size_t>(n);
  }
}

// At exit the console of the Machine in use, if one is still built.
void StopAtExit() {
  if (ConsoleInUse::Find() != nullptr) ConsoleStop();
}

// The diagnostics keep their lines for standard error here while a view may
// cover the sysop's terminal.
void JoinDiagnostics() { host::SetStandardErrorKeeper({KeepUntilViewEnds, ConsoleIsHeadless}); }

// A start-up text written while headless: to the caller's line in its own
// code page, else to the sysop or the board's log as UTF-8.
void WriteStartupText(std::string_view cp437Line) {
  if (host::CurrentDiagnosticRoute() == host::DiagnosticRoute::kSystemLog) {
    WriteToStderr(std::string(cp437Line) + "\r\n");
  } else {
    WriteToStderr(text::Cp437ToUtf8(cp437Line) + "\n");
  }
}

// The program ends before its console came up: the bells it rang sound on
// the terminal it was started from, as a console's would.
void SoundHeldBells() {
  ConsoleState& s = State();
  if (s.heldBells > 0 && isatty(STDOUT_FILENO)) {
    std::string bells(static_cast<std::size_t>(s.heldBells), '\a');
    ssize_t ignored = ::write(STDOUT_FILENO, bells.data(), bells.size());
    (void)ignored;
  }
  s.heldBells = 0;
}

void ReleaseHeld() {
  ConsoleState& s = State();
  s.holding = false;
  s.heldBells = 0;
  std::vector<ConsoleState::Held> held = std::move(s.held);
  s.held.clear();
  for (const ConsoleState::Held& h : held) {
    if (h.startupText) {
      ReportOutsideScreen(h.text, h.endsProgram);
    } else {
      host::Diagnostic(h.text);
    }
  }
}

}  // namespace

void ConsoleStart(bool headless) {
  ConsoleState& s = State();
  if (s.started) return;
  s.started = true;
  s.headless = true;
  s.monochrome = false;
  JoinDiagnostics();
  if (headless || !isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) {
    ReleaseHeld();
    return;
  }
  if (ViewStart(STDIN_FILENO, STDOUT_FILENO, nullptr)) {
    s.headless = false;
    s.monochrome = !ViewHasColours();
    std::atexit(StopAtExit);
  } else {
    // A terminal that cannot be driven: say so, or the sysop sees nothing at all.
    const char* term = std::getenv("TERM");
    host::Diagnostic(std::string("The local screen is off: the terminal type \"") +
                     (term ? term : "") + "\" cannot be used.");
  }
  ReleaseHeld();
}

void ConsoleHoldReports() {
  JoinDiagnostics();
  State().holding = true;
}

void ConsoleStop() {
  ConsoleState& s = State();
  if (s.holding) {
    SoundHeldBells();
    ReleaseHeld();
  }
  if (s.headless) return;
  ViewStop();
  s.headless = true;
  s.suspended = false;
  std::string kept;
  for (const std::string& line : s.keptReports) kept += line + "\n";
  s.keptReports.clear();
  WriteToStderr(kept);
}

void ConsoleRestoreTerminalForSignal() {
  if (!State().headless) ViewRestoreFromSignal();
}

bool ConsoleIsHeadless() { return State().headless; }

void ConsoleSuspendView() {
  ConsoleState& s = State();
  if (s.headless || s.suspended) return;
  s.suspended = true;
  ViewSuspend();
}

void ConsoleResumeView() {
  ConsoleState& s = State();
  if (s.headless || !s.suspended) return;
  s.suspended = false;
  ViewResume();
}

std::uint8_t* VideoMemory() { return State().video.data(); }

std::uint8_t CellChar(int column, int row) { return Cell(column, row)[0]; }
std::uint8_t CellAttr(int column, int row) { return Cell(column, row)[1]; }

void Window(int column1, int row1, int column2, int row2) {
  if (column1 < 1 || row1 < 1 || column2 > kScreenColumns || row2 > kScreenRows ||
      column1 > column2 || row1 > row2) {
    return;
  }
  ConsoleState& s = State();
  s.left = column1;
  s.top = row1;
  s.right = column2;
  s.bottom = row2;
  s.x = 1;
  s.y = 1;
}

int WindowTop() { return State().top; }
int WindowBottom() { return State().bottom; }
int WindowLeft() { return State().left; }
int WindowRight() { return State().right; }

void ClrScr() {
  ConsoleState& s = State();
  const BlankRow blank = BlankRowIn(s.textAttr);
  for (int row = s.top; row <= s.bottom; ++row) FillBlank(row, s.left, s.right, blank);
  s.x = 1;
  s.y = 1;
}

void ClrEol() {
  ConsoleState& s = State();
  FillBlank(s.top + s.y - 1, s.left + s.x - 1, s.right);
}

void GotoXY(int column, int row) {
  if (column < 1 || row < 1 || column > Width() || row > Height()) return;
  State().x = column;
  State().y = row;
}

int WhereX() { return State().x; }
int WhereY() { return State().y; }

void ConsoleWrite(std::uint8_t byte) {
  ConsoleState& s = State();
  switch (byte) {
    case '\r':
      s.x = 1;
      return;
    case '\n':
      LineFeed();
      return;
    case '\b':
      if (s.x > 1) --s.x;
      return;
    case '\a':
      if (!s.headless) ViewBell();
      if (s.holding) ++s.heldBells;
      if (s.bellListener != nullptr) s.bellListener();
      return;
    default:
      break;
  }
  std::uint8_t* cell = Cell(s.left + s.x - 1, s.top + s.y - 1);
  cell[0] = byte;
  cell[1] = State().textAttr;
  if (s.x < Width()) {
    ++s.x;
  } else {
    s.x = 1;
    LineFeed();
  }
}

namespace {

// The bytes ConsoleWrite acts on instead of putting them in a cell.
constexpr std::array<bool, 256> kCursorControls = [] {
  std::array<bool, 256> table{};
  for (std::uint8_t c : {'\r', '\n', '\b', '\a'}) table[c] = true;
  return table;
}();

// The low four bytes of word, each in the low byte of a 16-bit half of the
// result (byte 0 in bits 0-7, byte 1 in bits 16-23, ...), the high bytes 0.
constexpr std::uint64_t SpreadLowHalf(std::uint64_t word) {
  word &= 0xFFFFFFFFu;
  word = (word | (word << 16)) & 0x0000FFFF0000FFFFu;
  return (word | (word << 8)) & 0x00FF00FF00FF00FFu;
}

}  // namespace

void ConsoleWrite(std::string_view bytes) {
  ConsoleState& s = State();
  const auto* in = reinterpret_cast<const std::uint8_t*>(bytes.data());
  const std::size_t size = bytes.size();
  std::size_t i = 0;
  while (i < size) {
    if (kCursorControls[in[i]]) {
      ConsoleWrite(in[i]);
      ++i;
      continue;
    }
    // A run of characters to the end of the cursor's row in the window, cell
    // after cell, as ConsoleWrite of each byte would put them. The cursor is
    // kept in locals meanwhile: a store to a cell may alias the state.
    const int width = s.right - s.left + 1;
    const int x = s.x;
    const std::size_t room = x < width ? static_cast<std::size_t>(width - x + 1) : 1;
    const std::size_t end = std::min(size, i + room);
    std::uint8_t* cell = Cell(s.left + x - 1, s.top + s.y - 1);
    const std::uint8_t attr = s.textAttr;
    std::size_t k = i;
    if constexpr (std::endian::native == std::endian::little) {
      // Eight characters at a time while none of them can be a control (all
      // four are below 0Eh): each byte spread to the low half of a 16-bit
      // cell, the attribute in every high half, two stores.
      const std::uint64_t attrs = (text::kEveryByte * attr) & 0xFF00FF00FF00FF00u;
      for (; k + 8 <= end; k += 8, cell += 16) {
        std::uint64_t word;
        std::memcpy(&word, in + k, 8);
        if (text::AnyByteBelow(word, 0x0E)) break;
        std::uint64_t cells[2] = {SpreadLowHalf(word) | attrs, SpreadLowHalf(word >> 32) | attrs};
        std::memcpy(cell, cells, 16);
      }
    }
    for (; k < end && !kCursorControls[in[k]]; ++k, cell += 2) {
      cell[0] = in[k];
      cell[1] = attr;
    }
    const int written = static_cast<int>(k - i);
    i = k;
    if (x + written - 1 >= width) {
      s.x = 1;
      LineFeed();
    } else {
      s.x = x + written;
    }
  }
}

bool KeyPressed() {
  host::PumpAll();
  return !State().keys.empty();
}

std::uint8_t ReadKey() {
  ConsoleState& s = State();
  host::PumpAll();
  // Blocks in the door's waits; a tick at most, so polling code elsewhere keeps
  // its timing while the sysop thinks.
  while (s.keys.empty()) host::WaitForActivityOrTick();
  ConsoleState::Key key = s.keys.front();
  s.keys.pop_front();
  s.lastKeySource = key.source;
  return key.code;
}

KeySource LastKeySource() { return State().lastKeySource; }

std::string ReadLine() {
  std::string line;
  auto eraseOne = [&line] {
    line.pop_back();
    ConsoleWrite("\b \b");
  };
  for (;;) {
    std::uint8_t key = ReadKey();
    if (key == 0) {
      ReadKey();  // an extended key's scan code: no meaning in a line
    } else if (key == '\r') {
      ConsoleWrite("\r\n");
      return line;
    } else if (key == '\b') {
      if (!line.empty()) eraseOne();
    } else if (key == 27) {
      while (!line.empty()) eraseOne();
    } else if (key >= 0x20 && line.size() < kReadLineMax) {
      line.push_back(static_cast<char>(key));
      ConsoleWrite(key);
    }
  }
}

void PushKeys(std::string_view codes, KeySource source) {
  ConsoleState& s = State();
  host::RegisterWaitParticipant(&s.keyQueueParticipant);
  for (char c : codes) {
    if (s.keys.size() >= kKeyQueueLimit) return;
    s.keys.push_back({static_cast<std::uint8_t>(c), source});
  }
}

void PushExtendedKey(std::uint8_t scanCode) {
  ConsoleState& s = State();
  host::RegisterWaitParticipant(&s.keyQueueParticipant);
  if (s.keys.size() + 2 > kKeyQueueLimit) return;
  s.keys.push_back({0, KeySource::kLocal});
  s.keys.push_back({scanCode, KeySource::kLocal});
}

void UnreadKeys(std::string_view codes, KeySource source) {
  ConsoleState& s = State();
  host::RegisterWaitParticipant(&s.keyQueueParticipant);
  for (auto c = codes.rbegin(); c != codes.rend(); ++c) {
    s.keys.push_front({static_cast<std::uint8_t>(*c), source});
  }
}

void Delay(int ms) {
  if (ms <= 0) {
    host::PumpAll();
    return;
  }
  host::SleepUntil(host::NowNanos() + static_cast<std::int64_t>(ms) * 1000000);
}

bool StartedInMonochrome() { return State().monochrome; }

void SetCursorVisible(bool visible) { State().cursorVisible = visible; }
bool CursorVisible() { return State().cursorVisible; }

void ReportOutsideScreen(std::string_view cp437Line, bool endsProgram) {
  ConsoleState& s = State();
  if (s.holding) {
    s.held.push_back({std::string(cp437Line), true, endsProgram});
  } else if (s.headless) {
    WriteStartupText(cp437Line);
  } else if (endsProgram) {
    s.keptReports.push_back(text::Cp437ToUtf8(cp437Line));
  }
}

bool KeepUntilViewEnds(std::string_view utf8Line) {
  ConsoleState& s = State();
  if (s.holding) {
    s.held.push_back({std::string(utf8Line), false, true});
    return true;
  }
  if (s.headless) return false;
  s.keptReports.emplace_back(utf8Line);
  return true;
}

void PretendViewForTest() {
  JoinDiagnostics();
  State().headless = false;
}

void SetBellListener(BellListener listener) { State().bellListener = listener; }

void RunError(int errorNumber) {
  std::string report = host::RuntimeErrorText(errorNumber);
  host::NoteEndingCause(report);
  host::RunExitProcedure();
  ConsoleWrite(report + "\r\n");
  ReportOutsideScreen(report, true);
  throw host::HaltRequest{errorNumber};
}

}  // namespace console
