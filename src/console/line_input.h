#pragma once
// The one line editor: fills input_line for every typed name, path and
// address. The caller prints its prompt first, ending with ST_KEEP_CURSOR, so
// that the echo follows the prompt.

#include <array>
#include <cstdint>

#include "console/key_reader.h"
#include "shared/command_state.h"

namespace folioglyph {

constexpr uint16_t INPUT_LINE_BYTES = 160;
// Room for characters: the last byte is kept for the line's 0x00.
constexpr uint16_t INPUT_LINE_CHARACTERS = INPUT_LINE_BYTES - 1;

enum class LineResult : uint8_t { ACCEPTED, CANCELLED };

class LineInput {
 public:
  LineInput(KeyReader& keys, CommandState& state);
  LineInput(const LineInput&) = delete;
  LineInput& operator=(const LineInput&) = delete;

  // Lets the user type one line. ACCEPTED: input_line holds the typed bytes
  // (less those taken back with Backspace) and a 0x00 in place of the Enter.
  // CANCELLED: Esc, or Enter on an empty line (already echoed as a new line);
  // input_line then holds nothing the caller may use.
  // At most character_limit characters are taken (159, the room of
  // input_line, when it is larger): a further character is refused with a
  // beep and no echo, while Enter, Esc and Backspace are always taken.
  LineResult read_line(uint16_t character_limit = INPUT_LINE_CHARACTERS);

  std::array<uint8_t, INPUT_LINE_BYTES>& input_line() { return input_line_; }
  const std::array<uint8_t, INPUT_LINE_BYTES>& input_line() const { return input_line_; }

 private:
  KeyReader& keys_;
  CommandState& state_;
  std::array<uint8_t, INPUT_LINE_BYTES> input_line_{};
};

}  // namespace folioglyph
