// The caller's line through the UART driver and the emulated 16550 to a real
// pty: transmit throughput, receive latency, and the CPU an idle polling
// driver costs. Transmit is measured a byte a call and in runs of 32 bytes a
// call, as the door sends its texts. Usage: bench_line_bench [idle-seconds]
// (default 30).
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include "comm/uart_driver.h"
#include "door/door.h"
#include "host/clock.h"
#include "host/host_wait.h"
#include "machine.h"

namespace {

std::int64_t Now() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// CLOCK_THREAD_CPUTIME_ID counts the calling thread alone, so Throughput can charge the door's
// writes without the CPU its reader thread spends.
double ThreadCpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

// User and system time of the whole process, every thread included.
double CpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Leaves the slave's path in slaveName and returns the master's descriptor, which the caller
// closes. A failure ends the program, so the result needs no check.
int OpenMaster(char* slaveName, std::size_t size) {
  int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  // The slave can't be opened until grantpt and unlockpt have succeeded, hence this order.
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0 ||
      ptsname_r(master, slaveName, size) != 0) {
    std::perror("pty");
    std::exit(1);
  }
  return master;
}

// runLength 1: a byte a call (PortWriteChar); else runs of that many bytes a
// call (PortWrite), as the door sends its texts.
void Throughput(int master, std::size_t runLength) {
  constexpr std::size_t kBytes = 64u << 20;
  std::atomic<std::size_t> got{0};
  std::thread reader([&] {
    std::vector<char> buffer(1 << 16);
    while (got.load() < kBytes) {
      ssize_t n = read(master, buffer.data(), buffer.size());
      if (n <= 0) break;
      got.fetch_add(static_cast<std::size_t>(n));
    }
  });
  std::int64_t start = Now();
  double cpuStart = ThreadCpuSeconds();
  if (runLength == 1) {
    for (std::size_t i = 0; i < kBytes; ++i)
      comm::PortWriteChar(static_cast<std::uint8_t>('A' + i % 26));
  } else {
    std::vector<std::uint8_t> run(runLength);
    for (std::size_t i = 0; i < kBytes; i += runLength) {
      for (std::size_t j = 0; j < runLength; ++j)
        run[j] = static_cast<std::uint8_t>('A' + (i + j) % 26);
      comm::PortWrite(run);
    }
  }
  double cpu = ThreadCpuSeconds() - cpuStart;
  while (got.load() < kBytes && Now() - start < 60'000'000'000) {
    host::WaitForActivity(host::NowNanos() + 1'000'000);
  }
  std::int64_t elapsed = Now() - start;
  reader.join();
  std::printf("transmit, %zu byte(s) a call: %zu bytes in %.3f s = %.1f MB/s (target >= 10)\n",
              runLength, got.load(), static_cast<double>(elapsed) / 1e9,
              static_cast<double>(got.load()) / (static_cast<double>(elapsed) / 1e9) / 1e6);
  // The door's own cost, less sensitive to other load on the machine.
  std::printf(
      "transmit, %zu byte(s) a call: %.1f ns of the door thread's CPU a byte = %.1f MB "
      "per CPU-second\n",
      runLength, cpu * 1e9 / static_cast<double>(kBytes), static_cast<double>(kBytes) / cpu / 1e6);
}

// Byte i is matched with sentAt[i] by position alone, so the input must be empty at the start and
// no byte may be lost on the way.
void Latency(int master) {
  constexpr int kSamples = 1000;
  // Sized once here, because atomics can't be moved as a growing vector would need.
  std::vector<std::atomic<std::int64_t>> sentAt(kSamples);
  std::thread peer([&] {
    for (int i = 0; i < kSamples; ++i) {
      std::this_thread::sleep_for(std::chrono::microseconds(1500));
      // Stored before the write, so the time is there by the time the byte can arrive.
      sentAt[static_cast<std::size_t>(i)].store(Now());
      char byte = static_cast<char>(i & 0x7F);
      // A swallowed byte would pair each later arrival with the wrong send time; i = 17 gives 0x11
      // and goes out as 'x'.
      if (byte == 0x11 || byte == 0x13) byte = 'x';  // XON and XOFF are not stored
      if (write(master, &byte, 1) != 1) return;
    }
  });
  std::vector<double> micros;
  std::int64_t giveUp = Now() + 30'000'000'000;
  for (int i = 0; i < kSamples && Now() < giveUp; ++i) {
    while (!comm::PortCharReady() && Now() < giveUp) comm::PortCarrier();
    // Taken before PortReadChar, so the sample ends when the driver reports the byte.
    std::int64_t arrived = Now();
    comm::PortReadChar();
    micros.push_back(static_cast<double>(arrived - sentAt[static_cast<std::size_t>(i)].load()) /
                     1e3);
  }
  peer.join();
  // The percentiles below are picked by index: of 1000 samples, 500 is the median and 990 the
  // 99th.
  std::sort(micros.begin(), micros.end());
  std::printf(
      "receive latency over %zu bytes: median %.1f us, 99th %.1f us, max %.1f us (target median < "
      "1000)\n",
      micros.size(), micros[micros.size() / 2], micros[micros.size() * 99 / 100], micros.back());
}

// The loop has no sleep of its own, so a low CPU share can only come from the port calls giving up
// the processor.
void IdleCpu(int seconds) {
  double cpuStart = CpuSeconds();
  std::int64_t start = Now();
  // Widened before multiplying, since 30 times 1,000,000,000 overflows an int.
  std::int64_t end = start + static_cast<std::int64_t>(seconds) * 1'000'000'000;
  long loops = 0;
  while (Now() < end) {
    comm::PortCharReady();
    comm::PortCarrier();
    ++loops;
  }
  double wall = static_cast<double>(Now() - start) / 1e9;
  double cpu = CpuSeconds() - cpuStart;
  std::printf("idle polling for %.1f s: %ld loops, CPU %.3f s = %.3f%% of a core (target < 1)\n",
              wall, loops, cpu, cpu / wall * 100.0);
}

}  // namespace

int main(int argc, char** argv) {
  // The door's and the stand-in's state, as the program's main builds them.
  Machine machine;
  door::Door door;
  door::CurrentDoor current(door);
  int idleSeconds = argc > 1 ? std::atoi(argv[1]) : 30;
  char slave[128];
  int master = OpenMaster(slave, sizeof slave);
  setenv("GANVIX_COM1", slave, 1);
  // A caller with all the time in the world: a transmit held by the reader
  // polices the door's limits at every tick.
  host::DosTime now = host::GetDosTime();
  door::Current().session.logonTime = {now.hour, now.minute, now.second};
  door::Current().session.timeLimit = 32000;
  comm::PortOpen(1);
  comm::PortSetParams(115200, 8, 0, 1);
  if (!comm::PortCarrier()) {
    std::fprintf(stderr, "no carrier on %s\n", slave);
    return 1;
  }
  Throughput(master, 1);
  Throughput(master, 32);
  Latency(master);
  IdleCpu(idleSeconds);
  comm::PortClose();
  close(master);
  return 0;
}
