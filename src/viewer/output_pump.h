#pragma once
// The output pump: turns the current input into a stream of output bytes,
// one per call. Raw mode hands out the input bytes unchanged (D); hex mode
// collects them 16 at a time and hands out the characters of each HexLine,
// CR LF included, never its 0 (C, and the hex views of V). Its place lives in
// CommandState (pump_index, emitting, line_byte_count), so every command
// starts with the pump empty, and a consumer may stop and go on later
// without losing a byte.

#include <cstdint>
#include <optional>

#include "shared/command_state.h"
#include "shared/program_state.h"
#include "viewer/hex_line.h"
#include "viewer/input_source.h"
#include "viewer/view_buffer.h"

namespace folioglyph {

// Output bytes taken at once: count bytes from bytes on; count 0 is END.
struct OutputRun {
  const uint8_t* bytes = nullptr;
  uint16_t count = 0;
};

class OutputPump {
 public:
  OutputPump(CommandState& state, const ProgramState& program_state, HexLine& hex_line,
             InputSource& input);
  OutputPump(const OutputPump&) = delete;
  OutputPump& operator=(const OutputPump&) = delete;

  // The next output byte, or none (END) when the input is used up; END again
  // on every later call. hex_mode is read on every call. Further blocks are
  // read through InputSource::read_block, whose failure abandons the command.
  std::optional<uint8_t> next_output_byte();
  // The next output bytes at once, at most max_bytes (at least 1): exactly
  // what as many next_output_byte calls would hand out, and the pump moves
  // past them. A run never spans a block (raw) or a line (hex); it points
  // into read_buffer or hex_line_text and is valid until the pump is called
  // again.
  OutputRun next_output_run(uint16_t max_bytes);
  // Hex mode, between two lines (or before the first): lays out as many
  // whole lines as the block holds and the view buffer has room for
  // straight into it, and leaves the pump, the HexLine and the buffer as
  // next_output_byte and append_view_char, byte by byte, would have left
  // them. Returns the lines laid out; 0 where the byte-wise path must go on
  // (inside a line, fewer than 16 bytes left in the block, the buffer inside
  // a line or full).
  uint16_t lay_out_hex_lines(ViewBuffer& buffer);
  // The same for the hex image file: as many whole lines as the block holds
  // and room bytes have space for, written from out on as next_output_byte
  // would hand them out (CR LF included). Returns the bytes written; 0 where
  // the byte-wise path must go on (raw mode, inside a line, fewer than 16
  // bytes left in the block, no room for a whole line).
  uint16_t write_hex_lines(uint8_t* out, uint16_t room);

 private:
  std::optional<uint8_t> next_raw_byte_after_block_end();
  std::optional<uint8_t> next_hex_byte();
  // Collects and builds lines until a character of one is ready at
  // pump_index; false at END.
  bool ready_hex_character();
  // The last line handed out up to its 0, or nothing collected yet.
  bool between_hex_lines() const;
  // Whole lines the block holds from the read position on.
  uint16_t whole_lines_in_block() const;

  CommandState& state_;
  const ProgramState& program_state_;
  HexLine& hex_line_;
  InputSource& input_;
};

inline std::optional<uint8_t> OutputPump::next_output_byte() {
  if (!is_set(state_.hex_mode)) {
    if (std::optional<uint8_t> byte = input_.fetch_byte()) return byte;
    return next_raw_byte_after_block_end();
  }
  if (is_set(state_.emitting)) {
    uint8_t character = hex_line_.hex_line_text[state_.pump_index];
    if (character != 0) {
      ++state_.pump_index;
      return character;
    }
  }
  return next_hex_byte();
}

}  // namespace folioglyph
