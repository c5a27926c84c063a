/*
 * Builds character and attribute pairs in a local buffer and passes them to text memory in one
 * write. The window and the bar cover separate rows, so either can be redrawn alone.
 */
#include "docpager/page_view.h"

#include "docpager/page_layout.h"

namespace docpager {

static_assert(sizeof(KEY_HELP_TEXT) - 1 == 77, "the key help fills 77 cells of row 23");

void draw_window(platform::TextMemory& text_memory, const uint8_t* page_buffer, uint32_t page_top) {
  uint8_t pairs[WINDOW_CELLS * 2];
  for (uint32_t cell = 0; cell < WINDOW_CELLS; ++cell) {
    uint8_t byte = page_cell(page_buffer, page_top + cell);
    bool line_end = byte == 0x0D;
    pairs[cell * 2] = line_end ? LINE_END_MARK : byte;
    pairs[cell * 2 + 1] = line_end ? LINE_END_ATTRIBUTE : TEXT_ATTRIBUTE;
  }
  text_memory.write_cells(0, pairs, WINDOW_CELLS);
}

void draw_status_bar(platform::TextMemory& text_memory) {
  uint8_t pairs[platform::SCREEN_COLUMNS * 2];
  for (uint32_t cell = 0; cell < platform::SCREEN_COLUMNS; ++cell) {
    pairs[cell * 2] = 0x20;
    pairs[cell * 2 + 1] = STATUS_BAR_ATTRIBUTE;
  }
  // Starts at cell 22 x 80 = 1,760, just after the window's last cell, 1,759.
  text_memory.write_cells(STATUS_ROW * platform::SCREEN_COLUMNS, pairs, platform::SCREEN_COLUMNS);
}

}  // namespace docpager
