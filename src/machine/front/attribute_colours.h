#pragma once
// A PC text attribute as terminal colours. The PC numbers its colours with
// blue in bit 0 and red in bit 2; terminals (and curses) the other way round,
// so those two bits swap. Bit 3 of the foreground is the bright half of the
// palette (terminal colours 8 to 15); bit 7 is blink, so the background has
// only the eight dark colours.

#include <cstdint>

namespace machine::front {

enum class Blink : uint8_t { OFF, ON };

struct TerminalColour {
  uint8_t foreground = 7;  // terminal colour 0..15
  uint8_t background = 0;  // terminal colour 0..7
  Blink blink = Blink::OFF;
};

// A 3-bit PC colour (blue, green, red from bit 0) as a terminal colour.
constexpr uint8_t terminal_colour_number(uint8_t pc_colour) {
  return static_cast<uint8_t>((pc_colour & 0x02) | ((pc_colour & 0x01) << 2) |
                              ((pc_colour & 0x04) >> 2));
}

constexpr TerminalColour terminal_colour(uint8_t attribute) {
  return {static_cast<uint8_t>(terminal_colour_number(attribute & 0x07) | (attribute & 0x08)),
          terminal_colour_number((attribute >> 4) & 0x07),
          (attribute & 0x80) != 0 ? Blink::ON : Blink::OFF};
}

}  // namespace machine::front
