// Cost of one full redraw of the sysop's view after every cell changed: the
// view draws on a pty (xterm-256color) whose other side a thread drains, as a
// terminal would. Two screens: every cell in a new colour (the worst case, one
// colour change per cell) and a text screen in a few colour runs.
#include <pty.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

#include "console/console.h"
#include "console/console_view.h"
#include "machine.h"

namespace {

using Clock = std::chrono::steady_clock;

void FillWorstCase(int frame) {
  std::uint8_t* v = console::VideoMemory();
  for (int i = 0; i < console::kScreenColumns * console::kScreenRows; ++i) {
    v[i * 2] = static_cast<std::uint8_t>(0x21 + (i + frame) % 200);
    v[i * 2 + 1] =
        static_cast<std::uint8_t>((i + frame) % 128);  // no blink: every cell its own colour
  }
}

void FillText(int frame) {
  std::uint8_t* v = console::VideoMemory();
  for (int i = 0; i < console::kScreenColumns * console::kScreenRows; ++i) {
    int row = i / console::kScreenColumns;
    v[i * 2] = static_cast<std::uint8_t>('a' + (i + frame) % 26);
    v[i * 2 + 1] = static_cast<std::uint8_t>(row % 2 ? 0x1F : 0x0E);  // list rows on black and blue
  }
}

double ThreadCpuMs() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

// Wall time per redraw (including the writes into the pty), and the CPU time
// the drawing thread spent, which does not count waiting for the reader.
void Measure(const char* name, void (*fill)(int)) {
  constexpr int kFrames = 2000;
  std::vector<double> ms;
  ms.reserve(kFrames);
  double cpu = 0;
  for (int frame = 0; frame < kFrames; ++frame) {
    fill(frame);
    auto start = Clock::now();
    double cpuStart = ThreadCpuMs();
    console::ViewDraw(false);
    cpu += ThreadCpuMs() - cpuStart;
    ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  }
  std::sort(ms.begin(), ms.end());
  double sum = 0;
  for (double m : ms) sum += m;
  std::printf("%-26s wall: mean %.3f median %.3f p99 %.3f max %.3f ms; cpu: mean %.3f ms\n", name,
              sum / kFrames, ms[kFrames / 2], ms[kFrames * 99 / 100], ms.back(), cpu / kFrames);
}

}  // namespace

int main() {
  Machine machine;  // the stand-in's state for the whole run
  int master = -1, slave = -1;
  winsize size{};
  size.ws_row = 25;
  size.ws_col = 80;
  if (openpty(&master, &slave, nullptr, nullptr, &size) != 0) {
    std::perror("openpty");
    return 1;
  }
  std::atomic<bool> done{false};
  std::atomic<long long> drained{0};
  std::thread drain([&] {
    char buffer[65536];
    while (!done) {
      ssize_t n = read(master, buffer, sizeof buffer);
      if (n <= 0) break;
      drained += n;
    }
  });
  if (!console::ViewStart(slave, slave, "xterm-256color")) {
    std::fprintf(stderr, "view did not start\n");
    return 1;
  }
  Measure("every cell a new colour", FillWorstCase);
  long long worstBytes = drained;
  Measure("text in two colour runs", FillText);
  console::ViewStop();
  std::printf("bytes sent to the terminal: %lld (first run), %lld (both)\n", worstBytes,
              static_cast<long long>(drained));
  done = true;
  close(slave);
  close(master);
  drain.join();
  return 0;
}
