// The host's local time of a moment given in seconds since 1970 UTC, under the
// time zone in force (TZ, else the system's), for dates that boards store with
// an offset; and the moment now, for times that boards give with an offset.
// Keeps no state of its own; the C library keeps the zone.
#pragma once

#include <cstdint>

#include "host/clock.h"

namespace host {

// hundredths is 0. A moment the C library cannot convert gives the default
// LocalDateTime (1 January 1980, 00:00).
LocalDateTime LocalDateTimeAt(std::int64_t unixSeconds);

// Seconds since 1970 UTC now, by the clock in force: its local start time
// under the time zone in force, plus the monotonic time since.
std::int64_t UnixSecondsNow();

}  // namespace host
