#pragma once
// How a document's bytes become rows of 80 cells in page_buffer.

#include <cstdint>

namespace docpager {

constexpr uint32_t PAGE_COLUMNS = 80;
// page_buffer is one 64 KiB block; only its first 65535 bytes are blanked
// before each document, so only they are ever written by the layout or shown.
constexpr uint32_t PAGE_BUFFER_BYTES = 0x10000;
constexpr uint32_t PAGE_BLANK_BYTES = 0xFFFF;
constexpr uint16_t DOC_READ_MAX = 0xFFFA;  // 65530

// Blanks the first PAGE_BLANK_BYTES of page_buffer (PAGE_BUFFER_BYTES long).
void blank_page_buffer(uint8_t* page_buffer);

// Lays out doc_length bytes of doc_buffer into page_buffer, which must have
// been blanked. A line feed is not stored and starts the next row, counted in
// line feeds; every other byte (CR included) takes the next cell. A line
// longer than 80 cells runs on into the following row, where the next line
// overwrites it. Cells past PAGE_BLANK_BYTES are not stored.
// Returns page_end: 80 x (line feeds + 3), the limit of page_top.
uint32_t lay_out_document(const uint8_t* doc_buffer, uint16_t doc_length, uint8_t* page_buffer);

// The byte shown for a cell at offset in page_buffer: the stored byte, or a
// blank beyond the blanked part (where scrolling past a long document leads).
inline uint8_t page_cell(const uint8_t* page_buffer, uint32_t offset) {
  return offset < PAGE_BLANK_BYTES ? page_buffer[offset] : 0x20;
}

}  // namespace docpager
