#pragma once
// The short standard pieces of every dialogue.

#include <array>

#include "console/key_reader.h"
#include "console/screen_text.h"
#include "console/screen_writer.h"
#include "platform/platform.h"

namespace folioglyph {

constexpr uint16_t SHORT_PAUSE_TICKS = 10;
// Every error message is light red.
constexpr uint8_t ERROR_ATTRIBUTE = 0x0C;
// After an error message: blinking, then back to light grey.
constexpr auto PRESS_ANY_KEY = screen_text(attribute(0x87), " PRESS ANY KEY", attribute(0x07));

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

// A failure up to its abandon: beep, the message (screen text), then
// any_key_prompt. Start-up's checks and the refusals that return use it alone.
void show_failure(KeyReader& keys, const uint8_t* message);
template <size_t N>
void show_failure(KeyReader& keys, const std::array<uint8_t, N>& message) {
  show_failure(keys, message.data());
}
// show_failure, then the command is abandoned (AbortToMainLoop).
[[noreturn]] void fail_command(KeyReader& keys, const uint8_t* message);
template <size_t N>
[[noreturn]] void fail_command(KeyReader& keys, const std::array<uint8_t, N>& message) {
  fail_command(keys, message.data());
}

}  // namespace folioglyph
