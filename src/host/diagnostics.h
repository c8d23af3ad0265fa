// Host diagnostics: lines for the sysop or the board's log that are not the
// door's own screen texts (host paths, settings, reasons, how a session ended).
// Written in UTF-8 to standard error; kept until the sysop's terminal is
// restored while a view is drawn there; sent to the log instead when standard
// error is the caller's line (or a terminal nobody reads), so no host detail
// ever reaches the caller. The session's ending line reaches the log in every
// mode.
//
// The log is the file GANVIX_LOG names when it is set; else the system log
// (ident "ganvix"); else, when the system log cannot be reached (no /dev/log),
// ganvix.log in the run directory. A line in a file carries the time, the
// node and the process. This module owns that routing state. Two questions
// go up, each to a pair of functions its owner registers once: whether a
// view holds standard error (the console's) and where the run directory is
// (the attach room's).
#pragma once

#include <sys/types.h>

#include <ctime>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace host {

enum class DiagnosticRoute {
  kStandardError,  // standard error is the sysop's or the board's
  kSystemLog,      // standard error is the caller's line or nobody's: the log
};

// The console's side of standard error: keep takes a line and returns true
// while a view covers the sysop's terminal (or while the console does not
// know yet whether it will have one), to write it once the terminal is back;
// headless says whether the console draws no view. Registered by the console
// when it holds reports or draws; without it nothing is kept and the door is
// headless.
struct StandardErrorKeeper {
  bool (*keep)(std::string_view utf8Line) = nullptr;
  bool (*headless)() = nullptr;
};
void SetStandardErrorKeeper(StandardErrorKeeper keeper);

// The run directory's side of the log: group gives the group that may attach
// (which may read the log too), prepare makes the run directory ready and
// gives its path (empty on failure, with the problem). Registered by main;
// without it the log is the door's user's alone and there is no ganvix.log.
struct LogRunDirectory {
  std::optional<gid_t> (*group)(std::string* problem) = nullptr;
  std::string (*prepare)(std::optional<gid_t> group, std::string* problem) = nullptr;
};
void SetLogRunDirectory(LogRunDirectory runDirectory);

// Writes one diagnostic line (no line end) where the route says, and to the
// log file too when GANVIX_LOG is set.
void Diagnostic(std::string_view utf8Line);

// The session's ending line: to the log always; to standard error as well
// when there is no view and standard error is the board's. With a view (which
// showed the ending), repeatAfterView, when not empty, is written to standard
// error once the sysop's terminal is restored.
void ReportEndingLine(std::string_view utf8Line, std::string_view repeatAfterView);

void SetDiagnosticRoute(DiagnosticRoute route);
DiagnosticRoute CurrentDiagnosticRoute();

// The node the log file's lines name (0: not known yet).
void SetDiagnosticNode(int node);

// Where the log is, in the order tried.
enum class LogTarget {
  kSettingFile,       // GANVIX_LOG names a file: always that one
  kSystemLog,         // /dev/log takes a connection
  kRunDirectoryFile,  // ganvix.log in the run directory
};
LogTarget ChooseLogTarget(bool settingGiven, bool systemLogReachable);

// Where a line goes besides the test sinks.
struct LinePlaces {
  bool standardError;  // standard error (kept until the view ends while one is drawn)
  bool log;
  bool operator==(const LinePlaces&) const = default;
};
LinePlaces DiagnosticPlaces(DiagnosticRoute route, bool logSettingGiven);
LinePlaces EndingLinePlaces(DiagnosticRoute route, bool headless);

// One line of a log file, with its line end: the local time, the program and
// process, the node ("-" when not known), then the text with every control
// character shown as '?', so a line stays one line and sends a terminal that
// shows the file nothing.
std::string LogFileLine(std::string_view utf8Line, std::time_t when, int pid, int node);

// For tests: every diagnostic goes to sink instead (nullptr: back to normal);
// nothing goes to the log then.
void SetDiagnosticSinkForTest(std::function<void(std::string_view)> sink);
// For tests: whether the system log can be reached is asked of probe
// (nullptr: a connection to /dev/log).
void SetSystemLogProbeForTest(std::function<bool()> probe);

}  // namespace host
