#pragma once
// The BIOS tick count (INT 1Ah 00h): ticks since midnight at about 18.2 a
// second, and the midnight flag, reported once by the first read after the
// count passed midnight.
//
// Under a terminal the count follows the host's local time of day. Under a
// key script it is virtual: every read moves it on by exactly one tick, so a
// program that waits a number of ticks waits no real time at all.

#include <cstdint>

#include "platform/bios.h"

namespace machine::bios {

constexpr uint32_t TICKS_PER_DAY = 1573040;

enum class ClockMode : uint8_t { REAL, VIRTUAL };

class TickClock {
 public:
  explicit TickClock(ClockMode mode = ClockMode::VIRTUAL) : mode_(mode) {}

  ClockMode mode() const { return mode_; }
  void set_mode(ClockMode mode) { mode_ = mode; }

  // Sets the virtual count (taken modulo a day) and the pending midnight flag.
  void set_ticks(uint32_t ticks, bool midnight_pending = false);

  // INT 1Ah 00h: the count now and whether midnight passed since the last
  // read (the flag is cleared by the read). A virtual clock then moves on one
  // tick. A real clock that has not moved since the last read yields the
  // host processor for a moment, so that a program polling it does not spin.
  platform::TickCount read();

 private:
  platform::TickCount read_virtual();
  platform::TickCount read_real();

  ClockMode mode_;
  uint32_t virtual_ticks_ = 0;
  bool midnight_pending_ = false;
  uint32_t last_real_ticks_ = 0;
  int64_t last_real_day_ = -1;
};

}  // namespace machine::bios
