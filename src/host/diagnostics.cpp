/*
 * Decides for each line whether it goes to standard error, to a log or to both, and writes it
 * there. Diagnostic and ReportEndingLine get the decision from small functions that only compute
 * (DiagnosticPlaces, EndingLinePlaces, ChooseLogTarget) and leave the writing to the helpers in
 * the unnamed namespace. The setters only store into the DiagnosticState held by Host(), which is
 * read again for each line, so a change takes effect from the next line on. A failed write is not
 * reported to the caller.
 */
#include "host/diagnostics.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <syslog.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <utility>

#include "host/host_state.h"

namespace host {
namespace {

constexpr const char* kSystemLogSocket = "/dev/log";
constexpr const char* kRunDirectoryLogName = "ganvix.log";

DiagnosticState& State() { return Host().diagnostics; }

// Loops because write may take only part of the text; EINTR tries again at the same offset. Any
// other failure, EAGAIN from a non-blocking descriptor included, drops the rest of the text.
void WriteAll(int fd, std::string_view text) {
  std::size_t done = 0;
  while (done < text.size()) {
    ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    done += static_cast<std::size_t>(n);
  }
}

// Reads the environment at each call. Unset and set-but-empty both give an empty string, so
// callers treat them alike as no setting.
std::string LogSetting() {
  const char* value = std::getenv("GANVIX_LOG");
  return value != nullptr ? std::string(value) : std::string();
}

// Whether the system log takes a connection now, as syslog(3) makes one: a
// datagram socket, else a stream socket.
bool SystemLogAnswers() {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The copy has no bound of its own: kSystemLogSocket must stay shorter than sun_path (108 bytes
  // on Linux).
  std::strcpy(address.sun_path, kSystemLogSocket);
  for (int type : {SOCK_DGRAM, SOCK_STREAM}) {
    int fd = socket(AF_UNIX, type | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) continue;
    int connected = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    // Saved before close, which may overwrite errno.
    int error = errno;
    close(fd);
    // The socket does not block, so a listener that is merely busy shows as EAGAIN or EINPROGRESS;
    // it still counts as reachable.
    if (connected == 0 || error == EAGAIN || error == EINPROGRESS) return true;
    // EPROTOTYPE means the socket exists but is of the other type, the one case where trying the
    // stream type can help.
    if (error != EPROTOTYPE) return false;
  }
  return false;
}

bool SystemLogReachable() {
  DiagnosticState& s = State();
  return s.probe ? s.probe() : SystemLogAnswers();
}

// Appends one line; the file is opened for each line, so a log rotated
// meanwhile gets the next line in its new file. The door never waits for the
// file (a FIFO nobody reads takes nothing) and a failure loses the line only.
// In the run directory, which members of the attach group may write too, the
// file is only ever a regular file of the door's own user, never a link.
void AppendToFile(const std::string& path, bool inRunDirectory, mode_t mode,
                  std::string_view line) {
  // O_APPEND places each write at the file's current end, so several door processes can share one
  // log without overwriting each other's lines.
  int flags = O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
  if (inRunDirectory) flags |= O_NOFOLLOW;
  int fd = open(path.c_str(), flags, mode);
  if (fd < 0) return;
  struct stat st {};
  bool fit = fstat(fd, &st) == 0;
  // Checked on the open descriptor rather than the path, so the file examined is the very one
  // written to.
  if (inRunDirectory) fit = fit && S_ISREG(st.st_mode) && st.st_uid == geteuid();
  if (fit) WriteAll(fd, line);
  close(fd);
}

void WriteToLog(std::string_view utf8Line) {
  DiagnosticState& s = State();
  std::string setting = LogSetting();
  std::string problem;
  std::optional<gid_t> group;
  if (s.runDirectory.group != nullptr) group = s.runDirectory.group(&problem);
  // Readable by the group that may attach, which is the sysop's.
  mode_t mode = group ? 0640 : 0600;
  // The socket is probed only when no file is named, and anew for each line, so the target can
  // change between two lines.
  switch (ChooseLogTarget(!setting.empty(), setting.empty() && SystemLogReachable())) {
    case LogTarget::kSettingFile:
      AppendToFile(setting, false, mode,
                   LogFileLine(utf8Line, std::time(nullptr), static_cast<int>(getpid()), s.node));
      return;
    case LogTarget::kSystemLog: {
      // openlog keeps the pointer to its ident, so that must outlive the later syslog calls; a
      // string literal does.
      if (!s.logOpened) {
        openlog("ganvix", LOG_PID, LOG_USER);
        s.logOpened = true;
      }
      // A string_view need not end in a null byte, which %s requires. The fixed format keeps
      // percent signs in the text from being read as conversions.
      std::string line(utf8Line);
      syslog(LOG_NOTICE, "%s", line.c_str());
      return;
    }
    case LogTarget::kRunDirectoryFile: {
      if (s.runDirectory.prepare == nullptr) return;
      std::string directory = s.runDirectory.prepare(group, &problem);
      if (directory.empty()) return;  // nowhere left to write it
      AppendToFile(directory + "/" + kRunDirectoryLogName, true, mode,
                   LogFileLine(utf8Line, std::time(nullptr), static_cast<int>(getpid()), s.node));
      return;
    }
  }
}

bool KeptUntilViewEnds(std::string_view utf8Line) {
  const StandardErrorKeeper& keeper = State().keeper;
  return keeper.keep != nullptr && keeper.keep(utf8Line);
}

bool Headless() {
  const StandardErrorKeeper& keeper = State().keeper;
  return keeper.headless == nullptr || keeper.headless();
}

void WriteToStandardError(std::string_view utf8Line) {
  if (KeptUntilViewEnds(utf8Line)) return;
  WriteAll(STDERR_FILENO, std::string(utf8Line) + "\n");
}

}  // namespace

LogTarget ChooseLogTarget(bool settingGiven, bool systemLogReachable) {
  if (settingGiven) return LogTarget::kSettingFile;
  return systemLogReachable ? LogTarget::kSystemLog : LogTarget::kRunDirectoryFile;
}

// On the kStandardError route this gives {true, false} without GANVIX_LOG and {true, true} with
// it; on kSystemLog it is {false, true} either way. A line thus has at least one place.
LinePlaces DiagnosticPlaces(DiagnosticRoute route, bool logSettingGiven) {
  bool toStandardError = route == DiagnosticRoute::kStandardError;
  return {toStandardError, !toStandardError || logSettingGiven};
}

LinePlaces EndingLinePlaces(DiagnosticRoute route, bool headless) {
  return {headless && route == DiagnosticRoute::kStandardError, true};
}

std::string LogFileLine(std::string_view utf8Line, std::time_t when, int pid, int node) {
  std::tm local{};
  localtime_r(&when, &local);
  char stamp[64];
  // On a return of 0 the buffer's contents are undefined, so the stamp becomes an empty string.
  if (std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%S%z", &local) == 0) stamp[0] = '\0';
  std::string line = std::string(stamp) + " ganvix[" + std::to_string(pid) + "] node " +
                     (node > 0 ? std::to_string(node) : std::string("-")) + ": ";
  for (char c : utf8Line) {
    // Unsigned, or the bytes of a multi-byte UTF-8 character could be negative and pass for
    // control characters. A tab between a and b becomes a?b, while bytes from 0x80 up stay as they
    // are.
    auto byte = static_cast<unsigned char>(c);
    line.push_back(byte < 0x20 || byte == 0x7F ? '?' : c);
  }
  line.push_back('\n');
  return line;
}

void Diagnostic(std::string_view utf8Line) {
  DiagnosticState& s = State();
  LinePlaces places = DiagnosticPlaces(s.route, !LogSetting().empty());
  if (s.sink) {
    s.sink(utf8Line);
    return;
  }
  if (places.log) WriteToLog(utf8Line);
  if (places.standardError) WriteToStandardError(utf8Line);
}

// Headless() is asked once, so both decisions below agree. With a view drawn, utf8Line goes to the
// log alone and repeatAfterView is offered to the keeper.
void ReportEndingLine(std::string_view utf8Line, std::string_view repeatAfterView) {
  DiagnosticState& s = State();
  bool headless = Headless();
  LinePlaces places = EndingLinePlaces(s.route, headless);
  if (s.sink) {
    // As Diagnostic: the sink takes the lines wherever they would go.
    if (headless) s.sink(utf8Line);
    if (!headless && !repeatAfterView.empty()) s.sink(repeatAfterView);
    return;
  }
  WriteToLog(utf8Line);
  if (places.standardError) WriteToStandardError(utf8Line);
  if (!headless && !repeatAfterView.empty()) KeptUntilViewEnds(repeatAfterView);
}

void SetStandardErrorKeeper(StandardErrorKeeper keeper) { State().keeper = keeper; }

void SetLogRunDirectory(LogRunDirectory runDirectory) { State().runDirectory = runDirectory; }

void SetDiagnosticRoute(DiagnosticRoute route) { State().route = route; }

DiagnosticRoute CurrentDiagnosticRoute() { return State().route; }

void SetDiagnosticNode(int node) { State().node = node; }

void SetDiagnosticSinkForTest(std::function<void(std::string_view)> sink) {
  State().sink = std::move(sink);
}

void SetSystemLogProbeForTest(std::function<bool()> probe) { State().probe = std::move(probe); }

}  // namespace host
