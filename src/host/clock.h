// The one clock of the stand-in: the monotonic time that every wait, delay and
// BIOS tick derives from, and the DOS date and time of day. The host clock reads
// the local date and time once at start and advances it by the monotonic clock,
// so a clock change or daylight saving never jumps the door's minutes. Tests
// install a TestClock that they advance by hand; its waits never sleep.
#pragma once

#include <poll.h>

#include <cstdint>
#include <span>

namespace host {

struct LocalDateTime {
  int year = 1980;
  int month = 1;  // 1-12
  int day = 1;    // 1-31
  int hour = 0;
  int minute = 0;
  int second = 0;
  int hundredths = 0;
};

struct DosDate {
  std::uint16_t year;
  std::uint8_t month;
  std::uint8_t day;
  std::uint8_t dayOfWeek;  // 0 Sunday .. 6 Saturday
};

struct DosTime {
  std::uint8_t hour;
  std::uint8_t minute;
  std::uint8_t second;
  std::uint8_t hundredths;
};

class Clock {
 public:
  virtual ~Clock() = default;
  // Nanoseconds on a monotonic scale; only differences matter.
  virtual std::int64_t MonotonicNanos() = 0;
  // The local date and time at the moment MonotonicNanos() read startNanos().
  virtual LocalDateTime StartDateTime() = 0;
  virtual std::int64_t StartNanos() = 0;
  // Blocks until one of fds is ready (revents filled in) or the monotonic time
  // reaches deadline. Returns the number of ready descriptors.
  virtual int Wait(std::span<pollfd> fds, std::int64_t deadline) = 0;
};

// The clock in force: the host's unless a test installed another.
Clock& GetClock();
// Installs clock (nullptr puts the host's back). The caller keeps ownership.
void SetClock(Clock* clock);

std::int64_t NowNanos();
// The date at this moment: the clock is read at every call, the date broken
// down again only when the day has changed since the last call.
DosDate GetDosDate();
DosTime GetDosTime();
// Monotonic time at which GetDosTime's seconds next change.
std::int64_t NextDosSecondNanos();

// BIOS ticks: 1193182 / 65536 a second since the clock started, low 16 bits,
// as the word at 0040:006Ch holds them.
constexpr std::int64_t kTickNumerator = 65536LL * 1000000000LL;  // ns per tick * 1193182
constexpr std::int64_t kTickDenominator = 1193182LL;
std::uint16_t BiosTickCount();
// The tick count at the clock's latest reading (any NowNanos, BiosTickCount
// or wait), without reading it again: the pump points read the clock often
// enough that this is the count of a moment ago. For a reference that must
// not cost a clock reading, like the start of a byte's tick budget.
std::uint16_t BiosTickCountSeen();
// Monotonic time at which the tick count next changes.
std::int64_t NextTickNanos();
// Monotonic time at which the tick count will have changed changes times from
// now (NextTickNanos for 1; below 1 counts as 1).
std::int64_t TickChangeNanos(std::int64_t changes);

// A clock that moves only when told to. Its waits poll descriptors without
// blocking; when none is ready the clock jumps to the deadline.
class TestClock : public Clock {
 public:
  explicit TestClock(LocalDateTime start = LocalDateTime{2026, 12, 22, 12, 0, 0, 0})
      : start_(start) {}
  std::int64_t MonotonicNanos() override { return now_; }
  LocalDateTime StartDateTime() override { return start_; }
  std::int64_t StartNanos() override { return 0; }
  int Wait(std::span<pollfd> fds, std::int64_t deadline) override;

  void Advance(std::int64_t nanos) { now_ += nanos; }
  void AdvanceMillis(std::int64_t ms) { now_ += ms * 1000000; }
  void AdvanceSeconds(std::int64_t s) { now_ += s * 1000000000; }
  // Total time the waits skipped forward; tests use it to see that a loop waited.
  std::int64_t waitedNanos() const { return waited_; }

 private:
  LocalDateTime start_;
  std::int64_t now_ = 0;
  std::int64_t waited_ = 0;
};

// Installs a TestClock for the life of the object.
class ScopedTestClock {
 public:
  explicit ScopedTestClock(LocalDateTime start = LocalDateTime{2026, 12, 22, 12, 0, 0, 0})
      : clock_(start) {
    SetClock(&clock_);
  }
  ~ScopedTestClock() { SetClock(nullptr); }
  ScopedTestClock(const ScopedTestClock&) = delete;
  ScopedTestClock& operator=(const ScopedTestClock&) = delete;
  TestClock& operator*() { return clock_; }
  TestClock* operator->() { return &clock_; }

 private:
  TestClock clock_;
};

}  // namespace host
