#pragma once
// Run tables: pairs (character, count 1-255) ended by a character byte 0x00,
// written by ScreenWriter::print_runs. The main menu's banner box uses these.

#include <array>
#include <cstdint>

namespace folioglyph {

// Blank, top-left corner, 24 horizontal lines, top-right corner, blank: 28 cells.
constexpr std::array<uint8_t, 11> top_box_runs = {0x20, 1, 0xDA, 1, 0xC4, 24,
                                                  0xBF, 1, 0x20, 1, 0x00};
// Blank, bottom-left corner, 24 horizontal lines, bottom-right corner, blank: 28 cells.
constexpr std::array<uint8_t, 11> bottom_box_runs = {0x20, 1, 0xC0, 1, 0xC4, 24,
                                                     0xD9, 1, 0x20, 1, 0x00};

}  // namespace folioglyph
