/*
 * Builds one typed line in input_line_ from the single keys of the key reader, with the shared
 * input_length as the write index, until Enter or Esc ends it.
 */
#include "console/line_input.h"

namespace folioglyph {

LineInput::LineInput(KeyReader& keys, CommandState& state) : keys_(keys), state_(state) {}

LineResult LineInput::read_line(uint16_t character_limit) {
  if (character_limit > INPUT_LINE_CHARACTERS) character_limit = INPUT_LINE_CHARACTERS;
  state_.input_length = 0;
  for (;;) {
    state_.line_input_active = FLAG_TRUE;
    KeyResult key = keys_.read_line_key(character_limit);
    if (key.kind == KeyKind::KEY_ESCAPE) {
      state_.line_input_active = FLAG_CLEAR;
      return LineResult::CANCELLED;
    }
    if (key.kind == KeyKind::KEY_NONE) {
      if (key.scan_code == SCAN_BACKSPACE && state_.input_length > 0) --state_.input_length;
      continue;
    }
    if (key.char_code == CHAR_ENTER && state_.input_length == 0) {
      state_.line_input_active = FLAG_CLEAR;
      return LineResult::CANCELLED;
    }
    input_line_[state_.input_length] = key.char_code;
    ++state_.input_length;
    if (key.char_code == CHAR_ENTER) {
      // The Enter was stored and counted too, so typing AB leaves input_length at 3 and the 0x00
      // at index 2. After 159 characters it takes index 159, the last byte.
      input_line_[state_.input_length - 1] = 0x00;
      state_.line_input_active = FLAG_CLEAR;
      return LineResult::ACCEPTED;
    }
  }
}

}  // namespace folioglyph
