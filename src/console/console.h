// The local text console: 80 x 25 cells of video memory (character, then
// attribute, row after row), a window of whole rows, the cursor, textAttr, the
// keyboard and delays. Coordinates are 1-based; cursor positions are relative
// to the window. The console owns its cells and keyboard queue; the view draws
// the cells on the sysop's terminal at waits, and is absent when headless.
// A bell also rings at an attached sysop's terminal: the one call upward, to
// the listener the attach server registers (SetBellListener).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace console {

constexpr int kScreenColumns = 80;
constexpr int kScreenRows = 25;
constexpr int kVideoBytes = kScreenColumns * kScreenRows * 2;

// The attribute with which the console writes and clears, that of the console
// in use (console_state.h); it reads and assigns as a byte.
struct TextAttribute {
  operator std::uint8_t&() const;  // NOLINT(google-explicit-constructor): the byte itself
  const TextAttribute& operator=(std::uint8_t value) const;
};
inline constexpr TextAttribute textAttr{};

// Sets up the console once at program start: with a view on the sysop's
// terminal when stdin and stdout are terminals and headless is false, else
// headless. Registers the view with the door's waits.
void ConsoleStart(bool headless);
// Called before ConsoleStart when the program learns only later whether it
// has a view: until then start-up texts and diagnostics are held, and
// ConsoleStart (or ConsoleStop, when the program ends first) writes them
// where they belong.
void ConsoleHoldReports();
// Puts the sysop's terminal back as it was and then writes the kept report
// that ended the program (idempotent; also run at exit). Not for signal
// handlers: see ConsoleRestoreTerminalForSignal.
void ConsoleStop();
// Async-signal-safe: resets the sysop's terminal modes and leaves full-screen
// mode, for a signal handler that ends the program at once. The crash signals
// (SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL) already do this on their own.
void ConsoleRestoreTerminalForSignal();
bool ConsoleIsHeadless();
// Leaves full-screen mode on the sysop's terminal, as it was before the door
// started, for a child program that uses the terminal; ConsoleResumeView comes
// back with a full redraw. While suspended nothing is drawn and no key is read.
// Both do nothing when headless; calls do not nest.
void ConsoleSuspendView();
void ConsoleResumeView();

// Video memory, kVideoBytes bytes. Writes to it show at the next wait.
std::uint8_t* VideoMemory();
std::uint8_t CellChar(int column, int row);  // absolute, 1-based
std::uint8_t CellAttr(int column, int row);

// Sets the window (absolute corners, inclusive) and puts the cursor at its
// column 1, row 1. Corners off the screen or crossed leave everything as it was.
void Window(int column1, int row1, int column2, int row2);
int WindowTop();  // absolute rows of the window
int WindowBottom();
int WindowLeft();  // absolute columns of the window
int WindowRight();
void ClrScr();
void ClrEol();
void GotoXY(int column, int row);
int WhereX();
int WhereY();
void ConsoleWrite(std::uint8_t byte);
void ConsoleWrite(std::string_view bytes);

// Keyboard: PC codes; an extended key is 0 followed by its scan code.
// KeyPressed is a pump point that does not wait; ReadKey waits (blocking in the
// door's waits, never spinning) until a key is there.
bool KeyPressed();
std::uint8_t ReadKey();
// Where a key was typed: the sysop's own terminal (the view's keyboard), or
// the terminal of a sysop attached to the door. Each code in the queue keeps
// its source, so a command acts where the sysop who gave it sits.
enum class KeySource : std::uint8_t { kLocal, kAttach };
// The source of the code ReadKey returned last (kLocal before any).
KeySource LastKeySource();
// Line input with echo: at most 126 characters; Backspace removes one, Esc the
// whole line, Enter ends. Returns the line without its end.
std::string ReadLine();
// Adds PC codes to the keyboard queue, as if typed (tests, and the view).
void PushKeys(std::string_view codes, KeySource source = KeySource::kLocal);
void PushExtendedKey(std::uint8_t scanCode);
// Puts codes back in front of the keyboard queue, first code first: keys a
// wait took out and could not act on yet.
void UnreadKeys(std::string_view codes, KeySource source = KeySource::kLocal);

// Rung with every bell the console writes; the attach server sets it when it
// starts, so an attached sysop hears the bell too (nullptr: nobody).
using BellListener = void (*)();
void SetBellListener(BellListener listener);

// Returns after about ms milliseconds, pumping the door's waits meanwhile.
void Delay(int ms);

// Whether the screen was in monochrome text mode 7 at start: the sysop's
// terminal shows no colour.
bool StartedInMonochrome();

// Cursor visibility on the sysop's terminal (stands in for the BIOS shape).
void SetCursorVisible(bool visible);
bool CursorVisible();

// Messages outside the screen: while headless the line (code page 437) is
// written at once to standard error, as UTF-8 with LF, or in code page 437 with
// CR LF when the diagnostics' route says standard error is the caller's line;
// with a view, a line that ends the program is kept and written after the
// sysop's terminal is restored.
void ReportOutsideScreen(std::string_view cp437Line, bool endsProgram);
// While a view is drawn, keeps a UTF-8 line to be written to standard error
// after the sysop's terminal is restored and returns true; headless, false.
bool KeepUntilViewEnds(std::string_view utf8Line);

// Fatal file error: the exit procedure, then the one-line report "Runtime
// error N" (host::RuntimeErrorText) on the console and outside the screen,
// and the end with exit code N.
[[noreturn]] void RunError(int errorNumber);

// For tests: the console acts as if it had a view (not headless: the sysop's
// keyboard counts, failures are kept for ConsoleStop) while nothing is drawn.
// A fresh Machine ends it.
void PretendViewForTest();

}  // namespace console
