#pragma once
// The view buffer: text_buffer as up to 660 lines of exactly 80 columns, the
// lines the view pager shows. Line k occupies bytes 80k to 80k + 79. A CR
// stays in its line as a character and the rest of that line is blanks; LF
// is dropped; a line longer than 80 characters wraps at column 80.
//
// The buffer keeps the newest 660 lines: going forward drops the oldest 220
// with one block move (shift_view_buffer).

#include <cstdint>

#include "shared/command_state.h"
#include "shared/work_blocks.h"

namespace folioglyph {

constexpr uint16_t VIEW_COLUMNS = 80;
constexpr uint16_t VIEW_CAPACITY = 52800;  // 660 lines
constexpr uint16_t WINDOW_LINES = 22;
constexpr uint16_t WINDOW_SIZE = 1760;  // one window: 22 lines
constexpr uint16_t SHIFT_SIZE = 17600;  // dropped from the front: 220 lines
constexpr uint16_t REFILL_TOP = 51040;  // window_top from which more input is needed (line 638)

constexpr uint8_t VIEW_CR = 0x0D;
constexpr uint8_t VIEW_LF = 0x0A;
constexpr uint8_t VIEW_BLANK = 0x20;

static_assert(VIEW_CAPACITY == 660 * VIEW_COLUMNS);
static_assert(WINDOW_SIZE == WINDOW_LINES * VIEW_COLUMNS);
static_assert(SHIFT_SIZE == 220 * VIEW_COLUMNS);
static_assert(REFILL_TOP == VIEW_CAPACITY - WINDOW_SIZE);

enum class BufferFill : uint8_t { ROOM_LEFT, FULL };

class ViewBuffer {
 public:
  // text_fill lives with the work blocks (output staging counts in it too),
  // window_top in the command state.
  ViewBuffer(WorkBlocks& blocks, CommandState& state) : blocks_(blocks), state_(state) {}
  ViewBuffer(const ViewBuffer&) = delete;
  ViewBuffer& operator=(const ViewBuffer&) = delete;

  // Stores one character at text_fill (LF is dropped, CR ends its line) and
  // reports FULL once text_fill has reached VIEW_CAPACITY. Never called again
  // after FULL until the buffer has been shifted.
  BufferFill append_view_char(uint8_t character);
  // The same as append_view_char for each byte in turn, stopping right after
  // the byte that fills the buffer. Returns the number of bytes taken.
  uint16_t append_view_chars(const uint8_t* bytes, uint16_t count);
  bool full() const { return blocks_.text_fill >= VIEW_CAPACITY; }

  // Whole lines may be laid straight in at text_fill when nothing of its
  // line is written yet: how many fit before VIEW_CAPACITY, else 0.
  uint16_t free_whole_lines() const;
  uint8_t* whole_lines_start() { return blocks_.text_buffer + blocks_.text_fill; }
  // Takes lines laid in at whole_lines_start, each ended by a CR and blanks
  // as append_view_chars lays out a CR: the state it would leave.
  void take_whole_lines(uint16_t lines);

  // Drops the oldest 220 lines: moves the newest 440 to the front and takes
  // SHIFT_SIZE from text_fill, window_top and line_end. Only after the pager
  // asked for more input, so window_top is at least REFILL_TOP.
  void shift_view_buffer();
  // At the end of the input: blanks from text_fill up to VIEW_CAPACITY,
  // leaving text_fill where it is.
  void blank_past_content();

  // The reset's step: line_end := 80.
  void reset_layout() { line_end = VIEW_COLUMNS; }

  // Where the current view line ends: always a multiple of 80.
  uint16_t line_end = VIEW_COLUMNS;

 private:
  WorkBlocks& blocks_;
  CommandState& state_;
};

inline BufferFill ViewBuffer::append_view_char(uint8_t character) {
  if (character == VIEW_LF) return BufferFill::ROOM_LEFT;
  uint16_t position = blocks_.text_fill++;
  // The 81st character of a line begins the next one.
  if (position == line_end) line_end = static_cast<uint16_t>(line_end + VIEW_COLUMNS);
  uint8_t* text = blocks_.text_buffer;
  text[position] = character;
  if (character == VIEW_CR && position + 1 != line_end) {
    for (uint16_t at = static_cast<uint16_t>(position + 1); at < line_end; ++at)
      text[at] = VIEW_BLANK;
    blocks_.text_fill = line_end;
  }
  return blocks_.text_fill >= VIEW_CAPACITY ? BufferFill::FULL : BufferFill::ROOM_LEFT;
}

inline uint16_t ViewBuffer::free_whole_lines() const {
  const uint16_t fill = blocks_.text_fill;
  // At a line's end the next character starts a new line; before the first
  // one the line is empty.
  const bool line_start =
      fill % VIEW_COLUMNS == 0 && (line_end == fill || line_end == fill + VIEW_COLUMNS);
  if (!line_start || fill >= VIEW_CAPACITY) return 0;
  return static_cast<uint16_t>((VIEW_CAPACITY - fill) / VIEW_COLUMNS);
}

inline void ViewBuffer::take_whole_lines(uint16_t lines) {
  blocks_.text_fill = static_cast<uint16_t>(blocks_.text_fill + lines * VIEW_COLUMNS);
  line_end = blocks_.text_fill;
}

}  // namespace folioglyph
