#include "docpager/page_layout.h"

#include <cstring>

namespace docpager {

void blank_page_buffer(uint8_t* page_buffer) {
  std::memset(page_buffer, 0x20, PAGE_BLANK_BYTES);
}

uint32_t lay_out_document(const uint8_t* doc_buffer, uint16_t doc_length, uint8_t* page_buffer) {
  // Offsets are 32 bits wide so that the scrolling limit stays 80 x (line
  // feeds + 3) however many line feeds a document holds.
  uint32_t write_position = 0;
  uint32_t next_row_mark = PAGE_COLUMNS;
  for (uint16_t index = 0; index < doc_length; ++index) {
    uint8_t byte = doc_buffer[index];
    if (byte == 0x0A) {
      write_position = next_row_mark;
      next_row_mark += PAGE_COLUMNS;
      continue;
    }
    if (write_position < PAGE_BLANK_BYTES) page_buffer[write_position] = byte;
    ++write_position;
  }
  return next_row_mark + 2 * PAGE_COLUMNS;
}

}  // namespace docpager
