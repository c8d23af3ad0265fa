#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include "attach/attach_protocol.h"
#include "attach/attach_run_dir.h"
#include "attach/attach_server.h"
#include "attach/attach_state.h"
#include "attach/unix_socket.h"
#include "console/console.h"
#include "host/clock.h"
#include "host/diagnostics.h"
#include "host/host_wait.h"
#include "host/program_start.h"
#include "text/cp437.h"

namespace attach {
namespace {

using attach::MessageType;
using attach::Mode;

// Watchers and the sysop at the keys together; and besides them, connections
// that have not said hello yet (a node list's question among them).
constexpr std::size_t kMaxClients = 16;
constexpr std::size_t kMaxWaiting = 16;
// A client with this much unsent is behind: it gets no new screen until it
// has read the old, then one with every row changed meanwhile.
constexpr std::size_t kBehindBytes = 16 * 1024;
// Read from one client in one wait at most, so a flood cannot hold the door.
constexpr std::size_t kReadPerWait = 64 * 1024;
constexpr std::int64_t kHelloTimeoutNanos = 5'000'000'000;
// What the end waits at most for clients to take the ending line.
constexpr int kFinalFlushMs = 300;
constexpr int kListenBacklog = 8;

struct Client {
  int fd = -1;
  bool live = false;
  bool dead = false;
  Mode mode = Mode::kWatch;
  std::int64_t helloDeadline = 0;
  attach::MessageReader reader;
  std::string out;
  attach::ScreenState sent;
  bool sentValid = false;
};

struct Shell {
  int master = -1;
  pid_t pid = -1;
  bool masterEnded = false;
  std::uint16_t rows = console::kScreenRows;
  std::uint16_t columns = console::kScreenColumns;
};

struct NodeInfo {
  std::string caller;  // UTF-8
  int minutesUsed = 0;
  int minutesLeft = 0;
  std::string activity = "starting";
  std::string endingLine;
  // The caller's screen (0: not told yet).
  int screenRows = 0;
  int screenColumns = 0;
};

}  // namespace

class AttachServer : public host::WaitParticipant {
 public:
  void Start(int node);
  void Stop();
  bool KeysHeld() const { return Holder() != nullptr; }
  bool RunShell(const std::string& path, const std::string& argv0);
  void EndShell();
  void Bell();
  std::size_t ClientCount() const { return clients_.size(); }
  std::size_t LiveClients() const {
    std::size_t live = 0;
    for (const auto& c : clients_) live += c->live && !c->dead;
    return live;
  }
  const std::string& path() const { return path_; }
  NodeInfo info;

  void BeforeWait() override;
  std::int64_t Deadline() override;
  void AddPollFds(std::vector<pollfd>& fds) override;
  void AfterWait(std::span<const pollfd> fds) override;

 private:
  int Listen(const std::string& path);
  void Accept();
  void Read(Client& client);
  void Handle(Client& client, const attach::Message& message);
  void Greet(Client& client, const attach::Message& message);
  void Send(Client& client, MessageType type, std::string_view payload);
  void Flush(Client& client);
  void Close(Client& client);
  void Sweep();
  void SendScreens();
  void RelayShellOutput();
  Client* Holder() const;
  std::string InfoText() const;
  attach::ScreenState Capture() const;

  int listenFd_ = -1;
  int node_ = 0;
  std::string path_;
  std::optional<gid_t> group_;
  std::vector<std::unique_ptr<Client>> clients_;
  std::vector<Client*> polled_;  // in the order of AddPollFds
  bool shellPolled_ = false;
  Shell shell_;
};

namespace {

AttachServer& Server() { return *Attach().server; }

// Run by exit(), where nothing may throw: with memory too short for the
// clients' last messages the socket still goes. With no Machine left (a
// test program's end) there is nothing to stop.
void StopAtExit() {
  AttachState* state = AttachInUse::Find();
  if (state == nullptr) return;
  try {
    state->server->Stop();
  } catch (...) {
    AttachServerRemoveSocketFromSignal();
  }
}

std::string Decimal(int value) { return std::to_string(value); }

// What a client beyond the limit is told.
std::string FullText() {
  return "the door has its " + Decimal(static_cast<int>(kMaxClients)) + " clients already";
}

}  // namespace

// The socket appears at path only once it listens, with its mode and group
// set: it is bound under a name of this process's own and then linked to
// path, which fails when a file is there. So a socket file in the run
// directory that refuses connections is always one whose door is gone.
int AttachServer::Listen(const std::string& path) {
  sockaddr_un address;
  std::string temporary =
      path.substr(0, path.rfind('/') + 1) + ".binding-" + Decimal(static_cast<int>(getpid()));
  if (!attach::UnixSocketAddress(path, address) || !attach::UnixSocketAddress(temporary, address)) {
    host::Diagnostic("the attach socket path is too long: " + path);
    return -1;
  }
  unlink(temporary.c_str());
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  // Private from the start: 0600, or 0660 for the attach group.
  mode_t oldMask = umask(group_ ? 0117 : 0177);
  int bound = bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  umask(oldMask);
  if (bound != 0 || listen(fd, kListenBacklog) != 0) {
    if (bound == 0) unlink(temporary.c_str());
    close(fd);
    return -1;
  }
  if (group_ && chown(temporary.c_str(), static_cast<uid_t>(-1), *group_) != 0) {
    host::Diagnostic("the attach socket " + path + " cannot be given to the attach group: " +
                     std::strerror(errno) + attach::AttachGroupNeeds());
  }
  bool linked = false;
  for (int attempt = 0; attempt < 3 && !linked; ++attempt) {
    if (link(temporary.c_str(), path.c_str()) == 0) {
      linked = true;
      break;
    }
    if (errno != EEXIST) break;
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0) continue;  // gone meanwhile
    if (!S_ISSOCK(st.st_mode)) {
      host::Diagnostic("the attach socket path is taken by something else: " + path);
      break;
    }
    // Left by a door that was killed (nobody listens): replaced. A live
    // door keeps its name.
    std::string problem;
    if (attach::ProbeSocket(path) != attach::SocketState::kAbandoned ||
        !attach::RemoveAbandonedSocket(path, &problem)) {
      break;
    }
  }
  unlink(temporary.c_str());
  if (!linked) {
    close(fd);
    return -1;
  }
  return fd;
}

void AttachServer::Start(int node) {
  if (listenFd_ >= 0 && (node <= 0 || node == node_)) return;
  std::string problem;
  std::string directory;
  if (listenFd_ < 0) {
    group_ = attach::AttachGroup(&problem);
    if (!problem.empty())
      host::Diagnostic(problem + "; only the door's own user and root may attach");
    problem.clear();
  }
  directory = attach::PrepareRunDirectory(group_, &problem);
  if (directory.empty()) {
    host::Diagnostic(problem + "; nobody can attach to this door");
    return;
  }
  std::string path;
  int fd = -1;
  bool onNodeName = false;
  if (node > 0) {
    path = directory + "/" + attach::NodeSocketName(node);
    fd = Listen(path);
    onNodeName = fd >= 0;
  }
  if (fd < 0) {
    if (listenFd_ >= 0) return;  // already listening under our pid
    path = directory + "/" + attach::PidSocketName(static_cast<int>(getpid()));
    fd = Listen(path);
    if (fd >= 0 && node > 0) {
      host::Diagnostic("another door listens as node " + Decimal(node) + "; this one is at " +
                       path);
    }
  }
  if (fd < 0) {
    host::Diagnostic("nobody can attach to this door: no socket at " + path);
    return;
  }
  if (listenFd_ >= 0) {
    close(listenFd_);
    unlink(path_.c_str());
  }
  listenFd_ = fd;
  node_ = onNodeName ? node : 0;
  path_ = path;
  std::memcpy(Attach().signalSocketPath, path.c_str(), path.size() + 1);
  // Once for the process, however many Machines it builds: the handler
  // stops the server of whichever Machine is in use at exit.
  static bool atExitRegistered = false;
  if (!atExitRegistered) {
    atExitRegistered = true;
    std::atexit(StopAtExit);
  }
  host::RegisterWaitParticipant(this);
}

void AttachServer::Stop() {
  if (listenFd_ < 0 && clients_.empty()) return;
  host::UnregisterWaitParticipant(this);
  if (listenFd_ >= 0) {
    close(listenFd_);
    listenFd_ = -1;
  }
  if (!path_.empty()) unlink(path_.c_str());
  Attach().signalSocketPath[0] = '\0';
  path_.clear();

  std::string line = info.endingLine.empty() ? "The door has ended." : info.endingLine;
  SendScreens();
  for (auto& c : clients_) {
    if (c->live) Send(*c, MessageType::kEnded, line.substr(0, attach::kMaxTextPayload));
  }
  // Counted in rounds of the poll's own timeout, not by the door's clock,
  // which tests may hold still.
  for (int round = 0; round < kFinalFlushMs / 10; ++round) {
    std::vector<pollfd> fds;
    for (auto& c : clients_) {
      if (!c->dead && !c->out.empty()) fds.push_back(pollfd{c->fd, POLLOUT, 0});
    }
    if (fds.empty()) break;
    poll(fds.data(), fds.size(), 10);
    for (auto& c : clients_) {
      if (!c->dead && !c->out.empty()) Flush(*c);
    }
  }
  for (auto& c : clients_) Close(*c);
  clients_.clear();
}

Client* AttachServer::Holder() const {
  for (const auto& c : clients_) {
    if (c->live && !c->dead && c->mode == Mode::kKeys) return c.get();
  }
  return nullptr;
}

attach::ScreenState AttachServer::Capture() const {
  attach::ScreenState s;
  std::memcpy(s.cells.data(), console::VideoMemory(), console::kVideoBytes);
  int column =
      std::clamp(console::WindowLeft() + console::WhereX() - 1, 1, console::kScreenColumns);
  int row = std::clamp(console::WindowTop() + console::WhereY() - 1, 1, console::kScreenRows);
  s.cursorColumn = static_cast<std::uint8_t>(column);
  s.cursorRow = static_cast<std::uint8_t>(row);
  s.cursorVisible = console::CursorVisible();
  return s;
}

std::string AttachServer::InfoText() const {
  int watchers = 0;
  for (const auto& c : clients_) {
    if (c->live && !c->dead && c->mode == Mode::kWatch) ++watchers;
  }
  std::string caller = info.caller;
  std::replace(caller.begin(), caller.end(), '\n', ' ');
  return "version=" + Decimal(attach::kProtocolVersion) + "\nnode=" + Decimal(node_) +
         "\npid=" + Decimal(static_cast<int>(getpid())) + "\ncaller=" + caller +
         "\nused=" + Decimal(info.minutesUsed) + "\nleft=" + Decimal(info.minutesLeft) +
         "\nactivity=" + info.activity +
         (info.screenRows > 0
              ? "\nscreen=" + Decimal(info.screenColumns) + "x" + Decimal(info.screenRows)
              : std::string()) +
         "\nsysop=" + (KeysHeld() ? "attached" : "none") + "\nwatchers=" + Decimal(watchers) +
         "\nroom=" + Decimal(static_cast<int>(kMaxClients - std::min(kMaxClients, LiveClients()))) +
         "\n";
}

void AttachServer::Send(Client& client, MessageType type, std::string_view payload) {
  if (client.dead) return;
  attach::AppendMessage(client.out, type, payload);
}

void AttachServer::Flush(Client& client) {
  while (!client.dead && !client.out.empty()) {
    ssize_t n = send(client.fd, client.out.data(), client.out.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
      client.out.erase(0, static_cast<std::size_t>(n));
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      return;
    } else {
      Close(client);
    }
  }
}

void AttachServer::Close(Client& client) {
  if (client.fd >= 0) {
    close(client.fd);
    client.fd = -1;
  }
  bool wasHolder = client.live && !client.dead && client.mode == Mode::kKeys;
  client.dead = true;
  client.out.clear();
  // The sysop's terminal is gone: the shell on it is hung up.
  if (wasHolder && shell_.pid > 0) {
    if (shell_.master >= 0) close(shell_.master);
    shell_.master = -1;
    kill(-shell_.pid, SIGHUP);
    kill(-shell_.pid, SIGCONT);
  }
}

void AttachServer::Sweep() {
  std::int64_t now = host::NowNanos();
  for (auto& c : clients_) {
    if (!c->live && !c->dead && now >= c->helloDeadline) Close(*c);
  }
  clients_.erase(std::remove_if(clients_.begin(), clients_.end(),
                                [](const std::unique_ptr<Client>& c) { return c->dead; }),
                 clients_.end());
}

void AttachServer::SendScreens() {
  bool anyLive = false;
  for (auto& c : clients_) anyLive = anyLive || (c->live && !c->dead);
  if (!anyLive) return;
  attach::ScreenState now = Capture();
  for (auto& c : clients_) {
    if (!c->live || c->dead || c->out.size() >= kBehindBytes) continue;
    std::optional<std::string> payload =
        attach::EncodeScreen(now, c->sentValid ? &c->sent : nullptr);
    if (!payload) continue;
    Send(*c, MessageType::kScreen, *payload);
    c->sent = now;
    c->sentValid = true;
  }
}

void AttachServer::BeforeWait() {
  SendScreens();
  for (auto& c : clients_) Flush(*c);
  Sweep();
}

// A connection that has not said hello yet is dropped on time even while
// the door sleeps.
std::int64_t AttachServer::Deadline() {
  std::int64_t deadline = host::kNoDeadline;
  for (auto& c : clients_) {
    if (!c->live && !c->dead) deadline = std::min(deadline, c->helloDeadline);
  }
  return deadline;
}

void AttachServer::AddPollFds(std::vector<pollfd>& fds) {
  polled_.clear();
  if (listenFd_ >= 0) fds.push_back(pollfd{listenFd_, POLLIN, 0});
  for (auto& c : clients_) {
    if (c->dead) continue;
    short events = POLLIN;
    if (!c->out.empty()) events |= POLLOUT;
    fds.push_back(pollfd{c->fd, events, 0});
    polled_.push_back(c.get());
  }
  Client* holder = Holder();
  shellPolled_ = shell_.master >= 0 && !shell_.masterEnded && holder != nullptr &&
                 holder->out.size() < kBehindBytes;
  if (shellPolled_) fds.push_back(pollfd{shell_.master, POLLIN, 0});
}

void AttachServer::AfterWait(std::span<const pollfd> fds) {
  std::size_t at = 0;
  bool accept = false;
  if (listenFd_ >= 0 && at < fds.size()) accept = (fds[at++].revents & POLLIN) != 0;
  std::vector<Client*> polled = polled_;
  for (Client* c : polled) {
    if (at >= fds.size()) break;
    short revents = fds[at++].revents;
    if (c->dead) continue;
    if (revents & (POLLIN | POLLHUP | POLLERR)) Read(*c);
    if (!c->dead && (revents & POLLOUT)) Flush(*c);
  }
  if (shellPolled_ && at < fds.size() && fds[at].revents != 0) RelayShellOutput();
  if (accept) Accept();
  Sweep();
}

void AttachServer::Accept() {
  for (;;) {
    int fd = accept4(listenFd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) {
      if (errno == EINTR) continue;
      return;
    }
    ucred cred{};
    socklen_t length = sizeof cred;
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &length) != 0) {
      close(fd);
      continue;
    }
    std::vector<gid_t> groups(256);
    socklen_t groupBytes = static_cast<socklen_t>(groups.size() * sizeof(gid_t));
    if (getsockopt(fd, SOL_SOCKET, SO_PEERGROUPS, groups.data(), &groupBytes) != 0) groupBytes = 0;
    groups.resize(groupBytes / sizeof(gid_t));
    if (!attach::PeerAllowed(cred.uid, cred.gid, groups, geteuid(), group_)) {
      host::Diagnostic("an attach from user " + Decimal(static_cast<int>(cred.uid)) + " (process " +
                       Decimal(cred.pid) + ") was refused");
      close(fd);
      continue;
    }
    std::size_t waiting = 0;
    for (const auto& c : clients_) waiting += !c->live && !c->dead;
    if (waiting >= kMaxWaiting) {
      // Told at once, before its hello: nothing of it is read.
      std::string refusal;
      attach::AppendMessage(refusal, MessageType::kRefused,
                            attach::EncodeVersioned(attach::kProtocolVersion, FullText()));
      ssize_t ignored = send(fd, refusal.data(), refusal.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
      (void)ignored;
      close(fd);
      continue;
    }
    auto client = std::make_unique<Client>();
    client->fd = fd;
    client->helloDeadline = host::NowNanos() + kHelloTimeoutNanos;
    clients_.push_back(std::move(client));
  }
}

void AttachServer::Read(Client& client) {
  char buffer[8192];
  std::size_t total = 0;
  while (!client.dead && total < kReadPerWait) {
    std::size_t room = std::min(sizeof buffer, client.reader.Room());
    if (room == 0) room = 1;  // a failed reader: one byte shows the failure
    ssize_t n = recv(client.fd, buffer, room, MSG_DONTWAIT);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
    if (n <= 0) {
      Close(client);
      return;
    }
    total += static_cast<std::size_t>(n);
    client.reader.Feed(std::string_view(buffer, static_cast<std::size_t>(n)));
    while (!client.dead) {
      std::optional<attach::Message> message = client.reader.Next();
      if (!message) break;
      Handle(client, *message);
    }
    if (client.reader.failed()) Close(client);
  }
}

void AttachServer::Greet(Client& client, const attach::Message& message) {
  std::optional<attach::Hello> hello;
  if (message.type == static_cast<std::uint8_t>(MessageType::kHello)) {
    hello = attach::DecodeHello(message.payload);
  }
  if (!hello) {
    Close(client);
    return;
  }
  auto refuse = [&](const std::string& reason) {
    Send(client, MessageType::kRefused, attach::EncodeVersioned(attach::kProtocolVersion, reason));
    Flush(client);
    Close(client);
  };
  if (hello->version != attach::kProtocolVersion) {
    refuse("This door speaks attach protocol version " + Decimal(attach::kProtocolVersion) +
           "; the client speaks version " + Decimal(hello->version) + ".");
    return;
  }
  auto mode = static_cast<Mode>(hello->mode);
  if (mode == Mode::kInfo) {
    Send(client, MessageType::kInfo, InfoText());
    Flush(client);
    Close(client);
    return;
  }
  if (mode != Mode::kWatch && mode != Mode::kKeys) {
    Close(client);
    return;
  }
  if (LiveClients() >= kMaxClients) {
    refuse(FullText());
    return;
  }
  if (mode == Mode::kKeys && KeysHeld()) {
    std::string name = node_ > 0 ? "Node " + Decimal(node_) : "This door";
    refuse(name + " already has a sysop at the keys; --watch shows it without them.");
    return;
  }
  client.live = true;
  client.mode = mode;
  char granted = static_cast<char>(mode);
  Send(client, MessageType::kWelcome,
       attach::EncodeVersioned(attach::kProtocolVersion, std::string_view(&granted, 1)));
}

void AttachServer::Handle(Client& client, const attach::Message& message) {
  if (!client.live) {
    Greet(client, message);
    return;
  }
  bool holder = client.mode == Mode::kKeys;
  switch (static_cast<MessageType>(message.type)) {
    case MessageType::kKeys:
      if (!holder || !attach::KeysWellFormed(message.payload)) break;
      console::PushKeys(message.payload, console::KeySource::kAttach);
      return;
    case MessageType::kDetach:
      Close(client);
      return;
    case MessageType::kShellInput:
      if (!holder) break;
      if (shell_.master >= 0) {
        // Typed bytes; a shell that does not read them for a whole pty
        // buffer loses the rest rather than holding the door.
        ssize_t ignored = write(shell_.master, message.payload.data(), message.payload.size());
        (void)ignored;
      }
      return;
    case MessageType::kShellSize: {
      auto size = attach::DecodeSize(message.payload);
      if (!holder || !size) break;
      shell_.rows = std::clamp<std::uint16_t>(size->first, 1, 1000);
      shell_.columns = std::clamp<std::uint16_t>(size->second, 1, 1000);
      if (shell_.master >= 0) {
        winsize ws{shell_.rows, shell_.columns, 0, 0};
        ioctl(shell_.master, TIOCSWINSZ, &ws);
      }
      return;
    }
    default:
      break;
  }
  Close(client);  // a message this side never takes from this client
}

void AttachServer::RelayShellOutput() {
  Client* holder = Holder();
  char buffer[attach::kMaxShellChunk];
  for (int chunk = 0; chunk < 4 && holder != nullptr && holder->out.size() < kBehindBytes;
       ++chunk) {
    ssize_t n = read(shell_.master, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) return;
    if (n <= 0) {
      shell_.masterEnded = true;  // EIO: every slave is closed
      return;
    }
    Send(*holder, MessageType::kShellOutput, std::string_view(buffer, static_cast<std::size_t>(n)));
  }
}

void AttachServer::Bell() {
  for (auto& c : clients_) {
    if (c->live && !c->dead) Send(*c, MessageType::kBell, "");
  }
}

bool AttachServer::RunShell(const std::string& path, const std::string& argv0) {
  Client* holder = Holder();
  if (holder == nullptr) return false;
  int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master < 0) return false;
  const char* slaveName = grantpt(master) == 0 && unlockpt(master) == 0 ? ptsname(master) : nullptr;
  if (slaveName == nullptr) {
    close(master);
    return false;
  }
  std::string slave = slaveName;
  winsize ws{shell_.rows, shell_.columns, 0, 0};
  ioctl(master, TIOCSWINSZ, &ws);
  int errorPipe[2];
  if (pipe2(errorPipe, O_CLOEXEC) != 0) {
    close(master);
    return false;
  }
  pid_t pid = fork();
  if (pid == 0) {
    // Only async-signal-safe calls until exec: a session of its own whose
    // controlling terminal is the pseudo-terminal.
    setsid();
    int fd = open(slave.c_str(), O_RDWR);
    if (fd >= 0) {
      ioctl(fd, TIOCSCTTY, 0);
      dup2(fd, 0);
      dup2(fd, 1);
      dup2(fd, 2);
      if (fd > 2) close(fd);
    }
    for (int sig :
         {SIGINT, SIGQUIT, SIGTSTP, SIGTTIN, SIGTTOU, SIGPIPE, SIGHUP, SIGTERM, SIGCHLD}) {
      signal(sig, SIG_DFL);
    }
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    char* const argv[] = {const_cast<char*>(argv0.c_str()), nullptr};
    execv(path.c_str(), argv);
    int err = errno;
    ssize_t ignored = write(errorPipe[1], &err, sizeof err);
    (void)ignored;
    _exit(127);
  }
  close(errorPipe[1]);
  if (pid < 0) {
    close(errorPipe[0]);
    close(master);
    return false;
  }
  fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
  shell_.master = master;
  shell_.pid = pid;
  shell_.masterEnded = false;
  Send(*holder, MessageType::kShellStart, "");

  int execError = 0;
  ssize_t got;
  while ((got = read(errorPipe[0], &execError, sizeof execError)) < 0 && errno == EINTR) {
  }
  close(errorPipe[0]);

  // Ends the shell however the wait is left (a halt unwinds through it).
  struct Guard {
    AttachServer& s;
    bool done = false;
    ~Guard() {
      if (!done) host::EndProgram(s.shell_.pid);
      s.EndShell();
    }
  } guard{*this};
  host::WaitForProgram(pid);
  guard.done = true;
  return got == 0;
}

void AttachServer::EndShell() {
  Client* holder = Holder();
  if (shell_.master >= 0) {
    if (holder != nullptr && !shell_.masterEnded) RelayShellOutput();
    close(shell_.master);
  }
  shell_.master = -1;
  shell_.pid = -1;
  shell_.masterEnded = false;
  if (holder != nullptr) {
    Send(*holder, MessageType::kShellEnd, "");
    Flush(*holder);
  }
}

void AttachServerStart(int node) {
  console::SetBellListener(AttachBell);
  Server().Start(node);
}
void AttachServerStop() { Server().Stop(); }

void AttachServerRemoveSocketFromSignal() {
  AttachState* state = AttachInUse::Find();
  if (state != nullptr && state->signalSocketPath[0] != '\0') unlink(state->signalSocketPath);
}

AttachState::AttachState() : server(new AttachServer) {}

void AttachServerDelete::operator()(AttachServer* server) const noexcept {
  try {
    server->Stop();
  } catch (...) {
    AttachServerRemoveSocketFromSignal();
  }
  delete server;
}

std::string AttachSocketPath() { return Server().path(); }

void AttachNoteCaller(std::string_view cp437Name, int minutesUsed, int minutesLeft) {
  Server().info.caller = text::Cp437ToUtf8(cp437Name);
  Server().info.minutesUsed = minutesUsed;
  Server().info.minutesLeft = minutesLeft;
}

void AttachNoteCallerScreen(int rows, int columns) {
  Server().info.screenRows = rows;
  Server().info.screenColumns = columns;
}

void AttachNoteActivity(std::string_view activity) { Server().info.activity = activity; }
std::string AttachActivity() { return Server().info.activity; }
void AttachNoteEndingLine(std::string_view utf8Line) { Server().info.endingLine = utf8Line; }
void AttachBell() { Server().Bell(); }
bool AttachKeysHeld() { return Server().KeysHeld(); }

ShellPlace ChooseShellPlace(console::KeySource source, bool headless, bool keysHeld) {
  if (source == console::KeySource::kAttach) {
    return keysHeld ? ShellPlace::kAttachedTerminal : ShellPlace::kNowhere;
  }
  return headless && keysHeld ? ShellPlace::kAttachedTerminal : ShellPlace::kDoorTerminal;
}

ShellPlace AttachShellPlace(console::KeySource source) {
  return ChooseShellPlace(source, console::ConsoleIsHeadless(), Server().KeysHeld());
}

bool AttachRunProgramAndWait(const std::string& path, const std::string& argv0) {
  return Server().RunShell(path, argv0);
}

int AttachClientCountForTest() { return static_cast<int>(Server().ClientCount()); }

}  // namespace attach
