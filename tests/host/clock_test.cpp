#include "host/clock.h"

#include <gtest/gtest.h>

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
