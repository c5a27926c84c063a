#pragma once
// The short standard pieces of every dialogue.

#include "console/key_reader.h"
#include "console/screen_writer.h"
#include "platform/platform.h"

namespace folioglyph {

constexpr uint16_t SHORT_PAUSE_TICKS = 10;

// Rings the bell: DOS string output of BEL.
void beep(platform::Dos& dos);
// Waits 10 ticks of the BIOS clock (about 0.55 s), also when the 16-bit count
// wraps or the count goes back to 0 at midnight meanwhile.
void short_pause(platform::Bios& bios);
// Attribute 0x0E, two new lines, " Press ESC to abort", attribute 0x07, a new
// line, keep cursor.
void show_esc_hint(ScreenWriter& screen);
// Two new lines, "  ABORTED  " in 0x4F, two new lines, attribute 0x07, keep
// cursor; then short_pause.
void show_aborted(ScreenWriter& screen);
// " PRESS ANY KEY" blinking (0x87), attribute 0x07, cursor hidden; then one
// read_key, whatever key it is (a printable one is echoed after the prompt).
void any_key_prompt(KeyReader& keys);

}  // namespace folioglyph
