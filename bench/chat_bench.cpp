// What an idle sysop chat costs the host: the chat runs for some seconds of
// real time while nobody types, then the sysop's Esc ends it; the program
// prints the CPU time used as a share of one core. Modes:
//   split        a local logon with ANSI (the split screen, keyboard only)
//   split-remote a caller on a pty line with ANSI (keyboard and line)
//   line         a caller on a pty line without ANSI who does not answer the
//                ANSI query (line mode, with its carrier and 60 s checks)
// Usage: bench_chat_bench [mode] [seconds]   (default: all modes, 10 s each)
#include <pty.h>
#include <sys/resource.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "comm/uart_driver.h"
#include "console/console.h"
#include "door/door.h"
#include "host/clock.h"
#include "host/host_wait.h"
#include "machine.h"
#include "session/sysop_chat.h"

namespace {

// Presses the sysop's Esc once the timer runs out.
class EscAfter : public host::WaitParticipant {
 public:
  explicit EscAfter(double seconds) : fd_(timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC)) {
    itimerspec timer{};
    timer.it_value.tv_sec = static_cast<time_t>(seconds);
    timer.it_value.tv_nsec =
        static_cast<long>((seconds - static_cast<double>(timer.it_value.tv_sec)) * 1e9);
    timerfd_settime(fd_, 0, &timer, nullptr);
    host::RegisterWaitParticipant(this);
  }
  ~EscAfter() override {
    host::UnregisterWaitParticipant(this);
    close(fd_);
  }
  EscAfter(const EscAfter&) = delete;
  EscAfter& operator=(const EscAfter&) = delete;

  void AddPollFds(std::vector<pollfd>& fds) override {
    if (!fired_) fds.push_back(pollfd{fd_, POLLIN, 0});
  }
  void AfterWait(std::span<const pollfd> fds) override {
    if (fired_ || fds.empty() || fds[0].revents == 0) return;
    fired_ = true;
    console::PushKeys("\x1b");
  }

 private:
  int fd_;
  bool fired_ = false;
};

double CpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// The caller's side: a pty whose far end nobody types into. Its output is
// drained so the door never stalls on a full line.
struct PtyCaller {
  int master = -1;
  int slave = -1;
  bool Open() {
    if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) return false;
    std::string setting = "fd:" + std::to_string(slave);
    setenv("GANVIX_COM1", setting.c_str(), 1);
    return true;
  }
};

class DrainPeer : public host::WaitParticipant {
 public:
  explicit DrainPeer(int fd) : fd_(fd) { host::RegisterWaitParticipant(this); }
  ~DrainPeer() override { host::UnregisterWaitParticipant(this); }
  DrainPeer(const DrainPeer&) = delete;
  DrainPeer& operator=(const DrainPeer&) = delete;
  void AddPollFds(std::vector<pollfd>& fds) override { fds.push_back(pollfd{fd_, POLLIN, 0}); }
  void AfterWait(std::span<const pollfd> fds) override {
    if (fds.empty() || (fds[0].revents & POLLIN) == 0) return;
    char buffer[4096];
    ssize_t ignored = read(fd_, buffer, sizeof buffer);
    (void)ignored;
  }

 private:
  int fd_;
};

void RunOne(const std::string& mode, double seconds, PtyCaller& caller) {
  bool remote = mode != "split";
  door::Current().session = door::DoorSession{};
  door::Current().session.ansiEnabled = mode != "line";
  if (remote) {
    door::Current().session.baudRate = 38400;
    door::Current().session.comPort = 1;
    comm::PortOpen(1);
    comm::PortSetParams(38400, 8, 0, 1);
  }
  console::Window(1, 1, 80, 23);
  DrainPeer drain(caller.master);
  // Line mode first waits out the ANSI query (3 s) before the idle part.
  double setup = mode == "line" ? 3.5 : 0.0;
  EscAfter esc(seconds + setup);
  double wallStart = static_cast<double>(host::NowNanos()) / 1e9;
  double cpuStart = CpuSeconds();
  session::SysopChat();
  double cpu = CpuSeconds() - cpuStart;
  double wall = static_cast<double>(host::NowNanos()) / 1e9 - wallStart;
  if (remote) comm::PortClose();
  std::printf("%-13s wall %6.2f s  cpu %7.4f s  %6.3f %% of one core\n", mode.c_str(), wall, cpu,
              100.0 * cpu / wall);
}

}  // namespace

int main(int argc, char** argv) {
  // The door's and the stand-in's state, as the program's main builds them.
  Machine machine;
  door::Door door;
  door::CurrentDoor current(door);
  std::vector<std::string> modes = {"split", "split-remote", "line"};
  if (argc > 1) modes = {argv[1]};
  double seconds = argc > 2 ? std::atof(argv[2]) : 10.0;
  PtyCaller caller;
  if (!caller.Open()) {
    std::perror("openpty");
    return 1;
  }
  console::ConsoleStart(true);
  for (const std::string& mode : modes) RunOne(mode, seconds, caller);
  console::ConsoleStop();
  return 0;
}
