#pragma once
// A tiny test-only program: it draws a title and a row of code page 437
// glyphs, rings the bell once, then reads keys and lists each one as
// "NN CC:SS" (count, character code, scan code, in hex) on rows 4 to 23,
// until Ctrl+C or X. It holds a file open all the while, closing it on the way out.

#include "platform/platform.h"

namespace machine::front::testing {

constexpr uint8_t PROBE_TITLE_ATTRIBUTE = 0x1E;
constexpr uint8_t PROBE_GLYPH_ATTRIBUTE = 0x0F;
constexpr uint8_t PROBE_KEY_ATTRIBUTE = 0x0A;
constexpr uint8_t PROBE_FIRST_KEY_ROW = 4;
constexpr uint8_t PROBE_KEY_ROWS = 20;
// The glyph row: ┌──┐ ■ ☺ │ ↑ ↓ « └ ┘
constexpr uint8_t PROBE_GLYPHS[] = {0xDA, 0xC4, 0xC4, 0xBF, 0x20, 0xFE, 0x20, 0x01, 0x20, 0xB3,
                                    0x20, 0x18, 0x20, 0x19, 0x20, 0xAE, 0x20, 0xC0, 0x20, 0xD9};

int probe_program(platform::Platform& platform);

}  // namespace machine::front::testing
