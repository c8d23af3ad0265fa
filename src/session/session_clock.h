// The door's clock in whole seconds of the day, counted across one midnight,
// and the minutes the caller has spent in the door since the session record's logonTime.
// No state of its own.
#pragma once

#include <cstdint>

namespace session {

constexpr std::int32_t kSecondsPerDay = 86400;

// hours * 3600 + minutes * 60 + seconds, signed 32-bit.
std::int32_t ClockSeconds(std::int32_t hours, std::int32_t minutes, std::int32_t seconds);
// The DOS clock now, hundredths ignored: 0 to 86399.
std::int32_t ClockSeconds();
// Seconds from reference to now; a reading below the reference has passed
// midnight once and gets 86400 added.
std::int32_t ElapsedSeconds(std::int32_t reference);
// Whole minutes since logonTime.
std::int16_t MinutesUsed();

// An inactivity period is more than this many whole seconds: one ends when
// ElapsedSeconds reaches 61.
constexpr std::int32_t kIdlePeriodSeconds = 60;
// The inactivity periods passed since reference, the one counting of every
// wait: periods follow one another without a gap, so a wait that looks late
// counts no less.
inline std::int32_t IdlePeriodsSince(std::int32_t reference) {
  return ElapsedSeconds(reference) / (kIdlePeriodSeconds + 1);
}

}  // namespace session
