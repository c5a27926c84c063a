#pragma once
// What the screen shows at one moment: the 25 x 80 cells the adapter
// displays, the cursor, and the counters a trace reports.

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "machine/bios/bios_services.h"
#include "platform/text_memory.h"

namespace machine::front {

struct ScreenSnapshot {
  std::array<uint8_t, platform::SCREEN_CELLS> characters{};
  std::array<uint8_t, platform::SCREEN_CELLS> attributes{};
  std::optional<platform::CursorPosition> cursor;  // none while hidden
  uint64_t beeps = 0;
  uint64_t cell_writes = 0;  // writes into the 25 visible rows since power-on
};

ScreenSnapshot take_snapshot(const bios::BiosServices& bios);

// The row as 80 glyphs in UTF-8.
std::string row_glyphs(const ScreenSnapshot& screen, uint8_t row);

// The --screen file: 25 lines of UTF-8 glyphs, trailing blanks (U+0020)
// trimmed, each ended by a newline.
std::string screen_text(const ScreenSnapshot& screen);

}  // namespace machine::front
