#include "host/clock.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using host::LocalDateTime;
using host::ScopedTestClock;

TEST(ClockTest, DosDateAndTimeAdvanceFromTheStartAcrossMidnight) {
  ScopedTestClock clock(LocalDateTime{2026, 12, 31, 23, 59, 58, 50});
  EXPECT_EQ(host::GetDosTime().hour, 23);
  EXPECT_EQ(host::GetDosTime().hundredths, 50);
  clock->AdvanceMillis(1600);  // 23:59:59.10 + 1 s = 00:00:00.10 next year
  clock->AdvanceMillis(1000);
  host::DosTime t = host::GetDosTime();
  host::DosDate d = host::GetDosDate();
  EXPECT_EQ(t.hour, 0);
  EXPECT_EQ(t.minute, 0);
  EXPECT_EQ(t.second, 1);
  EXPECT_EQ(t.hundredths, 10);
  EXPECT_EQ(d.year, 2027);
  EXPECT_EQ(d.month, 1);
  EXPECT_EQ(d.day, 1);
  EXPECT_EQ(d.dayOfWeek, 5);  // a Friday
}

// The date is kept for the day it was read in: it must still change at the
// first nanosecond of the next day (a hundredth reaching midnight), hold back
// to the day's first nanosecond when the time seen goes back, and follow a
// clock installed in the clock's place at once.
TEST(ClockTest, TheDateChangesAtTheFirstNanosecondOfTheNextDayEitherWay) {
  ScopedTestClock clock(LocalDateTime{1999, 12, 31, 23, 59, 59, 99});
  auto date = [] {
    host::DosDate d = host::GetDosDate();
    return std::to_string(d.year) + "-" + std::to_string(d.month) + "-" + std::to_string(d.day) +
           " " + std::to_string(d.dayOfWeek);
  };
  EXPECT_EQ(date(), "1999-12-31 5");
  clock->Advance(10'000'000 - 1);  // 23:59:59.99 and a hair under a hundredth
  EXPECT_EQ(date(), "1999-12-31 5");
  clock->Advance(1);  // 00:00:00.00
  EXPECT_EQ(date(), "2000-1-1 6");
  clock->Advance(-1);
  EXPECT_EQ(date(), "1999-12-31 5");
  clock->Advance(1 + 86'400'000'000'000 - 1);  // the last nanosecond of 1 January
  EXPECT_EQ(date(), "2000-1-1 6");
  clock->Advance(1);
  EXPECT_EQ(date(), "2000-1-2 0");
  ScopedTestClock other(LocalDateTime{2026, 3, 4, 12, 0, 0, 0});
  EXPECT_EQ(date(), "2026-3-4 3");
}

TEST(ClockTest, BiosTicksRunAt18Point2PerSecondAndWrapAt16Bits) {
  ScopedTestClock clock;
  EXPECT_EQ(host::BiosTickCount(), 0);
  clock->AdvanceSeconds(10);
  EXPECT_EQ(host::BiosTickCount(), 182);  // 10 * 18.2065
  clock->AdvanceSeconds(3600);
  // 3610 s = 65725.7 ticks: the word wrapped once.
  EXPECT_EQ(host::BiosTickCount(), static_cast<std::uint16_t>(65725));
}

TEST(ClockTest, NextTickIsWhenTheCountChanges) {
  ScopedTestClock clock;
  std::uint16_t before = host::BiosTickCount();
  std::int64_t next = host::NextTickNanos();
  clock->Advance(next - 1 - clock->MonotonicNanos());
  EXPECT_EQ(host::BiosTickCount(), before);
  clock->Advance(1);
  EXPECT_EQ(host::BiosTickCount(), before + 1);
}

TEST(ClockTest, TheNthTickChangeFromNowIsWhenTheCountHasMovedOnByN) {
  // From the start of a tick and from within one; below 1 counts as 1.
  for (std::int64_t offset : {std::int64_t{0}, std::int64_t{30'000'000}}) {
    SCOPED_TRACE(offset);
    for (std::int64_t n : {-3, 0, 1, 2, 54, 108}) {
      SCOPED_TRACE(n);
      ScopedTestClock clock;
      clock->Advance(offset);
      std::uint16_t before = host::BiosTickCount();
      std::int64_t at = host::TickChangeNanos(n);
      std::uint16_t moved = static_cast<std::uint16_t>(n < 1 ? 1 : n);
      clock->Advance(at - 1 - clock->MonotonicNanos());
      EXPECT_EQ(static_cast<std::uint16_t>(host::BiosTickCount() - before), moved - 1);
      clock->Advance(1);
      EXPECT_EQ(static_cast<std::uint16_t>(host::BiosTickCount() - before), moved);
    }
  }
}

}  // namespace
