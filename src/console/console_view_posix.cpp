// The sysop's view: the console's cells on the real terminal through ncursesw,
// and the terminal's keys into the console's key queue. Drawing happens before
// a wait, at most once a display frame (a wait that comes sooner ends when the
// frame is due, and draws then), and sends only the cells that changed since
// the last draw; a resize, a resume or a request redraws all. The terminal is put back as it was at
// every end: by ViewStop (ConsoleStop, at exit), and by the fatal-signal handlers below, which
// restore it with async-signal-safe calls before the signal goes on.
#include "console/console_view.h"

#define NCURSES_WIDECHAR 1
#include <curses.h>
#include <fcntl.h>
#include <langinfo.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "console/console.h"
#include "console/console_keys.h"
#include "console/console_state.h"
#include "host/clock.h"
#include "host/host_wait.h"
#include "text/cp437.h"

namespace console {
namespace {

// PC colour numbers (blue first) to curses colour numbers (red first).
constexpr short kPcToCurses[8] = {COLOR_BLACK, COLOR_BLUE,    COLOR_GREEN,  COLOR_CYAN,
                                  COLOR_RED,   COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};

constexpr int kFatalSignals[] = {SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL};
constexpr int kFatalCount = sizeof kFatalSignals / sizeof kFatalSignals[0];

// Set up once per view; the signal handlers read them.
struct SignalRestore {
  int fd = -1;  // where the restore sequence goes
  int termFd = -1;
  termios termiosSaved{};
  bool termiosValid = false;
  char sequence[256] = {};
  std::size_t sequenceLength = 0;
  struct sigaction previousFatal[kFatalCount] = {};
  struct sigaction previousWinch = {};
  int winchPipe[2] = {-1, -1};
  // A stack overflow must still reach the handler that restores the terminal.
  bool ownStack = false;  // the alternate stack below is the one installed
  alignas(16) char alternateStack[64 * 1024];
};

// The view's record in use, for a signal handler: nullptr when no Machine is
// built (an atomic load, async-signal-safe).
SignalRestore* RestoreForSignal();

void RestoreTerminalFromSignal() {
  SignalRestore* r = RestoreForSignal();
  if (r == nullptr) return;
  if (r->fd >= 0 && r->sequenceLength > 0) {
    ssize_t ignored = ::write(r->fd, r->sequence, r->sequenceLength);
    (void)ignored;
  }
  if (r->termiosValid) tcsetattr(r->termFd, TCSANOW, &r->termiosSaved);
}

void OnFatalSignal(int sig) {
  RestoreTerminalFromSignal();
  SignalRestore* r = RestoreForSignal();
  for (int i = 0; i < kFatalCount; ++i) {
    if (kFatalSignals[i] != sig) continue;
    if (r != nullptr) {
      sigaction(sig, &r->previousFatal[i], nullptr);
    } else {
      signal(sig, SIG_DFL);
    }
  }
  // The signal is blocked while this handler runs: it is delivered again to the
  // previous handler (or the default action) as soon as the handler returns,
  // and a fault re-raises itself by running the same instruction again.
  raise(sig);
}

void OnWinch(int) {
  SignalRestore* r = RestoreForSignal();
  if (r == nullptr) return;
  int saved = errno;
  char byte = 1;
  ssize_t ignored = ::write(r->winchPipe[1], &byte, 1);
  (void)ignored;
  errno = saved;
}

bool Capability(const char* name) {
  char* s = tigetstr(name);
  return s != nullptr && s != reinterpret_cast<char*>(-1);
}

void AppendCapability(SignalRestore& r, const char* name) {
  char* s = tigetstr(name);
  if (s == nullptr || s == reinterpret_cast<char*>(-1)) return;
  std::size_t n = std::strlen(s);
  if (r.sequenceLength + n >= sizeof r.sequence) return;
  std::memcpy(r.sequence + r.sequenceLength, s, n);
  r.sequenceLength += n;
}

class TerminalView : public host::WaitParticipant {
 public:
  explicit TerminalView(SignalRestore& restore) : r_(restore) {}
  // Taking the console down puts the terminal back.
  ~TerminalView() override { Stop(); }
  TerminalView(const TerminalView&) = delete;
  TerminalView& operator=(const TerminalView&) = delete;
  bool Start(int inFd, int outFd, const char* term);
  void Stop();
  bool active() const { return screen_ != nullptr; }
  bool colours() const { return colours_; }
  void Suspend();
  void Resume();
  void Draw(bool full);
  void Bell() {
    if (drawable()) beep();
  }

  void LookAtHost() override { ReadKeys(); }
  void BeforeWait() override;
  // A view that cannot draw (suspended, its terminal gone) holds no frame.
  std::int64_t Deadline() override {
    return framePending_ && drawable() ? lastDraw_ + kFrameNanos : host::kNoDeadline;
  }
  void AddPollFds(std::vector<pollfd>& fds) override {
    if (!active() || suspended_ || lost_) return;
    fds.push_back(pollfd{inFd_, POLLIN, 0});
    fds.push_back(pollfd{r_.winchPipe[0], POLLIN, 0});
  }
  void AfterWait(std::span<const pollfd> fds) override;

 private:
  static constexpr std::int64_t kFrameNanos = 1'000'000'000 / 60;

  bool drawable() const { return active() && !suspended_ && !lost_; }
  // Whether the cells or the cursor differ from what was drawn last.
  bool Changed(int cursorRow, int cursorColumn, int state) const;
  void ReadKeys();
  void SetUpAttributes();
  void Resize();

  SignalRestore& r_;
  SCREEN* screen_ = nullptr;
  FILE* in_ = nullptr;
  FILE* out_ = nullptr;
  int inFd_ = -1;
  bool suspended_ = false;
  bool lost_ = false;  // the terminal hung up: nothing more to draw or read
  bool colours_ = false;
  std::array<attr_t, 256> attrs_{};
  std::array<short, 256> pairs_{};
  std::array<std::uint8_t, kVideoBytes> shadow_{};
  bool shadowValid_ = false;
  int cursorRow_ = -1, cursorColumn_ = -1, cursorState_ = -1;
  std::int64_t lastDraw_ = 0;
  bool framePending_ = false;  // a change waits for its frame
  std::string previousLocale_;
};

}  // namespace

struct ViewState {
  SignalRestore restore;
  TerminalView view{restore};
};

void ViewStateDelete::operator()(ViewState* view) const noexcept { delete view; }

std::unique_ptr<ViewState, ViewStateDelete> NewViewState() {
  return std::unique_ptr<ViewState, ViewStateDelete>(new ViewState);
}

namespace {

SignalRestore* RestoreForSignal() {
  ConsoleState* console = ConsoleInUse::Find();
  return console != nullptr && console->view != nullptr ? &console->view->restore : nullptr;
}

TerminalView& View() { return Console().view->view; }

bool TerminalView::Start(int inFd, int outFd, const char* term) {
  if (active()) return true;
  if (term == nullptr) term = std::getenv("TERM");
  if (term == nullptr || *term == '\0') return false;

  // ncursesw draws and decodes keys in the character set of LC_CTYPE; the
  // glyphs need Unicode, so a terminal set up for another one gets UTF-8.
  const char* current = std::setlocale(LC_CTYPE, nullptr);
  previousLocale_ = current ? current : "C";
  std::setlocale(LC_CTYPE, "");
  if (std::strcmp(nl_langinfo(CODESET), "UTF-8") != 0) std::setlocale(LC_CTYPE, "C.UTF-8");

  SignalRestore& r = r_;
  r.termiosValid = tcgetattr(inFd, &r.termiosSaved) == 0;
  r.termFd = inFd;

  int inCopy = fcntl(inFd, F_DUPFD_CLOEXEC, 3);
  int outCopy = fcntl(outFd, F_DUPFD_CLOEXEC, 3);
  in_ = inCopy >= 0 ? fdopen(inCopy, "r") : nullptr;
  out_ = outCopy >= 0 ? fdopen(outCopy, "w") : nullptr;
  if (in_ == nullptr || out_ == nullptr) {
    if (in_)
      fclose(in_);
    else if (inCopy >= 0)
      close(inCopy);
    if (out_)
      fclose(out_);
    else if (outCopy >= 0)
      close(outCopy);
    in_ = out_ = nullptr;
    std::setlocale(LC_CTYPE, previousLocale_.c_str());
    return false;
  }

  // Our SIGWINCH handler goes in first, so ncurses leaves the signal to us and
  // a resize wakes the wait through the pipe.
  if (pipe2(r.winchPipe, O_CLOEXEC | O_NONBLOCK) != 0) r.winchPipe[0] = r.winchPipe[1] = -1;
  struct sigaction winch {};
  winch.sa_handler = OnWinch;
  sigemptyset(&winch.sa_mask);
  winch.sa_flags = SA_RESTART;
  sigaction(SIGWINCH, &winch, &r.previousWinch);

  screen_ = newterm(term, out_, in_);
  if (screen_ == nullptr) {
    sigaction(SIGWINCH, &r.previousWinch, nullptr);
    close(r.winchPipe[0]);
    close(r.winchPipe[1]);
    r.winchPipe[0] = r.winchPipe[1] = -1;
    fclose(in_);
    fclose(out_);
    in_ = out_ = nullptr;
    std::setlocale(LC_CTYPE, previousLocale_.c_str());
    return false;
  }
  inFd_ = fileno(in_);
  suspended_ = false;
  lost_ = false;
  set_term(screen_);
  raw();  // Ctrl-C, Ctrl-Z, Ctrl-S and Ctrl-Q are keys, not signals or flow control
  noecho();
  nonl();  // Enter gives CR
  intrflush(stdscr, FALSE);
  keypad(stdscr, TRUE);
  meta(stdscr, TRUE);
  nodelay(stdscr, TRUE);
  // No look for typed keys in the middle of drawing (a poll of the keyboard
  // between the pieces ncurses writes a frame in): the view draws at waits,
  // which read the keys anyway.
  typeahead(-1);
  set_escdelay(50);
  leaveok(stdscr, FALSE);
  SetUpAttributes();

  r.sequenceLength = 0;
  AppendCapability(r, "sgr0");
  AppendCapability(r, "cnorm");
  AppendCapability(r, "rmkx");
  AppendCapability(r, "rmcup");
  r.fd = fileno(out_);
  stack_t currentStack{};
  if (sigaltstack(nullptr, &currentStack) == 0 && (currentStack.ss_flags & SS_DISABLE)) {
    stack_t ours{};
    ours.ss_sp = r.alternateStack;
    ours.ss_size = sizeof r.alternateStack;
    r.ownStack = sigaltstack(&ours, nullptr) == 0;
  }
  struct sigaction fatal {};
  fatal.sa_handler = OnFatalSignal;
  sigemptyset(&fatal.sa_mask);
  fatal.sa_flags = SA_ONSTACK;
  for (int i = 0; i < kFatalCount; ++i) sigaction(kFatalSignals[i], &fatal, &r.previousFatal[i]);

  shadowValid_ = false;
  cursorRow_ = cursorColumn_ = cursorState_ = -1;
  host::RegisterWaitParticipant(this);
  Draw(true);
  return true;
}

void TerminalView::SetUpAttributes() {
  colours_ = has_colors() && start_color() == OK && COLORS >= 8 && COLOR_PAIRS >= 64;
  bool sixteen = colours_ && COLORS >= 16 && COLOR_PAIRS >= 128;
  attr_t blink = Capability("blink") ? A_BLINK : A_NORMAL;
  if (colours_) {
    // Pair 0 is light grey on black, the PC's attribute 07h; the others follow.
    assume_default_colors(COLOR_WHITE, COLOR_BLACK);
    int fgCount = sixteen ? 16 : 8;
    for (int bg = 0; bg < 8; ++bg) {
      for (int fg = 0; fg < fgCount; ++fg) {
        int pair = bg * fgCount + (fg ^ 7);
        if (pair == 0) continue;
        short cursesFg = static_cast<short>(kPcToCurses[fg & 7] + (fg & 8));
        init_pair(static_cast<short>(pair), cursesFg, kPcToCurses[bg]);
      }
    }
    for (int a = 0; a < 256; ++a) {
      int fg = a & 0x0F, bg = (a >> 4) & 7;
      attr_t extra = (a & 0x80) ? blink : A_NORMAL;
      if (sixteen) {
        pairs_[a] = static_cast<short>(bg * 16 + (fg ^ 7));
      } else {
        pairs_[a] = static_cast<short>(bg * 8 + ((fg & 7) ^ 7));
        if (fg & 8) extra |= A_BOLD;
      }
      attrs_[a] = extra;
    }
  } else {
    // Monochrome: a background shows as reverse video, bright as bold, and
    // blue on black as underline, as on the monochrome adapter.
    for (int a = 0; a < 256; ++a) {
      int fg = a & 0x0F, bg = (a >> 4) & 7;
      attr_t m = A_NORMAL;
      if (bg != 0) m |= A_REVERSE;
      if (fg & 8) m |= A_BOLD;
      if (bg == 0 && (fg & 7) == 1) m |= A_UNDERLINE;
      if (a & 0x80) m |= blink;
      attrs_[a] = m;
      pairs_[a] = 0;
    }
  }
}

bool TerminalView::Changed(int cursorRow, int cursorColumn, int state) const {
  return !shadowValid_ || cursorRow != cursorRow_ || cursorColumn != cursorColumn_ ||
         state != cursorState_ || std::memcmp(VideoMemory(), shadow_.data(), kVideoBytes) != 0;
}

void TerminalView::BeforeWait() {
  if (!drawable()) return;
  if (host::NowNanos() - lastDraw_ >= kFrameNanos) {
    Draw(false);
    return;
  }
  // Too soon after the last frame: the wait ends when the next one is due,
  // and draws then what changed in between.
  set_term(screen_);
  int cursorRow = WindowTop() + WhereY() - 2;
  int cursorColumn = WindowLeft() + WhereX() - 2;
  int state = CursorVisible() && cursorRow < LINES && cursorColumn < COLS ? 1 : 0;
  framePending_ = Changed(cursorRow, cursorColumn, state);
}

void TerminalView::Draw(bool full) {
  if (!drawable()) return;
  set_term(screen_);
  const std::uint8_t* cells = VideoMemory();
  if (full) {
    shadowValid_ = false;
    clearok(curscr, TRUE);
  }
  int cursorRow = WindowTop() + WhereY() - 2;
  int cursorColumn = WindowLeft() + WhereX() - 2;
  bool onTerminal = cursorRow < LINES && cursorColumn < COLS;
  int state = CursorVisible() && onTerminal ? 1 : 0;
  framePending_ = false;
  // Most waits find nothing new to show.
  if (!Changed(cursorRow, cursorColumn, state)) return;
  lastDraw_ = host::NowNanos();
  int rows = LINES < kScreenRows ? LINES : kScreenRows;
  int columns = COLS < kScreenColumns ? COLS : kScreenColumns;
  // A changed row goes to ncurses in one call; ncurses then sends only the
  // cells that differ from what the terminal shows.
  cchar_t line[kScreenColumns];
  for (int r = 0; r < rows; ++r) {
    const std::uint8_t* row = cells + r * kScreenColumns * 2;
    const std::uint8_t* old = shadow_.data() + r * kScreenColumns * 2;
    if (shadowValid_ && std::memcmp(row, old, static_cast<std::size_t>(columns) * 2) == 0) continue;
    for (int c = 0; c < columns; ++c) {
      std::uint8_t ch = row[c * 2], attr = row[c * 2 + 1];
      wchar_t glyph[2] = {static_cast<wchar_t>(text::Cp437ToUnicode(ch)), L'\0'};
      setcchar(&line[c], glyph, attrs_[attr], pairs_[attr], nullptr);
    }
    mvwadd_wchnstr(stdscr, r, 0, line, columns);
  }
  std::memcpy(shadow_.data(), cells, kVideoBytes);
  shadowValid_ = true;

  if (onTerminal) wmove(stdscr, cursorRow, cursorColumn);
  if (state != cursorState_) {
    curs_set(state);
    cursorState_ = state;
  }
  cursorRow_ = cursorRow;
  cursorColumn_ = cursorColumn;
  wnoutrefresh(stdscr);
  doupdate();
}

void TerminalView::Resize() {
  char drain[64];
  while (::read(r_.winchPipe[0], drain, sizeof drain) > 0) {
  }
  winsize size{};
  if (ioctl(fileno(out_), TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0) {
    set_term(screen_);
    resize_term(size.ws_row, size.ws_col);
  }
  if (suspended_) return;
  werase(stdscr);
  Draw(true);
}

void TerminalView::ReadKeys() {
  if (!drawable()) return;
  set_term(screen_);
  std::vector<TerminalInput> burst;
  for (;;) {
    wint_t ch = 0;
    int kind = wget_wch(stdscr, &ch);
    if (kind == ERR) break;
    if (kind == KEY_CODE_YES && ch == KEY_RESIZE) continue;  // our own handler redraws
    burst.push_back(TerminalInput{kind == KEY_CODE_YES, static_cast<int>(ch)});
  }
  if (!burst.empty()) PushKeys(TranslateTerminalInput(burst));
}

void TerminalView::AfterWait(std::span<const pollfd> fds) {
  if (fds.size() < 2) return;
  if (fds[1].revents & POLLIN) Resize();
  if (fds[0].revents & (POLLHUP | POLLERR | POLLNVAL)) {
    lost_ = true;
    return;
  }
  if (fds[0].revents & POLLIN) ReadKeys();
}

void TerminalView::Suspend() {
  if (!active() || suspended_) return;
  set_term(screen_);
  Draw(false);
  def_prog_mode();
  endwin();
  suspended_ = true;
}

void TerminalView::Resume() {
  if (!active() || !suspended_) return;
  suspended_ = false;
  set_term(screen_);
  reset_prog_mode();
  // The terminal may have changed size, and its keypad mode, while away.
  keypad(stdscr, FALSE);
  keypad(stdscr, TRUE);
  winsize size{};
  if (ioctl(fileno(out_), TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0) {
    resize_term(size.ws_row, size.ws_col);
  }
  cursorState_ = -1;
  Draw(true);
}

void TerminalView::Stop() {
  if (!active()) return;
  // The last changes go out as a wait would have drawn them.
  if (framePending_) Draw(false);
  host::UnregisterWaitParticipant(this);
  set_term(screen_);
  if (!suspended_) {
    curs_set(1);
    endwin();
  }
  delscreen(screen_);
  screen_ = nullptr;
  SignalRestore& r = r_;
  if (r.termiosValid) tcsetattr(r.termFd, TCSANOW, &r.termiosSaved);
  for (int i = 0; i < kFatalCount; ++i) sigaction(kFatalSignals[i], &r.previousFatal[i], nullptr);
  sigaction(SIGWINCH, &r.previousWinch, nullptr);
  r.fd = -1;
  r.termiosValid = false;
  r.sequenceLength = 0;
  // The alternate stack is this record's memory: it goes with the view.
  if (r.ownStack) {
    stack_t off{};
    off.ss_flags = SS_DISABLE;
    sigaltstack(&off, nullptr);
    r.ownStack = false;
  }
  fclose(in_);
  fclose(out_);
  in_ = out_ = nullptr;
  close(r.winchPipe[0]);
  close(r.winchPipe[1]);
  r.winchPipe[0] = r.winchPipe[1] = -1;
  std::setlocale(LC_CTYPE, previousLocale_.c_str());
}

}  // namespace

bool ViewStart(int inFd, int outFd, const char* term) { return View().Start(inFd, outFd, term); }
void ViewStop() { View().Stop(); }
void ViewRestoreFromSignal() { RestoreTerminalFromSignal(); }
bool ViewHasColours() { return View().colours(); }
void ViewBell() { View().Bell(); }
void ViewSuspend() { View().Suspend(); }
void ViewResume() { View().Resume(); }
void ViewDraw(bool full) { View().Draw(full); }

}  // namespace console
