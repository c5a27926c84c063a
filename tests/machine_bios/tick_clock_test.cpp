/*
 * Checks the tick counter in its virtual and real modes. A virtual clock is set to a known count;
 * a read returns the current count and then moves it on by one, so successive reads step through
 * the word boundary and midnight exactly. The real clock can only be tested for range and
 * movement.
 */
#include "machine/bios/tick_clock.h"

#include <gtest/gtest.h>

namespace machine::bios {
namespace {

TEST(TickClock, VirtualReadMovesOnOneTick) {
  TickClock clock(ClockMode::VIRTUAL);
  clock.set_ticks(100);
  for (uint32_t expected = 100; expected < 110; ++expected) {
    const platform::TickCount count = clock.read();
    EXPECT_EQ(count.ticks, expected);
    EXPECT_FALSE(count.midnight_passed);
  }
}

TEST(TickClock, LowWordWrapsAcross65536) {
  TickClock clock(ClockMode::VIRTUAL);
  clock.set_ticks(0xFFFE);
  EXPECT_EQ(clock.read().ticks & 0xFFFF, 0xFFFEu);
  EXPECT_EQ(clock.read().ticks & 0xFFFF, 0xFFFFu);
  const platform::TickCount wrapped = clock.read();
  EXPECT_EQ(wrapped.ticks, 0x10000u);
  EXPECT_EQ(wrapped.ticks & 0xFFFF, 0u);
  EXPECT_FALSE(wrapped.midnight_passed);
}

TEST(TickClock, MidnightResetsCountAndFlagsOnce) {
  TickClock clock(ClockMode::VIRTUAL);
  // Starting two ticks before the end of the day, the third read is the one that crosses midnight;
  // it alone carries the flag.
  clock.set_ticks(TICKS_PER_DAY - 2);
  EXPECT_EQ(clock.read().ticks, TICKS_PER_DAY - 2);
  EXPECT_EQ(clock.read().ticks, TICKS_PER_DAY - 1);
  const platform::TickCount midnight = clock.read();
  EXPECT_EQ(midnight.ticks, 0u);
  EXPECT_TRUE(midnight.midnight_passed);
  const platform::TickCount after = clock.read();
  EXPECT_EQ(after.ticks, 1u);
  EXPECT_FALSE(after.midnight_passed);
}

TEST(TickClock, SetTicksTakesTheDayModulo) {
  TickClock clock(ClockMode::VIRTUAL);
  // The second argument sets the midnight flag, which the next read reports along with the reduced
  // count.
  clock.set_ticks(TICKS_PER_DAY + 5, true);
  const platform::TickCount count = clock.read();
  EXPECT_EQ(count.ticks, 5u);
  EXPECT_TRUE(count.midnight_passed);
}

TEST(TickClock, RealClockStaysWithinTheDayAndMoves) {
  TickClock clock(ClockMode::REAL);
  const platform::TickCount first = clock.read();
  EXPECT_LT(first.ticks, TICKS_PER_DAY);
  // Two ticks are about 110 ms: the count must have moved by then (or
  // passed midnight).
  platform::TickCount later = first;
  // The limit on reads lets a clock that stands still fail the check below instead of looping
  // forever.
  for (int reads = 0; reads < 1000 && later.ticks == first.ticks; ++reads) later = clock.read();
  EXPECT_TRUE(later.ticks != first.ticks);
}

}  // namespace
}  // namespace machine::bios
