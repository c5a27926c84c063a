#pragma once
// The web page's front end: shows the machine's 80 x 25 text screen in the
// page and types the page's keys into the BIOS keyboard, as the same key
// words a key script or the terminal gives.
//
// The program runs on the browser's own thread: a key wait suspends it until
// the page has a key, and while it works (a long hex view, a pause on the
// tick clock) it gives the browser a turn about every TURN_INTERVAL_MS, with
// the newest screen drawn first.

#include <cstdint>
#include <deque>

#include "machine/bios/bios_services.h"
#include "machine/bios/key_source.h"

namespace machine::web {

constexpr double TURN_INTERVAL_MS = 30;
// Service calls between two looks at the clock.
constexpr uint32_t CALLS_PER_CLOCK_LOOK = 256;

class PageFrontEnd : public bios::KeySource, public bios::ServiceObserver {
 public:
  explicit PageFrontEnd(bios::BiosServices& bios) : bios_(bios) {}

  // Draws the screen, marks it as waiting for key N, and takes the page's
  // next key; when the page ends the run instead, cuts the power.
  platform::KeyWord wait_for_key() override;
  void service_called() override;

  // Draws the screen as it is now (the end of a run, say).
  void draw() { draw_for_wait(0); }

 private:
  void draw_for_wait(uint64_t wait_number);

  bios::BiosServices& bios_;
  std::deque<platform::KeyWord> typed_;
  uint64_t waits_ = 0;
  uint32_t calls_ = 0;
  double next_turn_ms_ = 0;
};

}  // namespace machine::web
