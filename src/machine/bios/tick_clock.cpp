/*
 * Supplies tick counts from one of two sources chosen by the mode. The virtual clock advances a
 * stored count on every read, while the real clock works the count out from local time and
 * remembers the last read to notice a new day or an unchanged count.
 */
#include "machine/bios/tick_clock.h"

#include <chrono>
#include <ctime>
#include <thread>

namespace machine::bios {
namespace {

// The PC timer runs at 1193182 Hz divided by 65536.
constexpr uint64_t TIMER_HZ = 1193182;
constexpr uint64_t TIMER_DIVISOR = 65536;

}  // namespace

void TickClock::set_ticks(uint32_t ticks, bool midnight_pending) {
  virtual_ticks_ = ticks % TICKS_PER_DAY;
  midnight_pending_ = midnight_pending;
}

platform::TickCount TickClock::read() {
  return mode_ == ClockMode::VIRTUAL ? read_virtual() : read_real();
}

platform::TickCount TickClock::read_virtual() {
  platform::TickCount count{virtual_ticks_, midnight_pending_};
  // Cleared before the wrap test, so a wrap made by this read is reported by the next: 1573039 is
  // returned first, then 0 with the flag set.
  midnight_pending_ = false;
  if (++virtual_ticks_ >= TICKS_PER_DAY) {
    virtual_ticks_ = 0;
    midnight_pending_ = true;
  }
  return count;
}

platform::TickCount TickClock::read_real() {
  using namespace std::chrono;
  const auto now = system_clock::now();
  const std::time_t seconds = system_clock::to_time_t(now);
  std::tm local{};
  localtime_r(&seconds, &local);
  // Not a true day count: 400 exceeds any day of the year, so different dates give different
  // numbers.
  const int64_t day = static_cast<int64_t>(local.tm_year) * 400 + local.tm_yday;
  const auto micros_in_second =
      duration_cast<microseconds>(now.time_since_epoch()).count() % 1000000;
  const uint64_t micros_since_midnight =
      (static_cast<uint64_t>(local.tm_hour) * 3600 + local.tm_min * 60 + local.tm_sec) * 1000000 +
      static_cast<uint64_t>(micros_in_second);
  // Noon is 43200 seconds and gives tick 786521. Multiplying first keeps the precision, and a
  // whole day's product still fits in 64 bits.
  uint32_t ticks =
      static_cast<uint32_t>(micros_since_midnight * TIMER_HZ / TIMER_DIVISOR / 1000000);
  // A full day works out at about 1573042 ticks, so the last fraction of a second is held at
  // 1573039.
  if (ticks >= TICKS_PER_DAY) ticks = TICKS_PER_DAY - 1;

  bool midnight = false;
  if (last_real_day_ >= 0 && day != last_real_day_) midnight = true;
  if (last_real_day_ >= 0 && !midnight && ticks == last_real_ticks_) {
    std::this_thread::sleep_for(milliseconds(1));
  }
  last_real_day_ = day;
  last_real_ticks_ = ticks;
  return {ticks, midnight};
}

}  // namespace machine::bios
