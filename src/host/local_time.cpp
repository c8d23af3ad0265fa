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

}  // namespace host
