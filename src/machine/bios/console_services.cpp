/*
 * Turns DOS character output into cursor moves and text cells, and passes memory requests on to
 * MemoryBlocks. The cursor position is not kept here: each character reads it from page 0, changes
 * a local copy and stores it back, so display_string simply feeds its bytes through
 * display_character in order. Once the machine is off, output is dropped and allocating or
 * resizing fails with INSUFFICIENT_MEMORY.
 */
#include "machine/bios/console_services.h"

namespace machine::bios {
namespace {

constexpr uint8_t CARRIAGE_RETURN = 0x0D;
constexpr uint8_t LINE_FEED = 0x0A;
constexpr uint8_t BELL = 0x07;
constexpr uint8_t BACKSPACE = 0x08;
constexpr uint8_t STRING_END = '$';
// Line feeds below the screen stop here, so the row never passes 255.
constexpr uint8_t LAST_CURSOR_ROW = 0xFF;

}  // namespace

ConsoleServices::ConsoleServices(BiosServices& bios, const MachineConfig& config)
    : bios_(bios), blocks_(config.conventional_memory_kb) {}

void ConsoleServices::display_character(uint8_t character) {
  if (bios_.power().is_off()) return;
  platform::CursorPosition cursor = bios_.get_cursor_position(0);
  switch (character) {
    case CARRIAGE_RETURN:
      cursor.column = 0;
      break;
    case LINE_FEED:
      line_feed(cursor);
      break;
    case BELL:
      bios_.ring_bell();
      return;
    // Only the cursor moves: the cell keeps its character, and at column 0 the cursor does not go
    // back to the row above.
    case BACKSPACE:
      if (cursor.column > 0) --cursor.column;
      break;
    default: {
      platform::TextMemory& text = bios_.displayed_text_memory();
      const uint32_t cell =
          static_cast<uint32_t>(cursor.row) * platform::SCREEN_COLUMNS + cursor.column;
      text.write_cell(cell, character, text.attribute_at(cell));
      // The column is zeroed before the line feed, so a scroll takes its fill attribute from
      // column 0 of the last row, not from the cell just written.
      if (++cursor.column >= platform::SCREEN_COLUMNS) {
        cursor.column = 0;
        line_feed(cursor);
      }
      break;
    }
  }
  bios_.set_cursor_position(0, cursor.row, cursor.column);
}

void ConsoleServices::line_feed(platform::CursorPosition& cursor) {
  if (cursor.row == LAST_SCREEN_ROW) {
    const uint32_t cell =
        static_cast<uint32_t>(cursor.row) * platform::SCREEN_COLUMNS + cursor.column;
    // Read before the scroll, which moves other contents into this cell.
    const uint8_t fill = bios_.displayed_text_memory().attribute_at(cell);
    bios_.scroll_window_up(1, 0, 0, LAST_SCREEN_ROW, LAST_SCREEN_COLUMN, fill);
  } else if (cursor.row < LAST_CURSOR_ROW) {
    // Below the screen the cursor just moves down through the text memory.
    ++cursor.row;
  }
}

void ConsoleServices::display_string(const uint8_t* text) {
  for (uint32_t index = 0; index < DISPLAY_STRING_MAX_BYTES && text[index] != STRING_END; ++index) {
    if (bios_.power().is_off()) return;
    display_character(text[index]);
  }
}

platform::DosResult<uint16_t> ConsoleServices::resize_memory(uint16_t segment,
                                                             uint16_t paragraphs) {
  if (bios_.power().is_off()) {
    return platform::DosResult<uint16_t>::failure(platform::DosError::INSUFFICIENT_MEMORY);
  }
  return blocks_.resize(segment, paragraphs);
}

platform::DosResult<uint16_t> ConsoleServices::allocate_memory(uint16_t paragraphs) {
  if (bios_.power().is_off()) {
    return platform::DosResult<uint16_t>::failure(platform::DosError::INSUFFICIENT_MEMORY);
  }
  return blocks_.allocate(paragraphs);
}

}  // namespace machine::bios
