#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "attach/attach_client.h"
#include "attach/attach_protocol.h"
#include "attach/attach_run_dir.h"
#include "attach/attach_state.h"
#include "attach/unix_socket.h"
#include "console/console.h"
#include "host/clock.h"
#include "host/halt.h"
#include "host/host_wait.h"
#include "host/signals.h"

namespace attach {
namespace {

using attach::MessageType;
using attach::Mode;

constexpr int kConnectTimeoutMs = 1000;
constexpr int kReplyTimeoutMs = 2000;

// Writes to the terminal, or to the door's socket: a door that has closed it
// must not end the client with SIGPIPE.
void WriteAllTo(int fd, std::string_view bytes, bool socket = false) {
  while (!bytes.empty()) {
    ssize_t n = socket ? send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL)
                       : write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) {
      pollfd p{fd, POLLOUT, 0};
      poll(&p, 1, 1000);
      continue;
    }
    if (n <= 0) return;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

void Say(int fd, const std::string& line) { WriteAllTo(fd, line + "\n"); }

// A connected socket to the door at path, or -1 with *problem set. The connect
// does not wait on a door that has stopped taking connections.
int Connect(const std::string& path, std::string* problem, int* error = nullptr) {
  attach::UnixConnect started = attach::StartUnixConnect(path);
  int err = started.error;
  if (started.inProgress) {
    pollfd p{started.fd, POLLOUT, 0};
    socklen_t length = sizeof err;
    if (poll(&p, 1, kConnectTimeoutMs) == 1 &&
        getsockopt(started.fd, SOL_SOCKET, SO_ERROR, &err, &length) == 0 && err == 0) {
      return started.fd;
    }
    if (err == 0 || err == EAGAIN) err = ETIMEDOUT;
    close(started.fd);
  } else if (started.fd >= 0) {
    return started.fd;
  } else if (err == ENAMETOOLONG) {
    *problem = "the socket path is too long";
    return -1;
  }
  *problem = err == ECONNREFUSED ? "no door is listening there" : std::strerror(err);
  if (error != nullptr) *error = err;
  return -1;
}

// The next message within timeoutMs, reading as needed.
std::optional<attach::Message> Receive(int fd, attach::MessageReader& reader, int timeoutMs) {
  std::int64_t deadline = host::NowNanos() + static_cast<std::int64_t>(timeoutMs) * 1'000'000;
  for (;;) {
    if (auto message = reader.Next()) return message;
    if (reader.failed()) return std::nullopt;
    std::int64_t left = (deadline - host::NowNanos()) / 1'000'000;
    pollfd p{fd, POLLIN, 0};
    if (left <= 0 || poll(&p, 1, static_cast<int>(left)) != 1) return std::nullopt;
    char buffer[8192];
    ssize_t n =
        recv(fd, buffer, std::min(sizeof buffer, std::max<std::size_t>(reader.Room(), 1)), 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return std::nullopt;
    reader.Feed(std::string_view(buffer, static_cast<std::size_t>(n)));
  }
}

void SendMessage(int fd, MessageType type, std::string_view payload) {
  std::string out;
  attach::AppendMessage(out, type, payload);
  WriteAllTo(fd, out, true);
}

struct Reply {
  bool welcomed = false;
  std::string text;  // Info text, or the reason of a refusal
};

// Says hello in mode and reads the door's answer.
std::optional<Reply> Greet(int fd, attach::MessageReader& reader, Mode mode, std::string* problem) {
  SendMessage(fd, MessageType::kHello, attach::EncodeHello(attach::kProtocolVersion, mode));
  std::optional<attach::Message> answer = Receive(fd, reader, kReplyTimeoutMs);
  if (!answer) {
    // A door closes a peer it does not serve without a word.
    *problem =
        "the door did not answer (only its own user, root and GANVIX_ATTACH_GROUP may attach)";
    return std::nullopt;
  }
  auto type = static_cast<MessageType>(answer->type);
  if (type == MessageType::kInfo) return Reply{true, answer->payload};
  auto versioned = attach::DecodeVersioned(answer->payload);
  if (!versioned || (type != MessageType::kWelcome && type != MessageType::kRefused)) {
    *problem = "the door's answer makes no sense";
    return std::nullopt;
  }
  if (type == MessageType::kRefused) return Reply{false, versioned->second};
  if (versioned->first != attach::kProtocolVersion) {
    *problem = "the door speaks attach protocol version " + std::to_string(versioned->first) +
               "; this client speaks version " + std::to_string(attach::kProtocolVersion);
    return std::nullopt;
  }
  return Reply{true, ""};
}

std::string Pad(std::string text, std::size_t width, bool right) {
  // Widths count code points, not bytes, so names with accents line up.
  std::size_t points = 0;
  for (unsigned char c : text) points += (c & 0xC0) != 0x80;
  std::string fill(points < width ? width - points : 0, ' ');
  return right ? fill + text : text + fill;
}

}  // namespace

// The session on the attached terminal: the socket, the console that shows
// the door's cells, and the shell's pass-through when the door runs one here.
class AttachedSession : public host::WaitParticipant {
 public:
  AttachedSession(int fd, attach::MessageReader reader, bool keys)
      : fd_(fd), reader_(std::move(reader)), keys_(keys) {}
  // Exit code; *ending gets what to show once the terminal is restored.
  int Run(std::string* ending);

  void AddPollFds(std::vector<pollfd>& fds) override {
    fds.push_back(pollfd{fd_, POLLIN, 0});
    if (shell_) fds.push_back(pollfd{STDIN_FILENO, POLLIN, 0});
  }
  void AfterWait(std::span<const pollfd> fds) override {
    if (!fds.empty() && fds[0].revents != 0) ReadSocket();
    if (shell_ && fds.size() > 1 && fds[1].revents != 0) {
      SendShellSizeIfChanged();  // a resize before the keys typed after it
      ReadShellKeys();
    }
  }

 private:
  void ReadSocket();
  void Handle(const attach::Message& message);
  void ShowScreen();
  void SendKeys();
  void StartShell();
  void EndShell();
  void ReadShellKeys();
  void SendShellSizeIfChanged();

  int fd_;
  attach::MessageReader reader_;
  bool keys_;
  bool done_ = false;
  bool detached_ = false;
  bool shell_ = false;
  std::pair<int, int> shellSize_{0, 0};
  termios savedModes_{};
  bool savedModesValid_ = false;
  std::string ending_;
  attach::ScreenState screen_;
};

void AttachedSession::ReadSocket() {
  char buffer[16384];
  for (int round = 0; round < 8 && !done_; ++round) {
    std::size_t room = std::min(sizeof buffer, std::max<std::size_t>(reader_.Room(), 1));
    ssize_t n = recv(fd_, buffer, room, MSG_DONTWAIT);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) break;
    if (n <= 0) {
      done_ = true;
      if (ending_.empty()) ending_ = "The door closed the connection.";
      break;
    }
    reader_.Feed(std::string_view(buffer, static_cast<std::size_t>(n)));
    while (auto message = reader_.Next()) Handle(*message);
    if (reader_.failed()) {
      done_ = true;
      ending_ = "The door sent something this client cannot read.";
    }
  }
}

void AttachedSession::Handle(const attach::Message& message) {
  switch (static_cast<MessageType>(message.type)) {
    case MessageType::kScreen:
      if (attach::ApplyScreen(message.payload, screen_)) ShowScreen();
      break;
    case MessageType::kBell:
      if (!shell_) console::ConsoleWrite('\a');
      break;
    case MessageType::kShellStart:
      StartShell();
      break;
    case MessageType::kShellOutput:
      if (shell_) WriteAllTo(STDOUT_FILENO, message.payload);
      break;
    case MessageType::kShellEnd:
      EndShell();
      break;
    case MessageType::kEnded:
      ending_ = message.payload;
      done_ = true;
      break;
    default:
      break;
  }
}

void AttachedSession::ShowScreen() {
  std::memcpy(console::VideoMemory(), screen_.cells.data(), console::kVideoBytes);
  console::Window(1, 1, console::kScreenColumns, console::kScreenRows);
  console::GotoXY(screen_.cursorColumn, screen_.cursorRow);
  console::SetCursorVisible(screen_.cursorVisible);
}

// Everything typed since the last wait; Ctrl-] is ours and never goes out.
void AttachedSession::SendKeys() {
  std::string codes;
  while (!done_ && console::KeyPressed()) {
    std::uint8_t key = console::ReadKey();
    if (key == 0) {
      std::uint8_t scan = console::ReadKey();
      codes.push_back('\0');
      codes.push_back(static_cast<char>(scan));
    } else if (key == kDetachKey) {
      detached_ = true;
      done_ = true;
    } else {
      codes.push_back(static_cast<char>(key));
    }
  }
  if (!keys_) return;
  std::string_view rest = codes;
  while (!rest.empty()) {
    std::size_t n = std::min(rest.size(), attach::kMaxKeysPayload);
    if (rest[n - 1] == '\0' && n == attach::kMaxKeysPayload) --n;  // keep a pair together
    SendMessage(fd_, MessageType::kKeys, rest.substr(0, n));
    rest.remove_prefix(n);
  }
}

void AttachedSession::StartShell() {
  if (shell_) return;
  console::ConsoleSuspendView();
  savedModesValid_ = tcgetattr(STDIN_FILENO, &savedModes_) == 0;
  if (savedModesValid_) {
    termios raw = savedModes_;
    cfmakeraw(&raw);
    tcsetattr(STDIN_FILENO, TCSANOW, &raw);
  }
  shellSize_ = {0, 0};
  SendShellSizeIfChanged();
  shell_ = true;
}

// The shell's terminal follows this one's size; checked at every wake-up,
// which a resize brings about at once (the signal ends the wait).
void AttachedSession::SendShellSizeIfChanged() {
  winsize size{};
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0 || size.ws_row == 0 || size.ws_col == 0) return;
  std::pair<int, int> now{size.ws_row, size.ws_col};
  if (now == shellSize_) return;
  shellSize_ = now;
  SendMessage(fd_, MessageType::kShellSize, attach::EncodeSize(size.ws_row, size.ws_col));
}

void AttachedSession::EndShell() {
  if (!shell_) return;
  shell_ = false;
  if (savedModesValid_) tcsetattr(STDIN_FILENO, TCSANOW, &savedModes_);
  console::ConsoleResumeView();
}

void AttachedSession::ReadShellKeys() {
  char buffer[attach::kMaxShellChunk];
  ssize_t n = read(STDIN_FILENO, buffer, sizeof buffer);
  if (n > 0) {
    SendMessage(fd_, MessageType::kShellInput,
                std::string_view(buffer, static_cast<std::size_t>(n)));
  } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
    done_ = true;  // the terminal is gone: the door hangs up the shell
  }
}

int AttachedSession::Run(std::string* ending) {
  host::RegisterWaitParticipant(this);
  while (!done_) {
    host::WaitForActivity(host::NowNanos() + 1'000'000'000);
    if (shell_) {
      SendShellSizeIfChanged();
    } else {
      SendKeys();
    }
  }
  host::UnregisterWaitParticipant(this);
  if (shell_) EndShell();
  if (detached_) {
    SendMessage(fd_, MessageType::kDetach, "");
    *ending = "";
  } else {
    *ending = ending_;
  }
  return 0;
}

namespace {

// What RunProgram runs: it catches the halt that a SIGTERM or SIGHUP makes.
int RunAttached(int, char**) {
  AttachState& state = Attach();
  state.runningEnding.clear();
  return state.running->Run(&state.runningEnding);
}

// The sockets in a run directory. One that cannot be looked in is named on
// standard error with the reason (and *unreadable set); one that does not
// exist (no door has run there) is no problem.
bool LookIn(const std::string& directory, std::vector<std::string>* sockets,
            bool* unreadable = nullptr) {
  std::string problem;
  struct stat st {};
  if (stat(directory.c_str(), &st) != 0 && errno == ENOENT) return false;
  if (attach::RunDirectoryUsable(directory, &problem)) {
    std::vector<std::string> found = attach::ListSockets(directory, &problem);
    if (problem.empty()) {
      *sockets = std::move(found);
      return true;
    }
    problem = "the run directory " + directory + " cannot be read: " + problem;
  }
  Say(STDERR_FILENO, "ganvix: " + problem);
  if (unreadable != nullptr) *unreadable = true;
  return false;
}

// The socket of the door the sysop names: a path as it is; a node or a pid
// in the run directories searched (as root every user's), the one where a
// door listens when the name is in several. Only a directory that others may
// not write is trusted (a socket there cannot be a stranger's), and looking
// the name up needs no right to read the directory, only to pass through it.
std::string TargetPath(const std::string& target, std::string* problem) {
  if (target.find('/') != std::string::npos) return target;
  std::vector<std::string> directories = attach::RunDirectoriesToSearch();
  std::string own = attach::SocketPathForTarget(directories[0], target);
  if (own.empty()) {
    *problem = "\"" + target + "\" names no node: give a node number, pid<PID> or a socket path";
    return "";
  }
  std::vector<std::string> present, listening;
  std::string refused;  // why a directory was passed over
  for (const std::string& directory : directories) {
    std::string path = attach::SocketPathForTarget(directory, target);
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0) {
      if (errno != ENOENT && refused.empty()) {
        refused =
            "the run directory " + directory + " cannot be looked in: " + std::strerror(errno);
      }
      continue;
    }
    std::string untrusted;
    if (!attach::RunDirectoryUsable(directory, &untrusted)) {
      if (refused.empty()) refused = untrusted;
      continue;
    }
    present.push_back(path);
    if (attach::ProbeSocket(path) == attach::SocketState::kListening) listening.push_back(path);
  }
  if (listening.size() == 1) return listening[0];
  if (listening.size() > 1) {
    *problem = "doors listen as " + target + " in several run directories; give the socket path:";
    for (const std::string& path : listening) *problem += " " + path;
    return "";
  }
  if (!present.empty()) return present[0];
  if (!refused.empty()) {
    *problem = refused;
    return "";
  }
  if (!attach::RunDirectoryUsable(directories[0], problem)) return "";
  return own;
}

// A row of the node list.
// The caller's column is narrower than a name may be (a longer one pushes the
// rest of its row), so that a row with the screen size and "none, busy" still
// fits 80 columns.
std::string NodeRow(const std::string& node, const std::string& pid, const std::string& caller,
                    const std::string& used, const std::string& left, const std::string& screen,
                    const std::string& activity, const std::string& sysop) {
  return Pad(node, 4, true) + "  " + Pad(pid, 7, true) + "  " + Pad(caller, 18, false) + "  " +
         Pad(used, 4, true) + "  " + Pad(left, 4, true) + "  " + Pad(screen, 6, false) + "  " +
         Pad(activity, 13, false) + "  " + sysop;
}

}  // namespace

int ListNodes() {
  std::vector<std::string> directories = attach::RunDirectoriesToSearch();
  std::vector<std::pair<std::string, std::vector<std::string>>> groups;
  std::vector<std::string> removed;
  std::size_t doors = 0;
  bool unreadable = false;
  for (const std::string& directory : directories) {
    std::vector<std::string> sockets;
    if (!LookIn(directory, &sockets, &unreadable)) continue;
    std::vector<std::string> rows;
    for (const std::string& path : sockets) {
      std::string problem;
      struct stat st {};
      if (lstat(path.c_str(), &st) != 0 || !S_ISSOCK(st.st_mode)) continue;
      int error = 0;
      int fd = Connect(path, &problem, &error);
      if (fd < 0) {
        // Refused: nobody listens, the door that made it was killed. A door
        // links its socket into place only once it listens, so this is no
        // door still starting.
        if (error == ECONNREFUSED) {
          if (attach::RemoveAbandonedSocket(path, &problem)) {
            removed.push_back("Removed " + path + ": no door listens there any more.");
          } else {
            removed.push_back("No door listens at " + path + ", and it stays: " + problem);
          }
        }
        continue;
      }
      attach::MessageReader reader;
      std::optional<Reply> reply = Greet(fd, reader, Mode::kInfo, &problem);
      close(fd);
      if (!reply) continue;
      if (!reply->welcomed) {
        // A door that takes no more connections now is there all the same:
        // what its socket's name tells.
        std::string name = path.substr(path.rfind('/') + 1);
        std::string node = "-", pid = "-";
        if (name.rfind("node", 0) == 0) node = name.substr(4, name.size() - 9);
        if (name.rfind("pid", 0) == 0) pid = name.substr(3, name.size() - 8);
        rows.push_back(NodeRow(node, pid, "-", "-", "-", "-", "-", "busy: " + reply->text));
        continue;
      }
      const std::string& info = reply->text;
      std::string node = attach::InfoValue(info, "node");
      if (node == "0" || node.empty()) node = "-";
      std::string caller = attach::InfoValue(info, "caller");
      std::string sysop = attach::InfoValue(info, "sysop");
      // Every client place taken: nobody more can attach or watch.
      if (attach::InfoValue(info, "room") == "0") sysop += ", busy";
      // A door that does not tell the screen (an older one) shows "-".
      std::string screen = attach::InfoValue(info, "screen");
      rows.push_back(NodeRow(node, attach::InfoValue(info, "pid"), caller.empty() ? "-" : caller,
                             attach::InfoValue(info, "used"), attach::InfoValue(info, "left"),
                             screen.empty() ? "-" : screen, attach::InfoValue(info, "activity"),
                             sysop));
    }
    doors += rows.size();
    if (!rows.empty()) groups.emplace_back(directory, std::move(rows));
  }
  if (doors == 0) {
    // Only where every directory could be looked in: else the reasons stand.
    if (!unreadable) Say(STDOUT_FILENO, "No doors are running.");
  } else {
    Say(STDOUT_FILENO,
        "Node      PID  Caller              Used  Left  Screen  Doing          Sysop");
    // Several run directories (root's view): each door under its directory.
    bool headings = directories.size() > 1;
    for (const auto& [directory, rows] : groups) {
      if (headings) Say(STDOUT_FILENO, directory + ":");
      for (const std::string& row : rows) Say(STDOUT_FILENO, row);
    }
  }
  for (const std::string& line : removed) Say(STDOUT_FILENO, line);
  return unreadable ? 1 : 0;
}

int AttachToNode(const std::string& target, bool keys) {
  std::string problem;
  std::string path = TargetPath(target, &problem);
  if (path.empty()) {
    Say(STDERR_FILENO, "ganvix: " + problem);
    return 1;
  }
  if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) {
    Say(STDERR_FILENO, "ganvix: attaching needs a terminal on standard input and output");
    return 1;
  }
  int fd = Connect(path, &problem);
  if (fd < 0) {
    Say(STDERR_FILENO, "ganvix: cannot reach the door at " + path + ": " + problem);
    return 1;
  }
  attach::MessageReader reader;
  std::optional<Reply> reply = Greet(fd, reader, keys ? Mode::kKeys : Mode::kWatch, &problem);
  if (!reply || !reply->welcomed) {
    Say(STDERR_FILENO, "ganvix: " + (reply ? reply->text : problem));
    close(fd);
    return 1;
  }
  console::ConsoleStart(false);
  if (console::ConsoleIsHeadless()) {
    close(fd);
    return 1;  // the console said why
  }
  host::InstallSignalHandlers();
  AttachedSession session(fd, std::move(reader), keys);
  Attach().running = &session;
  char name[] = "ganvix";
  char* argv[] = {name, nullptr};
  int code = host::RunProgram(RunAttached, 1, argv);
  Attach().running = nullptr;
  close(fd);
  console::ConsoleStop();
  if (Attach().runningEnding.empty()) {
    Say(STDERR_FILENO, "Detached from " + target + "; the door goes on.");
  } else {
    Say(STDOUT_FILENO, Attach().runningEnding);
  }
  return code;
}

}  // namespace attach
