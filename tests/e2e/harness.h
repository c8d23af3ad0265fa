// End-to-end harness: runs a built program as a sysop and a caller would meet
// it. The program's stdin/stdout is a pty (the sysop's terminal) of a chosen
// size and TERM; what it draws is read back through libvterm, a real terminal
// emulator, cell by cell. Optionally a second pty is the caller's line, passed
// to the program in an environment variable; what the caller receives is taken
// as code page 437, turned into Unicode and fed to a second emulator. Keys are
// typed through the emulators, so they arrive as that terminal would send them.
// Every wait has a timeout; nothing here sleeps for a fixed time.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "support/temp_dir.h"

struct VTerm;
struct VTermScreen;

namespace e2e {

using namespace std::chrono_literals;

// Generous, because the tests also run under the sanitizers on a busy machine.
constexpr std::chrono::milliseconds kDefaultTimeout = 20s;

// Whether the tests (and so the door beside them) are built with the address
// sanitizer, whose shadow memory and quarantine change any memory figure.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kAddressSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kAddressSanitized = true;
#else
constexpr bool kAddressSanitized = false;
#endif
#else
constexpr bool kAddressSanitized = false;
#endif

// One cell as the emulator shows it. Colours are palette indexes (0-255, the
// ANSI order: 0 black, 1 red, 2 green, 3 yellow, 4 blue, 5 magenta, 6 cyan,
// 7 white, 8-15 bright), kDefaultColour for the terminal's default, or
// kRgbColour for a direct colour.
constexpr int kDefaultColour = -1;
constexpr int kRgbColour = -2;
struct Cell {
  char32_t ch = U' ';  // U' ' for an empty cell
  int fg = kDefaultColour;
  int bg = kDefaultColour;
  bool bold = false;
  bool underline = false;
  bool blink = false;
  bool reverse = false;
};

// Named keys, sent as the emulated terminal sends them in its current modes.
enum class Key {
  kEnter,
  kTab,
  kBackspace,
  kEscape,
  kUp,
  kDown,
  kLeft,
  kRight,
  kInsert,
  kDelete,
  kHome,
  kEnd,
  kPageUp,
  kPageDown,
  kF1,
  kF2,
  kF3,
  kF4,
  kF5,
  kF6,
  kF7,
  kF8,
  kF9,
  kF10,
  kF11,
  kF12,
};

// A terminal emulator (libvterm) of a fixed size. Rows and columns are 1-based.
class Terminal {
 public:
  Terminal(int rows, int columns);
  ~Terminal();
  Terminal(const Terminal&) = delete;
  Terminal& operator=(const Terminal&) = delete;

  void Feed(std::string_view bytes);  // bytes from the program (UTF-8 text, escapes)
  void Resize(int rows, int columns);
  int rows() const { return rows_; }
  int columns() const { return columns_; }

  Cell CellAt(int row, int column) const;
  std::string RowText(int row) const;  // UTF-8, trailing blanks kept
  std::string ScreenText() const;      // all rows joined by '\n'
  bool Contains(std::string_view utf8) const;
  int cursorRow() const;
  int cursorColumn() const;
  bool cursorVisible() const { return cursorVisible_; }
  bool altScreen() const { return altScreen_; }
  int bells() const { return bells_; }

  // What the terminal sends for a key or typed text (taken by TakeOutput).
  void PressKey(Key key, bool alt = false, bool ctrl = false, bool shift = false);
  void TypeText(std::string_view utf8, bool alt = false);
  std::string TakeOutput();

 private:
  friend struct TerminalCallbacks;
  ::VTerm* vt_;
  ::VTermScreen* screen_;
  int rows_, columns_;
  bool cursorVisible_ = true;
  bool altScreen_ = false;
  int bells_ = 0;
  std::string output_;
};

struct ProgramOptions {
  std::string path;               // the program to run
  std::vector<std::string> args;  // arguments after argv[0]
  std::vector<std::string> env;   // "NAME=value", added to (or replacing) the harness's own
  std::string workingDirectory;   // empty: the harness's own
  int rows = 25, columns = 80;    // the sysop's terminal
  std::string term = "xterm-256color";
  // The caller's line: a second pty whose slave path goes to the program as
  // callerLineVariable=<path>. callerOnStdio instead makes the caller's pty the
  // program's stdin and stdout (callerLineVariable=stdio), with no sysop terminal.
  // An empty callerLineVariable sets no variable: the door finds the line itself.
  // With callerOnStdio: standard error is the caller's terminal too, as a
  // board's pty gives it (else it is the pipe standardError() reads).
  bool standardErrorToCaller = false;
  bool callerLine = false;
  bool callerOnStdio = false;
  std::string callerLineVariable = "GANVIX_COM1";
  int callerRows = 25, callerColumns = 80;
  // Whether the caller's terminal answers what the program asks of it (the
  // cursor-position report); false is a terminal that sends only its keys.
  bool callerAnswers = true;
  // The caller's terminal speaks UTF-8: what the caller receives is fed to its
  // emulator as it comes, not read as code page 437. (Either way the emulator
  // is a terminal of today: ESC [2J leaves its cursor where it was, and a form
  // feed is a line feed.)
  bool callerUtf8 = false;
  // The caller's pty starts raw, as a terminal program sets it; false leaves
  // the pty's own cooked defaults, as a board that hands over a fresh pty.
  bool callerRaw = true;
};

// A running program with its terminals. The destructor kills it if still running.
class Session {
 public:
  explicit Session(ProgramOptions options);
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  pid_t pid() const { return pid_; }
  Terminal& sysop() { return *sysop_; }    // only without callerOnStdio
  Terminal& caller() { return *caller_; }  // only with a caller's line

  // Sysop's keyboard.
  void Type(std::string_view utf8);        // text as typed
  void TypeBytes(std::string_view bytes);  // raw bytes into the terminal
  void Press(Key key, bool alt = false, bool ctrl = false, bool shift = false);
  void PressAlt(char letter);  // Esc-prefixed, as xterm-like terminals send it
  // Caller's keyboard: code page 437 bytes straight onto the line.
  void CallerTypeBytes(std::string_view bytes);
  void CallerPress(Key key);
  // Closes the caller's side of the line (the caller hangs up).
  void HangUpCaller();
  // The caller's terminal stops taking what the line sends, so the line fills
  // up as with a caller who stopped reading; false reads it again.
  void StopReadingCaller(bool stop = true) { callerPaused_ = stop; }
  // The same for the sysop's terminal: a pty that a board opened and nobody
  // reads. What the program writes there meanwhile is read when reading resumes.
  void StopReadingSysop(bool stop = true) { sysopPaused_ = stop; }

  void ResizeSysop(int rows, int columns);
  // The caller's terminal takes another size: its emulator and its pty (the
  // program's terminal, with SIGWINCH, when the caller is on stdio).
  void ResizeCaller(int rows, int columns);

  // Reads what arrived for up to the given time (or until something arrived).
  void Pump(std::chrono::milliseconds wait = 0ms);
  // Waits until condition holds, pumping meanwhile. False on timeout.
  bool WaitUntil(const std::function<bool()>& condition,
                 std::chrono::milliseconds timeout = kDefaultTimeout);
  bool WaitForText(std::string_view utf8, std::chrono::milliseconds timeout = kDefaultTimeout);
  bool WaitForCallerText(std::string_view utf8,
                         std::chrono::milliseconds timeout = kDefaultTimeout);
  // Waits for the program's end: its exit code, or 128 + signal number when a
  // signal ended it; -1 on timeout.
  int WaitForExit(std::chrono::milliseconds timeout = kDefaultTimeout);
  bool running();
  void Kill(int signal);

  // Everything the program wrote to standard error (a pipe) so far.
  const std::string& standardError() const { return stderr_; }
  // Raw bytes the caller received so far, before any translation.
  const std::string& callerReceived() const { return callerBytes_; }
  // Raw bytes the sysop's terminal received so far.
  const std::string& sysopReceived() const { return sysopBytes_; }
  // The current termios of the sysop's terminal (to see it was restored).
  bool SysopTerminalIsCooked() const;
  // The same for the caller's pty (with callerRaw false, to see it restored).
  bool CallerTerminalIsCooked() const;

 private:
  void FlushTerminalOutput();
  void ReadAvailable(int fd);  // reads fd until it has nothing more for now
  void Drain();                // every side, without waiting for poll
  void WriteAll(int fd, std::string_view bytes);

  ProgramOptions options_;
  pid_t pid_ = -1;
  int exitStatus_ = -1;
  int sysopMaster_ = -1;
  int sysopSlave_ = -1;  // kept open: settings readable after the end, no lost output
  int callerMaster_ = -1;
  int callerSlave_ = -1;  // kept open so the line exists before the program opens it
  int stderrPipe_ = -1;
  std::unique_ptr<Terminal> sysop_;
  std::unique_ptr<Terminal> caller_;
  std::string stderr_;
  std::string callerBytes_;
  std::string sysopBytes_;
  bool callerPaused_ = false;
  bool sysopPaused_ = false;
};

// A run as a script makes it: standard input /dev/null, standard output and
// standard error pipes, no terminal at all. The program's path, arguments,
// environment and working directory come from options (its terminal and
// caller's-line fields are not used).
struct ProgramOutput {
  int exitCode = -1;  // 128 + signal number when a signal ended it; -1 on timeout
  std::string standardOutput;
  std::string standardError;
};
ProgramOutput RunToEnd(const ProgramOptions& options,
                       std::chrono::milliseconds timeout = kDefaultTimeout);

// Code page 437 as a caller's ANSI terminal shows it: bytes 80h-FFh and the
// control-range glyphs become UTF-8; NUL, BEL, BS, TAB, LF, FF, CR and ESC stay
// the controls they are.
std::string CallerBytesToUtf8(std::string_view cp437);

// The emulator's palette indexes for a PC attribute's colours.
int PcForegroundIndex(std::uint8_t attribute);
int PcBackgroundIndex(std::uint8_t attribute);

// Path of a program built with the tests (console_driver, ganvix), from the
// build; empty when it was not built.
std::string BuiltProgram(std::string_view name);

// The scenarios' scratch directories are the unit tests' own.
using testing_support::TempDir;

// The whole contents of a file ("" when missing).
std::string ReadFile(const std::string& path);

}  // namespace e2e
