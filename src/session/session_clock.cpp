/*
 * Turns times of day into seconds, so that spans become subtractions with midnight handled in one
 * place.
 */
#include "session/session_clock.h"

#include "door/door.h"
#include "host/clock.h"

namespace session {

std::int32_t ClockSeconds(std::int32_t hours, std::int32_t minutes, std::int32_t seconds) {
  return hours * 3600 + minutes * 60 + seconds;
}

std::int32_t ClockSeconds() {
  host::DosTime now = host::GetDosTime();
  return ClockSeconds(now.hour, now.minute, now.second);
}

std::int32_t ElapsedSeconds(std::int32_t reference) {
  std::int32_t now = ClockSeconds();
  if (now >= reference) return now - reference;
  // Reference 86390 and now 10 give 20; whole days in a longer span are not counted.
  return now + kSecondsPerDay - reference;
}

std::int16_t MinutesUsed() {
  const door::LogonTime& logon = door::Current().session.logonTime;
  // The started minute is dropped: 119 seconds give 1.
  return static_cast<std::int16_t>(
      ElapsedSeconds(ClockSeconds(logon.hours, logon.minutes, logon.seconds)) / 60);
}

}  // namespace session
