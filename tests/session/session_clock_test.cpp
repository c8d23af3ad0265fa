/*
 * Pins down time of day in seconds, seconds elapsed since a reference and whole minutes since
 * logon, each read from a test clock. A time of day carries no date, so a reference later than now
 * is taken as yesterday's. The results therefore wrap at 86400 seconds, and a stay of a full day
 * or more cannot be told from a shorter one.
 */
#include "session/session_clock.h"

#include <gtest/gtest.h>

#include "door/door.h"
#include "host/clock.h"

namespace session {
namespace {

host::LocalDateTime At(int h, int m, int s) { return {2026, 12, 22, h, m, s, 0}; }

TEST(SessionClockTest, ClockSecondsIgnoresHundredths) {
  struct {
    host::LocalDateTime now;
    std::int32_t expect;
  } const cases[] = {
      {At(0, 0, 0), 0},
      {{2026, 12, 22, 0, 0, 0, 99}, 0},
      {At(12, 34, 56), 45296},
      {{2026, 12, 22, 23, 59, 59, 99}, 86399},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expect);
    host::ScopedTestClock clock(c.now);
    EXPECT_EQ(ClockSeconds(), c.expect);
  }
}

// Over midnight, 23:59:30 is 86370 and now is 32, so 32 - 86370 + 86400 = 62.
TEST(SessionClockTest, ElapsedSecondsPassesMidnightOnce) {
  struct {
    const char* name;
    host::LocalDateTime now;
    std::int32_t reference;
    std::int32_t expect;
  } const cases[] = {
      {"same second", At(10, 0, 0), 36000, 0},
      {"later the same day", At(10, 1, 1), 36000, 61},
      {"over midnight", At(0, 0, 32), ClockSeconds(23, 59, 30), 62},
      {"just past midnight", At(0, 0, 0), 86399, 1},
      {"a day less a second", At(23, 59, 59), 0, 86399},
      {"one second before the reference counts a whole day", At(9, 59, 59), 36000, 86399},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    host::ScopedTestClock clock(c.now);
    EXPECT_EQ(ElapsedSeconds(c.reference), c.expect);
  }
}

TEST(SessionClockTest, ElapsedSecondsFollowsTheClockOverMidnight) {
  host::ScopedTestClock clock(At(23, 59, 30));
  std::int32_t reference = ClockSeconds();
  clock->AdvanceSeconds(29);
  EXPECT_EQ(ElapsedSeconds(reference), 29);
  clock->AdvanceSeconds(1);
  EXPECT_EQ(ClockSeconds(), 0);
  EXPECT_EQ(ElapsedSeconds(reference), 30);
  clock->AdvanceSeconds(32);
  EXPECT_EQ(ElapsedSeconds(reference), 62);
}

// Seconds left over are dropped: from 23:30:00 to 00:10:59 is 2459 s, which gives 40 minutes. A
// logon one second ahead of the clock wraps to 86399 s, hence 1439.
TEST(SessionClockTest, MinutesUsedSinceLogon) {
  struct {
    const char* name;
    host::LocalDateTime now;
    door::LogonTime logon;
    std::int16_t expect;
  } const cases[] = {
      {"59 seconds", At(12, 0, 59), {12, 0, 0}, 0},
      {"60 seconds", At(12, 1, 0), {12, 0, 0}, 1},
      {"over midnight", At(0, 10, 59), {23, 30, 0}, 40},
      {"logon a second after now", At(11, 59, 59), {12, 0, 0}, 1439},
      {"a long stay", At(20, 0, 30), {8, 0, 0}, 720},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    host::ScopedTestClock clock(c.now);
    door::Current().session = door::DoorSession{};
    door::Current().session.logonTime = c.logon;
    EXPECT_EQ(MinutesUsed(), c.expect);
  }
  // The session is global state, so the last case's logon time must not reach the tests that
  // follow.
  door::Current().session = door::DoorSession{};
}

}  // namespace
}  // namespace session
