// What a door waiting for a key costs the host, and how fast a key typed at
// the sysop's terminal comes back from DoorReadKey.
//
//   bench_input [seconds]     CPU use while DoorReadKey waits (default 30 s),
//                             with the host's release and without it, then the
//                             key latency through a pty.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "comm/multitasker.h"
#include "console/console.h"
#include "door/door.h"
#include "host/clock.h"
#include "host/halt.h"
#include "host/host_wait.h"
#include "machine.h"
#include "session/input.h"

namespace {

std::int64_t MonoNanos() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

double CpuSeconds() {
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  return static_cast<double>(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
         static_cast<double>(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
}

// Types a key once the deadline has passed; it takes part in the door's
// waits and pump points, so it fires whichever way the loop waits.
class KeyAtDeadline : public host::WaitParticipant {
 public:
  explicit KeyAtDeadline(std::int64_t deadline) : deadline_(deadline) {
    host::RegisterWaitParticipant(this);
  }
  ~KeyAtDeadline() override { host::UnregisterWaitParticipant(this); }
  void Pump() override {
    if (!fired_ && host::NowNanos() >= deadline_) {
      fired_ = true;
      console::PushKeys("x");
    }
  }

 private:
  std::int64_t deadline_;
  bool fired_ = false;
};

void MeasureIdleCpu(double seconds, std::int16_t kind, const char* label) {
  door::Current().port.multitaskerKind = kind;
  std::int64_t start = host::NowNanos();
  double cpu0 = CpuSeconds();
  {
    KeyAtDeadline key(start + static_cast<std::int64_t>(seconds * 1e9));
    session::DoorReadKey();
  }
  double wall = static_cast<double>(host::NowNanos() - start) / 1e9;
  double cpu = CpuSeconds() - cpu0;
  std::printf("idle wait %-28s wall %6.2f s  cpu %7.3f s  = %6.2f%% of one core\n", label, wall,
              cpu, 100.0 * cpu / wall);
}

// A caller who logged on now with plenty of time.
void LogOnNow() {
  host::DosTime now = host::GetDosTime();
  door::Current().session.logonTime = {now.hour, now.minute, now.second};
  door::Current().session.timeLimit = 600;
}

// The child: a door with its view on the pty, reading keys and reporting the
// moment each one came back.
[[noreturn]] void LatencyChild(int reportFd, int keys) {
  console::ConsoleStart(false);
  LogOnNow();
  comm::DetectMultitasker();
  for (int i = 0; i < keys; ++i) {
    session::DoorReadKey();
    std::int64_t now = MonoNanos();
    if (write(reportFd, &now, sizeof now) != sizeof now) break;
  }
  console::ConsoleStop();
  _exit(0);
}

void MeasureKeyLatency(int keys) {
  int report[2];
  if (pipe(report) != 0) return;
  int master = -1;
  winsize ws{25, 80, 0, 0};
  setenv("TERM", "xterm-256color", 0);
  pid_t pid = forkpty(&master, nullptr, nullptr, &ws);
  if (pid < 0) {
    std::perror("forkpty");
    return;
  }
  if (pid == 0) {
    close(report[0]);
    LatencyChild(report[1], keys);
  }
  close(report[1]);

  char sink[65536];
  auto drainFor = [&](int ms) {
    std::int64_t until = MonoNanos() + ms * 1000000LL;
    while (MonoNanos() < until) {
      pollfd p{master, POLLIN, 0};
      if (poll(&p, 1, 5) > 0 && read(master, sink, sizeof sink) <= 0) return;
    }
  };
  drainFor(500);  // let the view start and draw

  std::vector<double> latencies;
  for (int i = 0; i < keys; ++i) {
    drainFor(20 + i % 17);
    std::int64_t sent = MonoNanos();
    if (write(master, "a", 1) != 1) break;
    std::int64_t back = 0;
    for (;;) {
      pollfd p[2] = {{report[0], POLLIN, 0}, {master, POLLIN, 0}};
      if (poll(p, 2, 2000) <= 0) break;
      if (p[1].revents & POLLIN) (void)!read(master, sink, sizeof sink);
      if (p[0].revents & POLLIN) {
        if (read(report[0], &back, sizeof back) != sizeof back) back = 0;
        break;
      }
    }
    if (back == 0) {
      std::printf("key %d: no answer\n", i);
      break;
    }
    latencies.push_back(static_cast<double>(back - sent) / 1e6);
  }
  drainFor(200);
  close(master);
  int status = 0;
  waitpid(pid, &status, 0);
  if (latencies.empty()) return;
  std::sort(latencies.begin(), latencies.end());
  auto at = [&](double q) {
    return latencies[static_cast<std::size_t>(q * (latencies.size() - 1))];
  };
  std::printf("key latency over %zu keys: median %.3f ms  p95 %.3f ms  max %.3f ms\n",
              latencies.size(), at(0.5), at(0.95), latencies.back());
}

}  // namespace

int main(int argc, char** argv) {
  // The door's and the stand-in's state, as the program's main builds them.
  Machine machine;
  door::Door door;
  door::CurrentDoor current(door);
  double seconds = argc > 1 ? std::atof(argv[1]) : 30.0;
  // The latency child must start its console from scratch: fork first.
  std::fflush(stdout);
  MeasureKeyLatency(200);
  console::ConsoleStart(true);
  LogOnNow();
  comm::DetectMultitasker();
  std::printf("multitasker kind found: %d\n", door::Current().port.multitaskerKind);
  MeasureIdleCpu(seconds, comm::kMultitaskerHost, "with the host release");
  MeasureIdleCpu(seconds, comm::kMultitaskerNone, "without a release");
  return 0;
}
