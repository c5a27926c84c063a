#include "console/key_reader.h"

#include "console/prompts.h"

namespace folioglyph {
namespace {

constexpr auto BACKSPACE_ECHO = screen_text(ST_LEFT, " ", ST_LEFT, ST_KEEP_CURSOR);

}  // namespace

KeyReader::KeyReader(ScreenWriter& screen, platform::Platform& platform, CommandState& state)
    : screen_(screen), platform_(platform), state_(state) {}

KeyResult KeyReader::read_key() {
  return read_line_key(UNBOUNDED_LINE);
}

KeyResult KeyReader::read_line_key(uint16_t line_room) {
  platform::KeyWord key = platform_.bios.read_key();
  KeyResult result{KeyKind::KEY_NONE, key.char_code, key.scan_code};
  // Keys are told apart by character code for the keys without a character
  // and Esc, and by scan code for Tab, the keypad and Backspace (so Ctrl+H is
  // an ordinary character).
  if (key.char_code == 0x00) return result;
  if (key.char_code == CHAR_ESCAPE) {
    result.kind = KeyKind::KEY_ESCAPE;
    return result;
  }
  if (key.scan_code == SCAN_TAB) return result;
  if (key.scan_code >= SCAN_FIRST_IGNORED && key.scan_code <= SCAN_LAST_IGNORED) return result;
  if (is_set(menu_key_mode_)) {
    if (key.scan_code != SCAN_BACKSPACE) result.kind = KeyKind::KEY_CHAR;
    return result;
  }
  if (key.scan_code == SCAN_BACKSPACE) {
    result.char_code = CHAR_BACKSPACE;
    if (is_set(state_.line_input_active) && state_.input_length == 0) return result;
    screen_.print_text(BACKSPACE_ECHO);
    return result;
  }
  // The line is full: Enter still fits (it becomes the line's 0x00), nothing else does.
  if (is_set(state_.line_input_active) && key.char_code != CHAR_ENTER &&
      state_.input_length >= line_room) {
    beep(platform_.dos);
    return result;
  }
  screen_.print_char(key.char_code);
  result.kind = KeyKind::KEY_CHAR;
  return result;
}

KeyResult KeyReader::read_menu_key() {
  menu_key_mode_ = FLAG_TRUE;
  KeyResult result = read_key();
  menu_key_mode_ = FLAG_CLEAR;
  if (result.kind == KeyKind::KEY_CHAR) result.char_code = to_upper(result.char_code);
  return result;
}

}  // namespace folioglyph
