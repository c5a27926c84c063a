#include "viewer/view_feeds.h"

#include <optional>

#include "console/screen_text.h"

namespace folioglyph {
namespace {

constexpr auto HIDE_CURSOR = screen_text();

}  // namespace

void CursorForReads::after_read() {
  screen_.print_text(HIDE_CURSOR);
}

FillResult FileTextFeed::fill(ViewBuffer& buffer) {
  for (;;) {
    if (blocks_.read_position < blocks_.read_length) {
      uint16_t taken = buffer.append_view_chars(
          blocks_.read_buffer + blocks_.read_position,
          static_cast<uint16_t>(blocks_.read_length - blocks_.read_position));
      blocks_.read_position = static_cast<uint16_t>(blocks_.read_position + taken);
      if (buffer.full()) return FillResult::BUFFER_FULL;
      continue;
    }
    if (is_set(state_.end_of_input)) return FillResult::INPUT_ENDED;
    cursor_.before_read();
    input_.read_block();
    cursor_.after_read();
  }
}

FillResult HexLineFeed::fill(ViewBuffer& buffer) {
  for (;;) {
    // Whole lines straight into the buffer while the block holds them; the
    // rest (a line across blocks, the partial last one, a pending LF, the
    // next block) character by character.
    pump_.lay_out_hex_lines(buffer);
    if (buffer.full()) return FillResult::BUFFER_FULL;
    // Once the block is used up, the pump may read the next one.
    bool may_read = blocks_.read_position >= blocks_.read_length && !is_set(state_.end_of_input);
    if (may_read) cursor_.before_read();
    std::optional<uint8_t> character = pump_.next_output_byte();
    if (may_read) cursor_.after_read();
    if (!character) return FillResult::INPUT_ENDED;
    if (buffer.append_view_char(*character) == BufferFill::FULL) return FillResult::BUFFER_FULL;
    if (is_set(state_.emitting)) take_rest_of_line(buffer);
    if (buffer.full()) return FillResult::BUFFER_FULL;
  }
}

// While the pump emits a line, what it hands out next is hex_line_text from
// pump_index up to the line's 0: those characters are taken as one run, and
// pump_index moves past them as the calls would have moved it.
void HexLineFeed::take_rest_of_line(ViewBuffer& buffer) {
  uint16_t next = state_.pump_index;
  if (next >= hex_line_.hex_line_length()) return;
  uint16_t taken =
      buffer.append_view_chars(hex_line_.hex_line_text.data() + next,
                               static_cast<uint16_t>(hex_line_.hex_line_length() - next));
  state_.pump_index = static_cast<uint16_t>(next + taken);
}

}  // namespace folioglyph
