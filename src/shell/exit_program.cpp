/*
 * Gives back the volume lock if start-up took one, then leaves either a cleared screen or the
 * advice to unlock by hand.
 */
#include "console/prompts.h"
#include "console/screen_text.h"
#include "shell/program.h"

namespace folioglyph {
namespace {

constexpr auto UNLOCK_FAILED = screen_text(
    attribute(0x07), ST_CLEAR, attribute(ERROR_ATTRIBUTE), "Not able to \"UNLOCK\" your Drive.",
    ST_NEWLINE, ST_NEWLINE, "Type \"UNLOCK\" and press Enter", ST_NEWLINE, ST_KEEP_CURSOR);
// Cleared, with the cursor at the start of row 1.
constexpr auto CLEARED = screen_text(attribute(0x07), ST_CLEAR, ST_DOWN, ST_KEEP_CURSOR);

}  // namespace

void Program::exit_program() {
  if (is_set(state.volume_locked)) {
    // The stored drive counts from 0 for A, the service from 1, so C goes out as 3.
    platform::DosError unlocked =
        platform.dos.unlock_logical_volume(static_cast<uint8_t>(state.current_drive + 1));
    if (unlocked != platform::DosError::NONE) {
      beep(platform.dos);
      screen.print_text(UNLOCK_FAILED);
      // Returning here skips the final clear, which would wipe the message.
      return;
    }
  }
  screen.print_text(CLEARED);
}

}  // namespace folioglyph
