#pragma once
// The web page's front end: shows the machine's 80 x 25 text screen in the
// page and types the page's keys into the BIOS keyboard, as the same key
// words a key script or the terminal gives.
//
// The program runs on the browser's own thread: a key wait suspends it until
// the page has a key, and while it works (a long hex view, a pause on the
// tick clock) it gives the browser a turn about every TURN_INTERVAL_MS, with
// the newest screen drawn first. When the page ends the run, the key reads
// lead the program out through its own exit path (the lead-out keys of
// lead_out.h, as a signal does natively), so that the POINTER entry is
// put back as on a normal exit.

#include <cstdint>
#include <deque>

#include "machine/bios/bios_services.h"
#include "machine/bios/key_source.h"
#include "machine/front/lead_out.h"

namespace machine::web {

constexpr double TURN_INTERVAL_MS = 30;
// Service calls between two looks at the clock.
constexpr uint32_t CALLS_PER_CLOCK_LOOK = 256;

class PageFrontEnd : public bios::KeySource, public bios::ServiceObserver {
 public:
  explicit PageFrontEnd(bios::BiosServices& bios) : bios_(bios) {}

  // Draws the screen, marks it as waiting for key N, and takes the page's
  // next key, or the next lead-out key once the page has ended the run.
  platform::KeyWord wait_for_key() override;
  void service_called() override;

  // Draws the screen as it is now (the end of a run, say).
  void draw() { draw_for_wait(0); }
  // True when the page ended the run.
  bool ended_by_page() const { return ended_by_page_; }

 private:
  void draw_for_wait(uint64_t wait_number);
  // Esc and X in turn; the power is cut when the program still waits after
  // LEAD_OUT_KEY_LIMIT of them.
  platform::KeyWord next_lead_out_key();

  bios::BiosServices& bios_;
  bool ended_by_page_ = false;
  front::LeadOut lead_out_;
  std::deque<platform::KeyWord> typed_;
  uint64_t waits_ = 0;
  uint32_t calls_ = 0;
  double next_turn_ms_ = 0;
};

}  // namespace machine::web
