#include "viewer/output_pump.h"

namespace folioglyph {

OutputPump::OutputPump(CommandState& state, const ProgramState& program_state, HexLine& hex_line,
                       InputSource& input)
    : state_(state), program_state_(program_state), hex_line_(hex_line), input_(input) {}

std::optional<uint8_t> OutputPump::next_raw_byte_after_block_end() {
  for (;;) {
    if (is_set(state_.end_of_input)) return std::nullopt;
    input_.read_block();
    if (std::optional<uint8_t> byte = input_.fetch_byte()) return byte;
  }
}

std::optional<uint8_t> OutputPump::next_hex_byte() {
  for (;;) {
    if (is_set(state_.emitting)) {
      // 6-7. The line's characters, then back to collecting at its 0.
      uint8_t character = hex_line_.hex_line_text[state_.pump_index];
      if (character != 0) {
        ++state_.pump_index;
        return character;
      }
      state_.pump_index = 0;
      state_.emitting = FLAG_CLEAR;
    }
    // 2-4. Collecting up to 16 bytes, across blocks.
    while (state_.pump_index < HEX_LINE_BYTES) {
      if (std::optional<uint8_t> byte = input_.fetch_byte()) {
        hex_line_.line_bytes[state_.pump_index] = *byte;
        ++state_.pump_index;
        ++state_.line_byte_count;
        continue;
      }
      if (!is_set(state_.end_of_input)) {
        input_.read_block();
        continue;
      }
      if (state_.pump_index == 0) return std::nullopt;
      break;  // the partial line
    }
    // 5.
    hex_line_.build_hex_line(program_state_.filtered_text_on);
    state_.emitting = FLAG_TRUE;
    state_.pump_index = 0;
  }
}

}  // namespace folioglyph
