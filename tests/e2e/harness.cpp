/*
 * Starts a program on pseudo-terminals, plays the people at both ends and keeps what it sends.
 * Session reads the pty masters in Pump and feeds each side's bytes to a Terminal, a libvterm
 * emulator whose screen the tests search. Keys and the emulator's own replies travel the other
 * way: they collect in the Terminal's output_ until FlushTerminalOutput writes them to the master.
 * No thread runs in the background, so the program's output comes in while a call such as
 * WaitUntil, WaitForExit or Pump is running. RunToEnd does without terminals and collects both
 * output streams through pipes.
 */
#include "e2e/harness.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <vterm.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "text/cp437.h"

extern char** environ;

namespace e2e {

// ---- Terminal ----

struct TerminalCallbacks {
  // Both properties kept here are booleans, so value->boolean is the union member to read.
  // Returning 1 tells libvterm that the change was accepted.
  static int SetTermProp(VTermProp prop, VTermValue* value, void* user) {
    auto* t = static_cast<Terminal*>(user);
    if (prop == VTERM_PROP_CURSORVISIBLE) t->cursorVisible_ = value->boolean;
    if (prop == VTERM_PROP_ALTSCREEN) t->altScreen_ = value->boolean;
    return 1;
  }
  static int Bell(void* user) {
    ++static_cast<Terminal*>(user)->bells_;
    return 1;
  }
  // libvterm calls this for encoded keys as well as for answers to the program's queries, so both
  // share output_ in the order they arose.
  static void Output(const char* bytes, size_t length, void* user) {
    static_cast<Terminal*>(user)->output_.append(bytes, length);
  }
};

namespace {

// The entries go by position and must follow the order of libvterm's struct. libvterm keeps the
// pointer it is given, so the table has to outlive each Terminal, which static storage ensures.
const VTermScreenCallbacks kScreenCallbacks = {
    nullptr,                         // damage
    nullptr,                         // moverect
    nullptr,                         // movecursor
    TerminalCallbacks::SetTermProp,  // settermprop
    TerminalCallbacks::Bell,         // bell
    nullptr,                         // resize
    nullptr,                         // sb_pushline
    nullptr,                         // sb_popline
};

// Maps a cell's colour to a palette index or to one of two marker values. The default test has to
// come first: a default colour also carries an ordinary colour value, and would otherwise be
// reported as that.
int ColourIndex(const VTermColor& colour, bool foreground) {
  if (foreground ? VTERM_COLOR_IS_DEFAULT_FG(&colour) : VTERM_COLOR_IS_DEFAULT_BG(&colour))
    return kDefaultColour;
  if (VTERM_COLOR_IS_INDEXED(&colour)) return colour.indexed.idx;
  return kRgbColour;
}

// Turns UTF-8 into code points for vterm_keyboard_unichar, which takes one at a time. The lead
// byte gives the number of bytes that follow and the mask for its own bits: for C3 A9, extra is 1,
// the mask 0x1F leaves 3, and (3 << 6) | 0x29 gives U+00E9. The input is taken to be valid; a
// sequence cut off at the end yields a code point from the bytes there are.
std::u32string DecodeUtf8(std::string_view utf8) {
  std::u32string out;
  std::size_t i = 0;
  while (i < utf8.size()) {
    auto lead = static_cast<unsigned char>(utf8[i]);
    int extra = lead < 0x80 ? 0 : lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC0 ? 1 : 0;
    char32_t cp = extra == 0 ? lead : lead & (0x3F >> extra);
    for (int k = 1; k <= extra && i + static_cast<std::size_t>(k) < utf8.size(); ++k) {
      cp = (cp << 6) | (static_cast<unsigned char>(utf8[i + static_cast<std::size_t>(k)]) & 0x3F);
    }
    out.push_back(cp);
    i += static_cast<std::size_t>(extra) + 1;
  }
  return out;
}

// The flags are joined in an int because C++ does not turn the result of | back into the enum by
// itself.
VTermModifier Modifiers(bool alt, bool ctrl, bool shift) {
  int m = VTERM_MOD_NONE;
  if (alt) m |= VTERM_MOD_ALT;
  if (ctrl) m |= VTERM_MOD_CTRL;
  if (shift) m |= VTERM_MOD_SHIFT;
  return static_cast<VTermModifier>(m);
}

VTermKey ToVTermKey(Key key) {
  switch (key) {
    case Key::kEnter:
      return VTERM_KEY_ENTER;
    case Key::kTab:
      return VTERM_KEY_TAB;
    case Key::kBackspace:
      return VTERM_KEY_BACKSPACE;
    case Key::kEscape:
      return VTERM_KEY_ESCAPE;
    case Key::kUp:
      return VTERM_KEY_UP;
    case Key::kDown:
      return VTERM_KEY_DOWN;
    case Key::kLeft:
      return VTERM_KEY_LEFT;
    case Key::kRight:
      return VTERM_KEY_RIGHT;
    case Key::kInsert:
      return VTERM_KEY_INS;
    case Key::kDelete:
      return VTERM_KEY_DEL;
    case Key::kHome:
      return VTERM_KEY_HOME;
    case Key::kEnd:
      return VTERM_KEY_END;
    case Key::kPageUp:
      return VTERM_KEY_PAGEUP;
    case Key::kPageDown:
      return VTERM_KEY_PAGEDOWN;
    default:
      // What has no case above is taken for a function key, so the enumerators from kF1 on must be
      // consecutive: kF10 is 9 past kF1 and becomes function key 10. A new key of another kind
      // needs its own case.
      return static_cast<VTermKey>(
          VTERM_KEY_FUNCTION(static_cast<int>(key) - static_cast<int>(Key::kF1) + 1));
  }
}

}  // namespace

// libvterm stores this as the callbacks' user pointer, so a Terminal must stay at its address
// while it lives. The alternate screen has to be enabled, or libvterm turns down the switch to it
// and altScreen_ stays as it was. The reset comes last so that the properties it sets already
// reach the callbacks.
Terminal::Terminal(int rows, int columns) : rows_(rows), columns_(columns) {
  vt_ = vterm_new(rows, columns);
  vterm_set_utf8(vt_, 1);
  vterm_output_set_callback(vt_, TerminalCallbacks::Output, this);
  screen_ = vterm_obtain_screen(vt_);
  vterm_screen_set_callbacks(screen_, &kScreenCallbacks, this);
  vterm_screen_enable_altscreen(screen_, 1);
  vterm_screen_reset(screen_, 1);
}

// The screen belongs to vt_ and is freed with it.
Terminal::~Terminal() { vterm_free(vt_); }

void Terminal::Feed(std::string_view bytes) { vterm_input_write(vt_, bytes.data(), bytes.size()); }

// rows_ and columns_ change together with the emulator, since CellAt checks its bounds against
// them and RowText and ScreenText loop over them.
void Terminal::Resize(int rows, int columns) {
  rows_ = rows;
  columns_ = columns;
  vterm_set_size(vt_, rows, columns);
}

// Rows and columns count from 1 here and from 0 in libvterm, so (1, 1) reads position {0, 0}. A
// place outside the screen gives a default Cell instead of an error. An empty cell reads as a
// space, and of a cell with combining characters just the first code point is kept.
Cell Terminal::CellAt(int row, int column) const {
  VTermScreenCell raw{};
  Cell cell;
  if (row < 1 || column < 1 || row > rows_ || column > columns_) return cell;
  vterm_screen_get_cell(screen_, VTermPos{row - 1, column - 1}, &raw);
  cell.ch = raw.chars[0] == 0 ? U' ' : static_cast<char32_t>(raw.chars[0]);
  cell.fg = ColourIndex(raw.fg, true);
  cell.bg = ColourIndex(raw.bg, false);
  cell.bold = raw.attrs.bold;
  cell.underline = raw.attrs.underline != 0;
  cell.blink = raw.attrs.blink;
  cell.reverse = raw.attrs.reverse;
  return cell;
}

// The row comes at its full width, blanks at the right included.
std::string Terminal::RowText(int row) const {
  std::string text;
  for (int c = 1; c <= columns_; ++c) text::AppendUtf8(text, CellAt(row, c).ch);
  return text;
}

std::string Terminal::ScreenText() const {
  std::string text;
  for (int r = 1; r <= rows_; ++r) {
    if (r > 1) text.push_back('\n');
    text += RowText(r);
  }
  return text;
}

// ScreenText puts a newline between rows, so a text that wraps from one row to the next is not
// found. Search for a part that fits on one row.
bool Terminal::Contains(std::string_view utf8) const {
  return ScreenText().find(utf8) != std::string::npos;
}

int Terminal::cursorRow() const {
  VTermPos pos;
  vterm_state_get_cursorpos(vterm_obtain_state(vt_), &pos);
  return pos.row + 1;
}

int Terminal::cursorColumn() const {
  VTermPos pos;
  vterm_state_get_cursorpos(vterm_obtain_state(vt_), &pos);
  return pos.col + 1;
}

// The bytes depend on the modes the program has set in the emulator, as a real terminal's cursor
// keys do. They wait in output_ until the Session flushes them.
void Terminal::PressKey(Key key, bool alt, bool ctrl, bool shift) {
  vterm_keyboard_key(vt_, ToVTermKey(key), Modifiers(alt, ctrl, shift));
}

void Terminal::TypeText(std::string_view utf8, bool alt) {
  for (char32_t cp : DecodeUtf8(utf8))
    vterm_keyboard_unichar(vt_, cp, Modifiers(alt, false, false));
}

// The swap leaves output_ empty, so bytes are handed out once.
std::string Terminal::TakeOutput() {
  std::string out;
  out.swap(output_);
  return out;
}

// ---- helpers ----

std::string CallerBytesToUtf8(std::string_view cp437) {
  std::string out;
  for (char c : cp437) {
    auto b = static_cast<unsigned char>(c);
    // These control bytes go through unchanged, so that line ends, bells and escape sequences work
    // in the emulator. The other bytes below 0x20, and those from 0x7F up, are looked up as CP437
    // characters: 0x1B still begins a sequence, while 0x01 becomes a glyph.
    bool control = b == 0x00 || b == 0x07 || b == 0x08 || b == 0x09 || b == 0x0A || b == 0x0C ||
                   b == 0x0D || b == 0x1B;
    if (b < 0x7F && (b >= 0x20 || control)) {
      out.push_back(c);
    } else {
      text::AppendUtf8(out, text::Cp437ToUnicode(b));
    }
  }
  return out;
}

namespace {
// PC attributes keep blue in bit 0 and red in bit 2, ANSI numbers them the other way round; the
// table swaps the two bits, so PC blue 1 becomes 4 and PC red 4 becomes 1.
constexpr int kPcToAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7};
}  // namespace

// Bit 3 is the bright bit and moves the colour into the palette's upper eight: attribute 0x1E has
// foreground 14, which gives kPcToAnsi[6] + 8 = 11. Its background, 1, gives 4.
int PcForegroundIndex(std::uint8_t attribute) {
  return kPcToAnsi[attribute & 7] + ((attribute & 8) ? 8 : 0);
}
// Bit 7 is masked off, so the result stays within 0 to 7.
int PcBackgroundIndex(std::uint8_t attribute) { return kPcToAnsi[(attribute >> 4) & 7]; }

// Takes the first directory of the colon-separated build setting that has an executable of this
// name. With none it returns an empty string, which Session and RunToEnd refuse as a path.
std::string BuiltProgram(std::string_view name) {
  std::stringstream dirs(GANVIX_E2E_PROGRAM_DIRS);
  std::string dir;
  while (std::getline(dirs, dir, ':')) {
    std::string path = dir + "/" + std::string(name);
    if (access(path.c_str(), X_OK) == 0) return path;
  }
  return std::string();
}

// A file that cannot be opened reads as an empty string, just like an empty file.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// ---- Session ----

namespace {

// A plain holder that closes nothing: the Session takes over the descriptors.
struct Pty {
  int master = -1;
  int slave = -1;
  std::string slavePath;
};

// The size is set before the program starts, so its first look at the terminal finds the right
// one. O_NOCTTY keeps the test process from gaining a controlling terminal, and O_CLOEXEC keeps
// these descriptors out of the program.
Pty OpenPty(int rows, int columns) {
  Pty pty;
  pty.master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (pty.master < 0 || grantpt(pty.master) != 0 || unlockpt(pty.master) != 0)
    throw std::runtime_error("no pty");
  char name[128];
  if (ptsname_r(pty.master, name, sizeof name) != 0) throw std::runtime_error("no pty name");
  pty.slavePath = name;
  winsize size{};
  size.ws_row = static_cast<unsigned short>(rows);
  size.ws_col = static_cast<unsigned short>(columns);
  ioctl(pty.master, TIOCSWINSZ, &size);
  pty.slave = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (pty.slave < 0) throw std::runtime_error("cannot open pty slave");
  // ReadAvailable reads until EAGAIN and WriteAll pumps on it, so both need a master that does not
  // block.
  fcntl(pty.master, F_SETFL, fcntl(pty.master, F_GETFL) | O_NONBLOCK);
  return pty;
}

// Inherited entries come first, without those that extra or options.env name again. Whole names
// are compared, so TERM=xterm replaces TERM but leaves TERMINFO alone. LINES and COLUMNS are
// dropped from the inherited entries alone; a test can still set them in options.env.
std::vector<std::string> BuildEnvironment(const ProgramOptions& options,
                                          const std::vector<std::string>& extra) {
  std::vector<std::string> env;
  auto nameOf = [](const std::string& entry) { return entry.substr(0, entry.find('=')); };
  std::vector<std::string> overrides = extra;
  overrides.insert(overrides.end(), options.env.begin(), options.env.end());
  for (char** e = environ; *e != nullptr; ++e) {
    std::string entry = *e;
    std::string name = nameOf(entry);
    // ncurses would take these over the pty's size.
    if (name == "LINES" || name == "COLUMNS") continue;
    bool replaced = false;
    for (const std::string& o : overrides) replaced = replaced || nameOf(o) == name;
    if (!replaced) env.push_back(entry);
  }
  env.insert(env.end(), overrides.begin(), overrides.end());
  return env;
}

// Doors started here listen for attaching sysops in a run directory of this
// test process, removed at its end, so that the doors a test kills leave no
// sockets behind on the machine and tests never see each other's doors.
const std::string& PrivateRunDirectory() {
  static testing_support::TempDir dir;
  static const std::string path = dir.At("run");
  return path;
}

// Builds the null-terminated array execve wants. The pointers lead into the strings themselves, so
// the vector must stay alive and unchanged until the exec.
std::vector<char*> Pointers(std::vector<std::string>& strings) {
  std::vector<char*> p;
  for (std::string& s : strings) p.push_back(s.data());
  p.push_back(nullptr);
  return p;
}

}  // namespace

// There are two layouts. Normally the sysop's pty is the program's controlling terminal and
// standard input and output, and the caller's line, if wanted, is a second pty that the program
// opens by its path. With callerOnStdio the caller's pty takes that first place and no sysop
// terminal exists, so sysop_ stays null and the sysop's methods must not be used.
Session::Session(ProgramOptions options) : options_(std::move(options)) {
  if (options_.path.empty()) throw std::runtime_error("no program to run");
  std::vector<std::string> extra = {"TERM=" + options_.term};
  bool runDirectoryGiven = false;
  for (const std::string& e : options_.env) {
    runDirectoryGiven = runDirectoryGiven || e.rfind("GANVIX_RUN_DIR=", 0) == 0;
  }
  if (!runDirectoryGiven) extra.push_back("GANVIX_RUN_DIR=" + PrivateRunDirectory());
  // Leak reports of the sanitizer build leave out the one known ncurses leak.
  const char* lsan = std::getenv("LSAN_OPTIONS");
  // Inherited options stay in front and the harness's follow after a colon: verbosity=1 becomes
  // verbosity=1:print_suppressions=0 and so on. An unset or empty variable adds no colon.
  extra.push_back(std::string("LSAN_OPTIONS=") +
                  (lsan && *lsan ? std::string(lsan) + ":" : std::string()) +
                  "print_suppressions=0:suppressions=" GANVIX_E2E_LSAN_SUPPRESSIONS);
  Pty sysopPty, callerPty;
  if (!options_.callerOnStdio) {
    sysopPty = OpenPty(options_.rows, options_.columns);
    sysopMaster_ = sysopPty.master;
    sysop_ = std::make_unique<Terminal>(options_.rows, options_.columns);
  }
  if (options_.callerLine || options_.callerOnStdio) {
    callerPty = OpenPty(options_.callerRows, options_.callerColumns);
    callerMaster_ = callerPty.master;
    callerSlave_ = callerPty.slave;
    // A raw line hands bytes over unchanged, with no echo and no newline translation. Without this
    // the program meets the pty with the kernel's cooked settings.
    if (options_.callerRaw) {
      termios raw{};
      tcgetattr(callerSlave_, &raw);
      cfmakeraw(&raw);
      tcsetattr(callerSlave_, TCSANOW, &raw);
    }
    caller_ = std::make_unique<Terminal>(options_.callerRows, options_.callerColumns);
    if (!options_.callerLineVariable.empty()) {
      extra.push_back(options_.callerLineVariable + "=" +
                      (options_.callerOnStdio ? "stdio" : callerPty.slavePath));
    }
  }
  int errPipe[2];
  if (pipe2(errPipe, O_CLOEXEC) != 0) throw std::runtime_error("no pipe");
  stderrPipe_ = errPipe[0];
  fcntl(stderrPipe_, F_SETFL, fcntl(stderrPipe_, F_GETFL) | O_NONBLOCK);

  std::vector<std::string> env = BuildEnvironment(options_, extra);
  std::vector<std::string> argv = {options_.path};
  argv.insert(argv.end(), options_.args.begin(), options_.args.end());
  // Strings and pointer arrays are made before the fork, which leaves the child little more than
  // system calls to do.
  std::vector<char*> envp = Pointers(env);
  std::vector<char*> argvp = Pointers(argv);
  std::string terminalPath = options_.callerOnStdio ? callerPty.slavePath : sysopPty.slavePath;
  const char* workingDirectory =
      options_.workingDirectory.empty() ? nullptr : options_.workingDirectory.c_str();

  bool standardErrorToCaller = options_.callerOnStdio && options_.standardErrorToCaller;
  pid_ = fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    // A new session has no controlling terminal, which TIOCSCTTY requires; the pty then delivers
    // its hang-up and resize signals to the program.
    setsid();
    int terminal = open(terminalPath.c_str(), O_RDWR);
    // The child leaves by _exit, so the test process's exit handlers and buffered output do not
    // run twice. 126 means the setup failed, 127 that the program could not be executed.
    if (terminal < 0) _exit(126);
    ioctl(terminal, TIOCSCTTY, 0);
    dup2(terminal, 0);
    dup2(terminal, 1);
    dup2(standardErrorToCaller ? terminal : errPipe[1], 2);
    if (terminal > 2) close(terminal);
    if (workingDirectory != nullptr && chdir(workingDirectory) != 0) _exit(126);
    // An ignored signal stays ignored across execve, so the default is put back whatever the test
    // process has set.
    signal(SIGPIPE, SIG_DFL);
    execve(argvp[0], argvp.data(), envp.data());
    _exit(127);
  }
  // While this copy of the write end is open, the pipe cannot report its end.
  close(errPipe[1]);
  // The sysop's slave stays open here too: its settings can be read back after
  // the program ends, and its last output is never cut off by a hang-up.
  if (sysopPty.slave >= 0) sysopSlave_ = sysopPty.slave;
}

// A program still running is killed and then waited for, so that no zombie stays behind.
Session::~Session() {
  if (running()) {
    kill(pid_, SIGKILL);
    int status;
    waitpid(pid_, &status, 0);
  }
  for (int fd : {sysopMaster_, sysopSlave_, callerMaster_, callerSlave_, stderrPipe_}) {
    if (fd >= 0) close(fd);
  }
}

// Writes as much as it can and reports nothing: it gives up quietly on an error, or when the
// program has not made room by the deadline. Pumping in between avoids a deadlock in which the
// program waits for its output to be read while the harness waits for it to read.
void Session::WriteAll(int fd, std::string_view bytes) {
  std::size_t done = 0;
  auto deadline = std::chrono::steady_clock::now() + kDefaultTimeout;
  while (done < bytes.size() && fd >= 0) {
    ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
    } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
      // The program is not reading: take in its output so it can go on.
      Pump(10ms);
      if (std::chrono::steady_clock::now() > deadline) return;
    } else {
      return;
    }
  }
}

// The output is taken out before it is written, because WriteAll may come back here through Pump
// and would otherwise send it twice.
void Session::FlushTerminalOutput() {
  if (sysop_) {
    std::string out = sysop_->TakeOutput();
    if (!out.empty()) WriteAll(sysopMaster_, out);
  }
  if (caller_ && callerMaster_ >= 0) {
    std::string out = caller_->TakeOutput();
    if (!out.empty()) WriteAll(callerMaster_, out);
  }
}

void Session::Type(std::string_view utf8) {
  sysop_->TypeText(utf8);
  FlushTerminalOutput();
}

// Goes around the emulator, for exact bytes; Type and Press let the emulator encode them.
void Session::TypeBytes(std::string_view bytes) { WriteAll(sysopMaster_, bytes); }

void Session::Press(Key key, bool alt, bool ctrl, bool shift) {
  sysop_->PressKey(key, alt, ctrl, shift);
  FlushTerminalOutput();
}

void Session::PressAlt(char letter) {
  sysop_->TypeText(std::string_view(&letter, 1), true);
  FlushTerminalOutput();
}

void Session::CallerTypeBytes(std::string_view bytes) { WriteAll(callerMaster_, bytes); }

void Session::CallerPress(Key key) {
  caller_->PressKey(key);
  FlushTerminalOutput();
}

// Closing the master is what the program notices as a hang-up. caller_ and the bytes received
// stay, so a test can still look at them, and the -1 values make Pump and WriteAll pass this side
// over.
void Session::HangUpCaller() {
  if (callerSlave_ >= 0) close(callerSlave_);
  if (callerMaster_ >= 0) close(callerMaster_);
  callerSlave_ = callerMaster_ = -1;
}

void Session::ResizeSysop(int rows, int columns) {
  winsize size{};
  size.ws_row = static_cast<unsigned short>(rows);
  size.ws_col = static_cast<unsigned short>(columns);
  // The emulator changes size first, so that the redraw the program sends on SIGWINCH lands on a
  // screen of the new size.
  sysop_->Resize(rows, columns);
  ioctl(sysopMaster_, TIOCSWINSZ, &size);  // the kernel sends SIGWINCH
}

void Session::ResizeCaller(int rows, int columns) {
  winsize size{};
  size.ws_row = static_cast<unsigned short>(rows);
  size.ws_col = static_cast<unsigned short>(columns);
  caller_->Resize(rows, columns);
  // SIGWINCH to the program too, when the pty is its terminal (stdio).
  ioctl(callerMaster_, TIOCSWINSZ, &size);
}

// Waits for output up to the given time, takes in all there is and sends the emulators' replies.
// It returns as soon as one side has something. A paused side is not read, so its output backs up
// in the kernel as on a stalled line.
void Session::Pump(std::chrono::milliseconds wait) {
  std::vector<pollfd> fds;
  for (int fd : {sysopMaster_, callerMaster_, stderrPipe_}) {
    if (fd == callerMaster_ && callerPaused_) continue;
    if (fd == sysopMaster_ && sysopPaused_) continue;
    if (fd >= 0) fds.push_back(pollfd{fd, POLLIN, 0});
  }
  if (fds.empty()) {
    // With nothing to watch it still sleeps, so that the waiting loops do not spin.
    if (wait.count() > 0) poll(nullptr, 0, static_cast<int>(wait.count()));
    return;
  }
  int n = poll(fds.data(), fds.size(), static_cast<int>(wait.count()));
  if (n <= 0) return;
  for (const pollfd& p : fds) {
    if (p.revents != 0) ReadAvailable(p.fd);
  }
  // Replies to the program's queries are dropped before the flush if the caller's terminal is not
  // to answer. Keys are not lost by this: CallerPress flushes them at once.
  if (caller_ && !options_.callerAnswers) caller_->TakeOutput();
  FlushTerminalOutput();
}

void Session::ReadAvailable(int fd) {
  char buffer[65536];
  for (;;) {
    ssize_t got = read(fd, buffer, sizeof buffer);
    if (got > 0) {
      std::string_view bytes(buffer, static_cast<std::size_t>(got));
      if (fd == sysopMaster_) {
        sysopBytes_.append(bytes);
        sysop_->Feed(bytes);
      } else if (fd == callerMaster_) {
        callerBytes_.append(bytes);
        // CP437 is translated byte by byte, so it does not matter where a read splits the stream.
        caller_->Feed(options_.callerUtf8 ? std::string(bytes) : CallerBytesToUtf8(bytes));
      } else {
        stderr_.append(bytes);
      }
      continue;
    }
    if (got < 0 && errno == EINTR) continue;
    if (got < 0 && errno == EAGAIN) return;
    // End of file or EIO: that side is gone for good.
    if (fd == stderrPipe_) {
      close(stderrPipe_);
      stderrPipe_ = -1;
    } else if (fd == sysopMaster_ && sysopSlave_ < 0) {
      close(sysopMaster_);
      sysopMaster_ = -1;
    }
    return;
  }
}

void Session::Drain() {
  // poll() may not yet show bytes a pty still holds in its kernel buffer, but
  // a read of the master pushes them through first; so every side is read
  // until it has nothing, whatever poll says.
  for (int fd : {sysopMaster_, callerMaster_, stderrPipe_}) {
    if (fd == callerMaster_ && callerPaused_) continue;
    if (fd == sysopMaster_ && sysopPaused_) continue;
    if (fd >= 0) ReadAvailable(fd);
  }
  // Unlike Pump, this writes nothing back to the program.
  if (caller_ && !options_.callerAnswers) caller_->TakeOutput();
}

// The condition is tested after a Pump, so it sees fresh output, and at least once even with a
// timeout of zero. Waits last at most 50 ms each because a condition such as the program's end may
// come true without any output.
bool Session::WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    Pump();
    if (condition()) return true;
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    Pump(std::min(left, std::chrono::milliseconds(50)));
  }
}

bool Session::WaitForText(std::string_view utf8, std::chrono::milliseconds timeout) {
  return WaitUntil([&] { return sysop_->Contains(utf8); }, timeout);
}

// A text already on the screen counts at once. To wait for a prompt's next appearance, first wait
// for something that shows the old one is gone.
bool Session::WaitForCallerText(std::string_view utf8, std::chrono::milliseconds timeout) {
  return WaitUntil([&] { return caller_->Contains(utf8); }, timeout);
}

// The first call after the end reaps the process and stores its status, and later calls answer
// from exitStatus_. Death by a signal becomes 128 plus its number, as in a shell: SIGQUIT, 3,
// gives 131.
bool Session::running() {
  if (exitStatus_ >= 0 || pid_ <= 0) return false;
  int status = 0;
  pid_t r = waitpid(pid_, &status, WNOHANG);
  if (r == 0) return true;
  exitStatus_ = WIFEXITED(status)     ? WEXITSTATUS(status)
                : WIFSIGNALED(status) ? 128 + WTERMSIG(status)
                                      : 255;
  return false;
}

// Returns -1 if the time runs out; the program then goes on running until the destructor kills it.
int Session::WaitForExit(std::chrono::milliseconds timeout) {
  if (!WaitUntil([this] { return !running(); }, timeout)) return -1;
  // Take in the last output: the program may have written it just before
  // ending. Its writes are all done, so reading until nothing is left gets
  // everything; a child it left behind may still hold standard error, which
  // is read only as far as it goes now.
  Drain();
  for (int i = 0; i < 20; ++i) Pump(5ms);
  Drain();
  return exitStatus_;
}

// Asking running() first keeps the signal from a process id that was already reaped and may belong
// to another process.
void Session::Kill(int sig) {
  if (running()) kill(pid_, sig);
}

namespace {

bool IsCooked(int fd) {
  termios t{};
  if (fd < 0 || tcgetattr(fd, &t) != 0) return false;
  // All four flags must be set: line editing, echo, signal keys and carriage return to newline.
  // cfmakeraw clears each of them.
  return (t.c_lflag & ICANON) && (t.c_lflag & ECHO) && (t.c_lflag & ISIG) && (t.c_iflag & ICRNL);
}

}  // namespace

bool Session::SysopTerminalIsCooked() const {
  // The slave is asked first because it stays open here after the program has ended, which keeps
  // the settings readable.
  return IsCooked(sysopSlave_ >= 0 ? sysopSlave_ : sysopMaster_);
}

bool Session::CallerTerminalIsCooked() const {
  return IsCooked(callerSlave_ >= 0 ? callerSlave_ : callerMaster_);
}

// ---- RunToEnd ----

ProgramOutput RunToEnd(const ProgramOptions& options, std::chrono::milliseconds timeout) {
  if (options.path.empty()) throw std::runtime_error("no program to run");
  const char* lsan = std::getenv("LSAN_OPTIONS");
  std::vector<std::string> extra = {
      "TERM=" + options.term,
      std::string("LSAN_OPTIONS=") + (lsan && *lsan ? std::string(lsan) + ":" : std::string()) +
          "print_suppressions=0:suppressions=" GANVIX_E2E_LSAN_SUPPRESSIONS};
  std::vector<std::string> env = BuildEnvironment(options, extra);
  std::vector<std::string> argv = {options.path};
  argv.insert(argv.end(), options.args.begin(), options.args.end());
  std::vector<char*> envp = Pointers(env);
  std::vector<char*> argvp = Pointers(argv);
  const char* workingDirectory =
      options.workingDirectory.empty() ? nullptr : options.workingDirectory.c_str();
  int outPipe[2], errPipe[2];
  if (pipe2(outPipe, O_CLOEXEC) != 0 || pipe2(errPipe, O_CLOEXEC) != 0) {
    throw std::runtime_error("no pipe");
  }
  pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    setsid();  // no controlling terminal, as under a board's scheduler or cron
    int null = open("/dev/null", O_RDONLY);
    if (null < 0) _exit(126);
    dup2(null, 0);
    dup2(outPipe[1], 1);
    dup2(errPipe[1], 2);
    if (workingDirectory != nullptr && chdir(workingDirectory) != 0) _exit(126);
    signal(SIGPIPE, SIG_DFL);
    execve(argvp[0], argvp.data(), envp.data());
    _exit(127);
  }
  // With the parent's write ends closed, end of file arrives once the program and any children
  // holding the pipes are done.
  close(outPipe[1]);
  close(errPipe[1]);
  ProgramOutput result;
  auto deadline = std::chrono::steady_clock::now() + timeout;
  pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
  std::string* sinks[2] = {&result.standardOutput, &result.standardError};
  int openPipes = 2;
  // Both pipes are watched together, so a program that fills one while the other is idle cannot
  // get stuck. The loop ends when both have closed or time is up.
  while (openPipes > 0) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    if (poll(fds, 2, static_cast<int>(left.count())) <= 0) continue;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      char buffer[4096];
      ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        sinks[i]->append(buffer, static_cast<std::size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        close(fds[i].fd);
        // poll skips entries with a negative descriptor, which retires this pipe while the other
        // goes on.
        fds[i].fd = -1;
        --openPipes;
      }
    }
  }
  for (pollfd& fd : fds) {
    if (fd.fd >= 0) close(fd.fd);
  }
  int status = 0;
  // The child has not been waited for yet, so pid is still its own, and the kill lets the waitpid
  // below return. Output gathered up to then is still in the result.
  if (openPipes > 0) kill(pid, SIGKILL);  // out of time: the result says -1
  waitpid(pid, &status, 0);
  if (openPipes > 0) {
    result.exitCode = -1;
  } else if (WIFEXITED(status)) {
    result.exitCode = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    result.exitCode = 128 + WTERMSIG(status);
  }
  return result;
}

}  // namespace e2e
