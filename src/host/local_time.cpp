#include "host/local_time.h"

#include <ctime>

namespace host {

LocalDateTime LocalDateTimeAt(std::int64_t unixSeconds) {
  // tzset picks up a TZ changed since the last call; the C library compares
  // the setting and returns at once when nothing changed.
  ::tzset();
  std::time_t moment = static_cast<std::time_t>(unixSeconds);
  std::tm local{};
  if (::localtime_r(&moment, &local) == nullptr) return LocalDateTime{};
  return LocalDateTime{local.tm_year + 1900,
                       local.tm_mon + 1,
                       local.tm_mday,
                       local.tm_hour,
                       local.tm_min,
                       local.tm_sec,
                       0};
}

std::int64_t UnixSecondsNow() {
  ::tzset();
  Clock& clock = GetClock();
  LocalDateTime start = clock.StartDateTime();
  std::tm local{};
  local.tm_year = start.year - 1900;
  local.tm_mon = start.month - 1;
  local.tm_mday = start.day;
  local.tm_hour = start.hour;
  local.tm_min = start.minute;
  local.tm_sec = start.second;
  local.tm_isdst = -1;  // the zone's rule for that date says
  std::int64_t startSeconds = static_cast<std::int64_t>(::mktime(&local));
  constexpr std::int64_t kNanosPerSecond = 1000000000;
  std::int64_t since = clock.MonotonicNanos() - clock.StartNanos() +
                       static_cast<std::int64_t>(start.hundredths) * (kNanosPerSecond / 100);
  return startSeconds + since / kNanosPerSecond;
}

}  // namespace host
