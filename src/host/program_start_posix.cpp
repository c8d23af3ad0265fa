#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string_view>

#include "host/clock.h"
#include "host/host_wait.h"
#include "host/program_start.h"

namespace host {
namespace {

std::string Environment(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? std::string(value) : std::string();
}

bool IsExecutableFile(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
}

}  // namespace

std::string ResolveProgram(const std::string& program) {
  if (program.find('/') != std::string::npos) return IsExecutableFile(program) ? program : "";
  std::string_view path = std::getenv("PATH") != nullptr ? std::getenv("PATH") : "/usr/bin:/bin";
  while (true) {
    std::size_t colon = path.find(':');
    std::string dir(path.substr(0, colon));
    std::string candidate = (dir.empty() ? std::string(".") : dir) + "/" + program;
    if (IsExecutableFile(candidate)) return candidate;
    if (colon == std::string_view::npos) return "";
    path.remove_prefix(colon + 1);
  }
}

namespace {

// The sysop's terminal, when the door owns its foreground: the program gets
// the foreground for its own process group, so Ctrl-C and Ctrl-Z at the
// prompt reach it and not the door.
int ForegroundTerminal() {
  if (isatty(STDIN_FILENO) && tcgetpgrp(STDIN_FILENO) == getpgrp()) return STDIN_FILENO;
  return -1;
}

void GiveTerminalTo(int tty, pid_t group) {
  if (tty < 0) return;
  // A process outside the foreground that changes it gets SIGTTOU.
  struct sigaction ignore {};
  struct sigaction old {};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGTTOU, &ignore, &old);
  tcsetpgrp(tty, group);
  sigaction(SIGTTOU, &old, nullptr);
}

// In the child between fork and exec: only async-signal-safe calls.
[[noreturn]] void StartInChild(const char* path, const char* argv0, int tty, int errorPipe) {
  setpgid(0, 0);
  if (tty >= 0) {
    signal(SIGTTOU, SIG_IGN);
    tcsetpgrp(tty, getpid());
  }
  // The door ignores or catches these; the program starts with the defaults.
  for (int sig : {SIGINT, SIGQUIT, SIGTSTP, SIGTTIN, SIGTTOU, SIGPIPE, SIGHUP, SIGTERM, SIGCHLD}) {
    signal(sig, SIG_DFL);
  }
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  char* const argv[] = {const_cast<char*>(argv0), nullptr};
  execv(path, argv);
  int err = errno;
  ssize_t ignored = write(errorPipe, &err, sizeof err);
  (void)ignored;
  _exit(127);
}

// Ends the door's wait when the program exits (a pidfd becomes readable).
class ChildExitWatch : public WaitParticipant {
 public:
  explicit ChildExitWatch(pid_t pid) : pidfd_(static_cast<int>(syscall(SYS_pidfd_open, pid, 0))) {
    RegisterWaitParticipant(this);
  }
  ~ChildExitWatch() override {
    UnregisterWaitParticipant(this);
    if (pidfd_ >= 0) close(pidfd_);
  }
  ChildExitWatch(const ChildExitWatch&) = delete;
  ChildExitWatch& operator=(const ChildExitWatch&) = delete;

  void AddPollFds(std::vector<pollfd>& fds) override {
    if (pidfd_ >= 0 && !exited_) fds.push_back(pollfd{pidfd_, POLLIN, 0});
  }
  void AfterWait(std::span<const pollfd> fds) override {
    for (const pollfd& p : fds) {
      if (p.revents != 0) exited_ = true;
    }
  }

 private:
  int pidfd_;
  bool exited_ = false;
};

// True once the child has ended. A child stopped by a signal is let go on:
// nobody else could continue it while the door waits.
bool Reaped(pid_t pid) {
  int status = 0;
  pid_t r = waitpid(pid, &status, WNOHANG | WUNTRACED);
  if (r == 0) return false;
  if (r < 0) return errno != EINTR;
  if (WIFSTOPPED(status)) {
    kill(-pid, SIGCONT);
    kill(pid, SIGCONT);
    return false;
  }
  return true;
}

// Puts things back even when a halt unwinds through the wait: the program is
// told to hang up and the terminal returns to the door.
class ChildGuard {
 public:
  ChildGuard(pid_t pid, int tty) : pid_(pid), tty_(tty) {}
  ~ChildGuard() {
    if (!done_) EndChild();
    GiveTerminalTo(tty_, getpgrp());
  }
  ChildGuard(const ChildGuard&) = delete;
  ChildGuard& operator=(const ChildGuard&) = delete;
  void Done() { done_ = true; }

 private:
  void EndChild() { EndProgram(pid_); }

  pid_t pid_;
  int tty_;
  bool done_ = false;
};

}  // namespace

// Each pass lasts until the next tick at most (SleepUntil does not spin on
// keys that wait in the console's queue); the child's exit ends a pass early.
void WaitForProgram(pid_t pid) {
  ChildExitWatch watch(pid);
  while (!Reaped(pid)) SleepUntil(NextTickNanos());
}

void EndProgram(pid_t pid) {
  kill(-pid, SIGHUP);
  kill(-pid, SIGCONT);
  for (int i = 0; i < 100; ++i) {
    int status = 0;
    pid_t r = waitpid(pid, &status, WNOHANG);
    if (r == pid || (r < 0 && errno != EINTR)) return;
    usleep(10000);
  }
  kill(-pid, SIGKILL);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
}

std::string CommandInterpreter() {
  std::string comspec = Environment("COMSPEC");
  return comspec.empty() ? Environment("SHELL") : comspec;
}

bool RunProgramAndWait(const std::string& program) {
  if (program.empty()) return false;
  std::string path = ResolveProgram(program);
  if (path.empty()) return false;
  return RunResolvedProgramAndWait(path, program);
}

bool RunResolvedProgramAndWait(const std::string& path, const std::string& argv0) {
  int errorPipe[2];
  if (pipe2(errorPipe, O_CLOEXEC) != 0) return false;

  FlushAll();
  int tty = ForegroundTerminal();
  pid_t pid = fork();
  if (pid == 0) StartInChild(path.c_str(), argv0.c_str(), tty, errorPipe[1]);
  close(errorPipe[1]);
  if (pid < 0) {
    close(errorPipe[0]);
    return false;
  }
  setpgid(pid, pid);
  GiveTerminalTo(tty, pid);
  ChildGuard guard(pid, tty);

  // The pipe closes unread when exec succeeds; an errno in it means it failed.
  int execError = 0;
  ssize_t got;
  while ((got = read(errorPipe[0], &execError, sizeof execError)) < 0 && errno == EINTR) {
  }
  close(errorPipe[0]);
  bool started = got == 0;
  WaitForProgram(pid);
  guard.Done();
  return started;
}

}  // namespace host
