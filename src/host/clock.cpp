#include "host/clock.h"

#include <cerrno>
#include <chrono>
#include <ctime>
#include <memory>

#include "host/host_state.h"

namespace host {
namespace {

class HostClock : public Clock {
 public:
  HostClock() {
    start_nanos_ = MonotonicNanos();
    timespec real{};
    clock_gettime(CLOCK_REALTIME, &real);
    std::tm local{};
    localtime_r(&real.tv_sec, &local);
    start_ = LocalDateTime{local.tm_year + 1900,
                           local.tm_mon + 1,
                           local.tm_mday,
                           local.tm_hour,
                           local.tm_min,
                           local.tm_sec,
                           static_cast<int>(real.tv_nsec / 10000000)};
  }
  std::int64_t MonotonicNanos() override {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
  }
  LocalDateTime StartDateTime() override { return start_; }
  std::int64_t StartNanos() override { return start_nanos_; }
  int Wait(std::span<pollfd> fds, std::int64_t deadline) override {
    for (;;) {
      std::int64_t left = deadline - MonotonicNanos();
      if (left < 0) left = 0;
      timespec ts{static_cast<time_t>(left / 1000000000), static_cast<long>(left % 1000000000)};
      int n = ppoll(fds.data(), fds.size(), &ts, nullptr);
      if (n >= 0) return n;
      if (errno != EINTR) return 0;
      if (MonotonicNanos() >= deadline) return 0;
    }
  }

 private:
  LocalDateTime start_;
  std::int64_t start_nanos_ = 0;
};

ClockState& C() { return Host().clock; }

// The host's own clock, made at its first use (which takes the start time).
Clock& HostsClock() {
  ClockState& c = C();
  if (!c.hostClock) c.hostClock = std::make_unique<HostClock>();
  return *c.hostClock;
}

// Seconds since 1970-01-01 of a local date and time read as if it were UTC;
// only used to add elapsed time to the start and break it down again.
std::int64_t CivilSeconds(const LocalDateTime& t) {
  using namespace std::chrono;
  sys_days days = year_month_day{year{t.year}, month{static_cast<unsigned>(t.month)},
                                 day{static_cast<unsigned>(t.day)}};
  return static_cast<std::int64_t>(days.time_since_epoch().count()) * 86400 + t.hour * 3600 +
         t.minute * 60 + t.second;
}

struct Now {
  std::chrono::sys_days day;
  std::int64_t secondOfDay;
  int hundredths;
};

// The local date and time at monotonic time monotonic of the clock in use.
Now CurrentLocal(std::int64_t monotonic) {
  Clock& c = GetClock();
  LocalDateTime start = c.StartDateTime();
  std::int64_t elapsed = monotonic - c.StartNanos();
  if (elapsed < 0) elapsed = 0;
  std::int64_t centis = start.hundredths + elapsed / 10000000;
  std::int64_t total = CivilSeconds(start) + centis / 100;
  std::int64_t days = total / 86400;
  return Now{std::chrono::sys_days{std::chrono::days{days}}, total % 86400,
             static_cast<int>(centis % 100)};
}

}  // namespace

int TestClock::Wait(std::span<pollfd> fds, std::int64_t deadline) {
  int n = fds.empty() ? 0 : poll(fds.data(), fds.size(), 0);
  if (n > 0) return n;
  if (deadline > now_) {
    waited_ += deadline - now_;
    now_ = deadline;
  }
  return 0;
}

Clock& GetClock() { return C().installed ? *C().installed : HostsClock(); }
void SetClock(Clock* clock) {
  C().installed = clock;
  // A new clock (or a test's clock at a new address) starts its own ticks.
  C().tickCache = TickCache{};
  C().dateCache = DateCache{};
  C().latestReadingValid = false;
}

std::int64_t NowNanos() {
  std::int64_t now = GetClock().MonotonicNanos();
  C().latestReading = now;
  C().latestReadingClock = C().installed;
  C().latestReadingValid = true;
  return now;
}

DosDate GetDosDate() {
  using namespace std::chrono;
  std::int64_t monotonic = GetClock().MonotonicNanos();
  DateCache& cache = C().dateCache;
  if (cache.valid && cache.clock == C().installed && monotonic >= cache.from &&
      monotonic < cache.until) {
    return cache.date;
  }
  Now now = CurrentLocal(monotonic);
  year_month_day ymd{now.day};
  weekday wd{now.day};
  DosDate date{static_cast<std::uint16_t>(static_cast<int>(ymd.year())),
               static_cast<std::uint8_t>(static_cast<unsigned>(ymd.month())),
               static_cast<std::uint8_t>(static_cast<unsigned>(ymd.day())),
               static_cast<std::uint8_t>(wd.c_encoding())};
  // The day holds while the hundredths counted from the start's stay within
  // it: from its midnight (a moment before the start counts as the start) to
  // the next, each the first nanosecond whose whole hundredths reach it.
  Clock& c = GetClock();
  LocalDateTime start = c.StartDateTime();
  std::int64_t startCentis = CivilSeconds(start) * 100 + start.hundredths;
  std::int64_t dayCentis = static_cast<std::int64_t>(now.day.time_since_epoch().count()) * 8640000;
  cache.valid = true;
  cache.clock = C().installed;
  cache.from = c.StartNanos() + (dayCentis - startCentis) * 10000000;
  cache.until = c.StartNanos() + (dayCentis + 8640000 - startCentis) * 10000000;
  cache.date = date;
  return date;
}

DosTime GetDosTime() {
  Now now = CurrentLocal(GetClock().MonotonicNanos());
  return DosTime{static_cast<std::uint8_t>(now.secondOfDay / 3600),
                 static_cast<std::uint8_t>(now.secondOfDay / 60 % 60),
                 static_cast<std::uint8_t>(now.secondOfDay % 60),
                 static_cast<std::uint8_t>(now.hundredths)};
}

std::int64_t NextDosSecondNanos() {
  Clock& c = GetClock();
  std::int64_t elapsed = c.MonotonicNanos() - c.StartNanos();
  if (elapsed < 0) elapsed = 0;
  // The time of day counts whole hundredths from the start's; its seconds
  // change when that count reaches the next multiple of 100.
  std::int64_t hundredths = c.StartDateTime().hundredths;
  std::int64_t next = ((hundredths + elapsed / 10000000) / 100 + 1) * 100;
  return c.StartNanos() + (next - hundredths) * 10000000;
}

namespace {

std::int64_t TickStart(std::int64_t ticks) {
  // Rounded up, so that the tick has really begun at the returned time.
  __int128 scaled = static_cast<__int128>(ticks) * kTickNumerator;
  return static_cast<std::int64_t>((scaled + kTickDenominator - 1) / kTickDenominator);
}

inline bool TickCacheHolds(std::int64_t monotonic) {
  const TickCache& t = C().tickCache;
  return t.valid && t.clock == C().installed && monotonic >= t.from && monotonic < t.until;
}

std::int64_t TicksAt(std::int64_t monotonic) {
  if (TickCacheHolds(monotonic)) return C().tickCache.ticks;
  Clock& c = GetClock();
  std::int64_t start = c.StartNanos();
  std::int64_t elapsed = monotonic - start;
  if (elapsed < 0) elapsed = 0;
  TickCache& t = C().tickCache;
  t.valid = true;
  t.clock = C().installed;
  t.ticks =
      static_cast<std::int64_t>(static_cast<__int128>(elapsed) * kTickDenominator / kTickNumerator);
  t.from = start + TickStart(t.ticks);
  t.until = start + TickStart(t.ticks + 1);
  return t.ticks;
}

std::int64_t TicksSinceStart() { return TicksAt(NowNanos()); }

}  // namespace

std::uint16_t BiosTickCount() { return static_cast<std::uint16_t>(TicksSinceStart()); }

std::uint16_t BiosTickCountSeen() {
  if (!C().latestReadingValid || C().latestReadingClock != C().installed) return BiosTickCount();
  return static_cast<std::uint16_t>(TicksAt(C().latestReading));
}

std::int64_t NextTickNanos() {
  TicksSinceStart();
  return C().tickCache.until;
}

std::int64_t TickChangeNanos(std::int64_t changes) {
  if (changes <= 1) return NextTickNanos();
  std::int64_t ticks = TicksSinceStart();
  return GetClock().StartNanos() + TickStart(ticks + changes);
}

}  // namespace host
