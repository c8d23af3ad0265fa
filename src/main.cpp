// Ganvix: a board starts it for one caller. --help and --version are answered
// before anything else, and --nodes, --attach and --watch are the sysop's
// forms of their own; before them, descriptors 0 to 2 that the board left
// closed are opened on /dev/null. Otherwise the descriptors the board handed
// over are noted first, before the door opens any of its own; the door layer then reads
// the configuration and the drop file, chooses the caller's line and brings
// the console up (with a view on the sysop's terminal unless the caller is on
// the door's standard input and output); then the viewer runs. An allocation
// that fails anywhere ends the program through the same shutdown, exit code 1.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <new>
#include <string>
#include <string_view>

#include "app/viewer.h"
#include "attach/attach_client.h"
#include "attach/attach_run_dir.h"
#include "attach/attach_server.h"
#include "console/console.h"
#include "door/command_line.h"
#include "door/config.h"
#include "door/door.h"
#include "door/door_startup.h"
#include "door/program_options.h"
#include "ganvix_version.h"
#include "host/diagnostics.h"
#include "host/halt.h"
#include "host/host_line.h"
#include "host/signals.h"
#include "host/standard_descriptors.h"
#include "machine.h"
#include "pc/machine.h"

namespace {

// The command line Main parsed, once, for everything that reads it.
const door::CommandLine* parsedCommandLine = nullptr;

int RunDoor(int, char**) {
  door::DoorStartup(*parsedCommandLine);
  app::ViewerMain();
}

// Standard output is the asker's (a terminal, a pipe); a write that fails
// (a full disk, a closed pipe) is a failure to answer.
int Answer(const std::string& text) {
  std::fputs(text.c_str(), stdout);
  return std::fflush(stdout) == 0 && !std::ferror(stdout) ? EXIT_SUCCESS : EXIT_FAILURE;
}

// After the message that no configuration file was named: how to name one.
void UsageAfterMissingConfig() {
  std::string usage = door::UsageText(GANVIX_DOC_DIR);
  for (std::size_t at = 0; at < usage.size();) {
    std::size_t end = usage.find('\n', at);
    host::Diagnostic(std::string_view(usage).substr(at, end - at));
    at = end + 1;
  }
}

// What main does after the program (also after a failure): the attach socket
// goes, the sysop's terminal is put back. Memory may still be short here.
void StopEverything() {
  try {
    attach::AttachServerStop();
  } catch (...) {
    attach::AttachServerRemoveSocketFromSignal();
  }
  try {
    console::ConsoleStop();
  } catch (...) {
    console::ConsoleRestoreTerminalForSignal();
  }
}

// Async-signal-safe: the terminals put back and the attach socket removed, for
// a crash signal and for an end that cannot run the shutdown.
void RestoreTerminalsFromSignal() {
  pc::MachineRestoreTerminals();
  console::ConsoleRestoreTerminalForSignal();
  attach::AttachServerRemoveSocketFromSignal();
}

// Written without allocating: the last word when memory has run out where no
// handler could take the failure.
void SayOutOfMemory() {
  static constexpr char kText[] = "ganvix: out of memory\n";
  ssize_t ignored = write(STDERR_FILENO, kText, sizeof kText - 1);
  (void)ignored;
}

// An exception that no handler takes (thrown in a destructor, an atexit
// handler or a function that may not throw): an allocation failure still ends
// the door through its shutdown as far as it can run, with exit code 1;
// anything else is a crash, and the crash handler puts the terminals back.
std::terminate_handler previousTerminate = nullptr;

[[noreturn]] void OnUncaughtException() {
  bool outOfMemory = false;
  if (std::exception_ptr current = std::current_exception()) {
    try {
      std::rethrow_exception(current);
    } catch (const std::bad_alloc&) {
      outOfMemory = true;
    } catch (...) {
    }
  }
  if (!outOfMemory) {
    if (previousTerminate != nullptr) previousTerminate();
    std::abort();
  }
  host::ReleaseShutdownReserve();
  static bool ending = false;  // a failure inside the end itself ends it at once
  if (!ending) {
    ending = true;
    try {
      host::NoteEndingCause(host::kOutOfMemoryCause);
      host::RunExitProcedure();
    } catch (...) {
      SayOutOfMemory();
    }
    StopEverything();
    try {
      pc::MachineFlushLines();
    } catch (...) {
    }
  }
  RestoreTerminalsFromSignal();
  _exit(host::kFailureExitCode);
}

int Main(int argc, char** argv);

}  // namespace

int main(int argc, char** argv) {
  // The stand-in's state, built once. It stays until the exit handlers its
  // rooms register (the console's, the machine's, the attach server's) have
  // run: they were registered after it was built, so they run before it ends.
  static Machine machine;
  previousTerminate = std::set_terminate(OnUncaughtException);
  // The door's state, for the whole run: it outlives everything that reads
  // it, the shutdown and the failure paths included.
  door::Door door;
  door::CurrentDoor current(door);
  try {
    return Main(argc, argv);
  } catch (...) {
    // Outside the door's own run (its start, its end, the sysop's forms):
    // nothing of the session to report but the cause.
    if (host::CauseOfCurrentException() == host::kOutOfMemoryCause) {
      host::ReleaseShutdownReserve();
      SayOutOfMemory();
    } else {
      static constexpr char kText[] = "ganvix: internal failure\n";
      ssize_t ignored = write(STDERR_FILENO, kText, sizeof kText - 1);
      (void)ignored;
    }
    StopEverything();
    return host::kFailureExitCode;
  }
}

namespace {

int Main(int argc, char** argv) {
  host::SetFatalSignalCleanup(RestoreTerminalsFromSignal);
  host::SetLogRunDirectory({attach::AttachGroup, attach::PrepareRunDirectory});
  const door::CommandLine commandLine = door::ParseCommandLine(argc, argv);
  parsedCommandLine = &commandLine;
  door::ProgramRequest request = commandLine.request;
  // Before any descriptor of the program's own, which must not land on 0 to 2
  // (the answers to --help and --version open none).
  if (request != door::ProgramRequest::kUsage && request != door::ProgramRequest::kVersion)
    host::OpenClosedStandardDescriptors();
  switch (request) {
    case door::ProgramRequest::kUsage:
      return Answer(door::UsageText(GANVIX_DOC_DIR));
    case door::ProgramRequest::kVersion:
      return Answer(door::VersionLine(GANVIX_VERSION, GANVIX_COMMIT) + "\n");
    case door::ProgramRequest::kListNodes:
      return attach::ListNodes();
    case door::ProgramRequest::kAttach:
      return attach::AttachToNode(std::string(commandLine.requestValue), true);
    case door::ProgramRequest::kWatch:
      return attach::AttachToNode(std::string(commandLine.requestValue), false);
    case door::ProgramRequest::kRunDoor:
      break;
  }
  host::NoteInheritedDescriptors();
  console::ConsoleHoldReports();
  host::InstallSignalHandlers();
  host::KeepShutdownReserve();
  int code = host::RunProgram(RunDoor, argc, argv);
  // A caller's line that never opened ends through the lost carrier, an
  // ordinary end; for the board it is a failed start.
  if (code == 0 && pc::HostLineFailed()) code = door::kStartupFailureExitCode;
  StopEverything();
  if (commandLine.arguments.empty()) UsageAfterMissingConfig();
  return code;
}

}  // namespace

#if defined(__SANITIZE_ADDRESS__)
// The sanitizer build only: ncurses keeps the "pre-screen" it made for a
// terminal type it then finds no description of, and never frees it. The
// leak is the library's, not the door's; left in, it would turn every such
// end into LeakSanitizer's exit code instead of the door's.
extern "C" const char* __lsan_default_suppressions() { return "leak:new_prescr\n"; }
#endif
