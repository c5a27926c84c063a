/*
 * Copies the displayed text memory and BIOS counters into a plain value, then renders that copy as
 * UTF-8 rows, so later screen writes cannot change what gets printed.
 */
#include "machine/front/screen_snapshot.h"

#include "machine/bios/code_page_437.h"

namespace machine::front {

ScreenSnapshot take_snapshot(const bios::BiosServices& bios) {
  ScreenSnapshot screen;
  const platform::TextMemory& text = bios.displayed_text_memory();
  const uint8_t* cells = text.cells();
  for (uint32_t cell = 0; cell < platform::SCREEN_CELLS; ++cell) {
    // A cell is two bytes, character then attribute: cell 3 is at offsets 6 and 7.
    screen.characters[cell] = cells[cell * 2];
    screen.attributes[cell] = cells[cell * 2 + 1];
  }
  if (bios.cursor_visible()) screen.cursor = bios.cursor();
  screen.beeps = bios.bell_count();
  screen.cell_writes = text.visible_cell_writes();
  return screen;
}

// row must be below SCREEN_ROWS, because the cell index is not checked.
std::string row_glyphs(const ScreenSnapshot& screen, uint8_t row) {
  std::string glyphs;
  glyphs.reserve(platform::SCREEN_COLUMNS * 3);
  const uint32_t first = static_cast<uint32_t>(row) * platform::SCREEN_COLUMNS;
  for (uint32_t cell = first; cell < first + platform::SCREEN_COLUMNS; ++cell) {
    glyphs += bios::glyph_utf8(screen.characters[cell]);
  }
  return glyphs;
}

std::string screen_text(const ScreenSnapshot& screen) {
  std::string text;
  for (uint8_t row = 0; row < platform::SCREEN_ROWS; ++row) {
    std::string line = row_glyphs(screen, row);
    const size_t last = line.find_last_not_of(' ');
    // A row of blanks has no last character to keep and becomes an empty line.
    line.resize(last == std::string::npos ? 0 : last + 1);
    text += line;
    text += '\n';
  }
  return text;
}

}  // namespace machine::front
