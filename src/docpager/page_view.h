#pragma once
// The browse screen: rows 0-21 show the window onto page_buffer, row 22 is the
// status bar and row 23 the key help.

#include <cstdint>

#include "platform/text_memory.h"

namespace docpager {

constexpr uint32_t WINDOW_ROWS = 22;
constexpr uint32_t WINDOW_CELLS = WINDOW_ROWS * 80;  // 1760 (0x6E0)
constexpr uint8_t STATUS_ROW = 22;
constexpr uint8_t STATUS_COLUMN = 24;

constexpr uint8_t TEXT_ATTRIBUTE = 0x1B;        // bright cyan on blue
constexpr uint8_t LINE_END_ATTRIBUTE = 0x1F;    // bright white on blue
constexpr uint8_t LINE_END_MARK = 0xAE;         // shown in place of a CR
constexpr uint8_t STATUS_BAR_ATTRIBUTE = 0x5F;  // white on magenta
constexpr uint8_t SCREEN_ATTRIBUTE = 0x07;

constexpr char CURRENT_FILE_TEXT[] = " Current file, ";
constexpr char KEY_HELP_TEXT[] =
    " Command keys: Up, Dn, PgUp, PgDn, Enter = next \"*.DOC\" file (if), Esc = exit";

// Copies the 1760 cells from page_top on into rows 0-21: a CR becomes the
// line-end mark, every other byte shows as itself. Cells past the blanked
// part of page_buffer show as blanks.
void draw_window(platform::TextMemory& text_memory, const uint8_t* page_buffer, uint32_t page_top);

// Fills row 22 with 80 blanks in the status bar's attribute.
void draw_status_bar(platform::TextMemory& text_memory);

}  // namespace docpager
