/*
 * Answers the program's key reads from the page and keeps the page alive between them. A key read
 * draws the screen, then takes a queued key or suspends until the page types one. Service calls in
 * between redraw and yield by the clock, and a key read postpones that next turn. Once the page
 * has ended the run, key reads are answered from the lead-out keys instead.
 */
#include "machine/web/page_front_end.h"

#include "machine/front/key_script.h"
#include "machine/front/screen_snapshot.h"
#include "machine/web/page_bridge.h"

namespace machine::web {

platform::KeyWord PageFrontEnd::wait_for_key() {
  ++waits_;
  draw_for_wait(waits_);
  if (ended_by_page_) return next_lead_out_key();
  while (typed_.empty()) {
    std::optional<std::string> text = next_typed_key();
    if (!text) {
      ended_by_page_ = true;
      return next_lead_out_key();
    }
    // The page sends one key's text at a time; text that is not a key (the
    // page never sends any) types nothing.
    front::KeyScript script = front::parse_key_script(*text);
    typed_.insert(typed_.end(), script.keys.begin(), script.keys.end());
  }
  const platform::KeyWord key = typed_.front();
  typed_.pop_front();
  next_turn_ms_ = now_ms() + TURN_INTERVAL_MS;
  return key;
}

platform::KeyWord PageFrontEnd::next_lead_out_key() {
  return lead_out_.next_key(bios_.power());
}

void PageFrontEnd::service_called() {
  // The clock is read on the 256th call only; the 255 before it cost just a counter.
  if (++calls_ < CALLS_PER_CLOCK_LOOK) return;
  calls_ = 0;
  if (now_ms() < next_turn_ms_) return;
  draw_for_wait(0);
  give_browser_a_turn();
  // Timed from after the browser's turn, so a slow turn does not bring on the next one at once.
  next_turn_ms_ = now_ms() + TURN_INTERVAL_MS;
}

void PageFrontEnd::draw_for_wait(uint64_t wait_number) {
  const front::ScreenSnapshot screen = front::take_snapshot(bios_);
  // Borrows the attribute cells from the local snapshot, so the pointer holds only until this
  // method returns.
  ShownScreen shown{{}, screen.attributes.data(), -1, -1, wait_number, screen.beeps};
  for (uint8_t row = 0; row < platform::SCREEN_ROWS; ++row) {
    shown.glyph_rows += front::row_glyphs(screen, row);
    shown.glyph_rows += '\n';
  }
  if (screen.cursor) {
    shown.cursor_row = screen.cursor->row;
    shown.cursor_column = screen.cursor->column;
  }
  show_screen(shown);
}

}  // namespace machine::web
