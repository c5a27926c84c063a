/*
 * Turns input blocks into output bytes, either raw or as hex dump lines. For hex, the pump
 * alternates between collecting up to 16 bytes and handing out the built text; emitting tells the
 * phase, and pump_index is a position in line_bytes in the first and in hex_line_text in the
 * second. Whole lines lying in one block can bypass the collecting, and the state is then left as
 * if their characters had been handed out singly, so both ways can be mixed.
 */
#include "viewer/output_pump.h"

#include <algorithm>
#include <cstring>

namespace folioglyph {

OutputPump::OutputPump(CommandState& state, const ProgramState& program_state, HexLine& hex_line,
                       InputSource& input)
    : state_(state), program_state_(program_state), hex_line_(hex_line), input_(input) {}

std::optional<uint8_t> OutputPump::next_raw_byte_after_block_end() {
  for (;;) {
    // Tested before the load, because read_block may set the flag together with the last bytes;
    // those are still returned, and the end shows on a later call.
    if (is_set(state_.end_of_input)) return std::nullopt;
    input_.read_block();
    if (std::optional<uint8_t> byte = input_.fetch_byte()) return byte;
  }
}

std::optional<uint8_t> OutputPump::next_hex_byte() {
  if (!ready_hex_character()) return std::nullopt;
  return hex_line_.hex_line_text[state_.pump_index++];
}

bool OutputPump::ready_hex_character() {
  for (;;) {
    if (is_set(state_.emitting)) {
      // 6-7. The line's characters, then back to collecting at its 0.
      if (hex_line_.hex_line_text[state_.pump_index] != 0) return true;
      state_.pump_index = 0;
      state_.emitting = FLAG_CLEAR;
    }
    // 2-4. Collecting up to 16 bytes, across blocks: what the block holds
    // of them at once, as fetch_byte would hand them out one by one.
    WorkBlocks& blocks = input_.blocks();
    while (state_.pump_index < HEX_LINE_BYTES) {
      if (blocks.read_position < blocks.read_length) {
        // With 10 bytes collected and 4 left in the block, this takes 4, and after the next load
        // the remaining 2.
        const uint16_t count = std::min<uint16_t>(HEX_LINE_BYTES - state_.pump_index,
                                                  blocks.read_length - blocks.read_position);
        std::memcpy(hex_line_.line_bytes.data() + state_.pump_index,
                    blocks.read_buffer + blocks.read_position, count);
        blocks.read_position = static_cast<uint16_t>(blocks.read_position + count);
        state_.pump_index = static_cast<uint16_t>(state_.pump_index + count);
        state_.line_byte_count = static_cast<uint8_t>(state_.line_byte_count + count);
        continue;
      }
      if (!is_set(state_.end_of_input)) {
        input_.read_block();
        continue;
      }
      // Input that ends on a line boundary gets no further line; 5 leftover bytes would get a
      // partial one.
      if (state_.pump_index == 0) return false;
      break;  // the partial line
    }
    // A full (or the last, partial) line: built, then handed out.
    hex_line_.build_hex_line(program_state_.filtered_text_on);
    state_.emitting = FLAG_TRUE;
    state_.pump_index = 0;
  }
}

bool OutputPump::between_hex_lines() const {
  return is_set(state_.emitting) ? hex_line_.hex_line_text[state_.pump_index] == 0
                                 : state_.pump_index == 0;
}

uint16_t OutputPump::whole_lines_in_block() const {
  const WorkBlocks& blocks = input_.blocks();
  // 40 unread bytes give 2 lines; the other 8 are left for ready_hex_character, which can join
  // them with the next block.
  return static_cast<uint16_t>((blocks.read_length - blocks.read_position) / HEX_LINE_BYTES);
}

uint16_t OutputPump::lay_out_hex_lines(ViewBuffer& buffer) {
  // In the middle of a line, laying out whole ones would put bytes out of order.
  if (!between_hex_lines()) return 0;
  const uint16_t lines = std::min<uint16_t>(buffer.free_whole_lines(), whole_lines_in_block());
  if (lines == 0) return 0;
  WorkBlocks& blocks = input_.blocks();
  hex_line_.lay_out_view_lines(blocks.read_buffer + blocks.read_position, lines,
                               program_state_.filtered_text_on, buffer.whole_lines_start());
  blocks.read_position = static_cast<uint16_t>(blocks.read_position + lines * HEX_LINE_BYTES);
  buffer.take_whole_lines(lines);
  // The last line handed out up to its 0; but the CR that fills the buffer
  // is the last character it takes, so then the LF is still to come.
  state_.emitting = FLAG_TRUE;
  state_.pump_index = hex_line_.hex_line_length();
  // With filtered text the length is 79, so the index steps back from the 0 at 79 to the LF at 78.
  if (buffer.full()) --state_.pump_index;
  return lines;
}

uint16_t OutputPump::write_hex_lines(uint8_t* out, uint16_t room) {
  if (!is_set(state_.hex_mode) || !between_hex_lines()) return 0;
  // The division rounds down, so a line is never split: room for 200 bytes takes 2 filtered lines
  // of 79.
  const uint16_t lines = std::min<uint16_t>(
      room / HexLine::file_line_length(program_state_.filtered_text_on), whole_lines_in_block());
  if (lines == 0) return 0;
  WorkBlocks& blocks = input_.blocks();
  const uint16_t written = hex_line_.write_file_lines(
      blocks.read_buffer + blocks.read_position, lines, program_state_.filtered_text_on, out);
  blocks.read_position = static_cast<uint16_t>(blocks.read_position + lines * HEX_LINE_BYTES);
  // The last line handed out up to its 0.
  state_.emitting = FLAG_TRUE;
  state_.pump_index = hex_line_.hex_line_length();
  return written;
}

OutputRun OutputPump::next_output_run(uint16_t max_bytes) {
  if (!is_set(state_.hex_mode)) {
    WorkBlocks& blocks = input_.blocks();
    // A loop, since a load may bring 0 bytes.
    while (blocks.read_position >= blocks.read_length) {
      if (is_set(state_.end_of_input)) return {};
      input_.read_block();
    }
    uint16_t count = std::min<uint16_t>(max_bytes, blocks.read_length - blocks.read_position);
    // The run points into read_buffer itself, so it must be used before the next block is loaded.
    OutputRun run{blocks.read_buffer + blocks.read_position, count};
    blocks.read_position = static_cast<uint16_t>(blocks.read_position + count);
    return run;
  }
  if (!ready_hex_character()) return {};
  // The line's characters up to its 0.
  uint16_t left = static_cast<uint16_t>(hex_line_.hex_line_length() - state_.pump_index);
  uint16_t count = std::min(max_bytes, left);
  OutputRun run{hex_line_.hex_line_text.data() + state_.pump_index, count};
  state_.pump_index = static_cast<uint16_t>(state_.pump_index + count);
  return run;
}

}  // namespace folioglyph
