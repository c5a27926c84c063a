#include "viewer/view_buffer.h"

#include <algorithm>
#include <bit>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace folioglyph {
namespace {

// How many of the first limit bytes come before a CR or LF: sixteen bytes at
// a time where the processor compares that many at once, then eight, each
// compared with both at once.
uint32_t ordinary_run(const uint8_t* bytes, uint32_t limit) {
  uint32_t run = 0;
#if defined(__SSE2__)
  const __m128i crs = _mm_set1_epi8(static_cast<char>(VIEW_CR));
  const __m128i lfs = _mm_set1_epi8(static_cast<char>(VIEW_LF));
  for (; run + 16 <= limit; run += 16) {
    const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + run));
    const unsigned found = static_cast<unsigned>(
        _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(chunk, crs), _mm_cmpeq_epi8(chunk, lfs))));
    if (found != 0) return run + static_cast<uint32_t>(std::countr_zero(found));
  }
#endif
  if constexpr (std::endian::native == std::endian::little) {
    constexpr uint64_t ONES = 0x0101010101010101;
    constexpr uint64_t HIGH_BITS = 0x8080808080808080;
    for (; run + 8 <= limit; run += 8) {
      uint64_t word;
      std::memcpy(&word, bytes + run, 8);
      const uint64_t cr = word ^ (ONES * VIEW_CR);
      const uint64_t lf = word ^ (ONES * VIEW_LF);
      // The lowest high bit set marks the first byte that is CR or LF.
      const uint64_t found = (((cr - ONES) & ~cr) | ((lf - ONES) & ~lf)) & HIGH_BITS;
      if (found != 0) return run + static_cast<uint32_t>(std::countr_zero(found)) / 8;
    }
  }
  while (run < limit && bytes[run] != VIEW_CR && bytes[run] != VIEW_LF) ++run;
  return run;
}

}  // namespace

uint16_t ViewBuffer::append_view_chars(const uint8_t* bytes, uint16_t count) {
  // append_view_char byte by byte, with the counters in registers and the
  // ordinary characters of a line copied as one run.
  uint8_t* text = blocks_.text_buffer;
  uint32_t fill = blocks_.text_fill;
  uint32_t end = line_end;
  uint32_t taken = 0;
  while (taken < count && fill < VIEW_CAPACITY) {
    uint8_t character = bytes[taken];
    if (character == VIEW_LF) {
      ++taken;
      continue;
    }
    if (fill == end) end += VIEW_COLUMNS;
    if (character == VIEW_CR) {
      ++taken;
      text[fill++] = VIEW_CR;
      if (fill != end) {
        std::memset(text + fill, VIEW_BLANK, end - fill);
        fill = end;
      }
      continue;
    }
    // Up to the next CR or LF, within the line.
    uint32_t limit = std::min<uint32_t>(count - taken, end - fill);
    uint32_t run = 1 + ordinary_run(bytes + taken + 1, limit - 1);
    std::memcpy(text + fill, bytes + taken, run);
    fill += run;
    taken += run;
  }
  blocks_.text_fill = static_cast<uint16_t>(fill);
  line_end = static_cast<uint16_t>(end);
  return static_cast<uint16_t>(taken);
}

void ViewBuffer::shift_view_buffer() {
  std::memmove(blocks_.text_buffer, blocks_.text_buffer + SHIFT_SIZE, VIEW_CAPACITY - SHIFT_SIZE);
  blocks_.text_fill = static_cast<uint16_t>(blocks_.text_fill - SHIFT_SIZE);
  state_.window_top = static_cast<uint16_t>(state_.window_top - SHIFT_SIZE);
  line_end = static_cast<uint16_t>(line_end - SHIFT_SIZE);
}

void ViewBuffer::blank_past_content() {
  if (blocks_.text_fill >= VIEW_CAPACITY) return;
  std::memset(blocks_.text_buffer + blocks_.text_fill, VIEW_BLANK,
              VIEW_CAPACITY - blocks_.text_fill);
}

}  // namespace folioglyph
