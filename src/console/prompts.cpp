/*
 * Prints the fixed dialogue texts, rings the bell, and waits either on the BIOS clock or for a
 * key. The failure calls build on one another: fail_command runs show_failure, which beeps, prints
 * the message and ends in any_key_prompt. The jump to the main loop comes after that key, so the
 * message stays up until the user has answered it.
 */
#include "console/prompts.h"

#include "console/screen_text.h"
#include "shared/abort.h"

namespace folioglyph {
namespace {

// DOS string output stops at the dollar sign and does not print it.
constexpr uint8_t BEL_STRING[] = {0x07, '$'};

constexpr auto ESC_HINT =
    screen_text(attribute(0x0E), ST_NEWLINE, ST_NEWLINE, " Press ESC to abort", attribute(0x07),
                ST_NEWLINE, ST_KEEP_CURSOR);
constexpr auto ABORTED = screen_text(ST_NEWLINE, ST_NEWLINE, attribute(0x4F), "  ABORTED  ",
                                     ST_NEWLINE, ST_NEWLINE, attribute(0x07), ST_KEEP_CURSOR);

// The count goes back to 0 after this many ticks (one day).
constexpr uint32_t TICKS_PER_DAY = 0x1800B0;

// Ticks from one reading to the next. Only the low 16 bits count, except
// across midnight, where the count went back to 0 in between.
uint16_t ticks_between(const platform::TickCount& earlier, const platform::TickCount& later) {
  if (later.midnight_passed || later.ticks < earlier.ticks) {
    // From 0x1800AE to 3 this gives 2 ticks before midnight plus 3 after it, 5 in all. An earlier
    // reading at or past the day's length counts as 1.
    uint32_t before_midnight = earlier.ticks < TICKS_PER_DAY ? TICKS_PER_DAY - earlier.ticks : 1;
    uint32_t ticks = before_midnight + later.ticks;
    // Capped, because the bare cast would turn 65,536 ticks into 0.
    return ticks > UINT16_MAX ? UINT16_MAX : static_cast<uint16_t>(ticks);
  }
  return static_cast<uint16_t>(later.ticks - earlier.ticks);
}

}  // namespace

void beep(platform::Dos& dos) {
  dos.display_string(BEL_STRING);
}

void short_pause(platform::Bios& bios) {
  platform::TickCount previous = bios.read_tick_count();
  uint32_t waited_ticks = 0;
  while (waited_ticks < SHORT_PAUSE_TICKS) {
    platform::TickCount now = bios.read_tick_count();
    waited_ticks += ticks_between(previous, now);
    previous = now;
  }
}

void show_esc_hint(ScreenWriter& screen) {
  screen.print_text(ESC_HINT);
}

void show_aborted(ScreenWriter& screen) {
  screen.print_text(ABORTED);
  short_pause(screen.platform().bios);
}

void any_key_prompt(KeyReader& keys) {
  keys.screen().print_text(PRESS_ANY_KEY);
  keys.read_key();
}

void show_failure(KeyReader& keys, const uint8_t* message) {
  beep(keys.platform().dos);
  keys.screen().print_text(message);
  any_key_prompt(keys);
}

void fail_command(KeyReader& keys, const uint8_t* message) {
  show_failure(keys, message);
  abort_to_main_loop();
}

}  // namespace folioglyph
