#pragma once
// The one key reader: every key the program takes comes through it. It
// drops the keys the program never uses, reports Esc, echoes what is typed
// through the screen writer, and hands back the character and scan code.

#include <cstdint>

#include "console/screen_writer.h"
#include "platform/platform.h"
#include "shared/command_state.h"
#include "shared/flags.h"
#include "shared/to_upper.h"

namespace folioglyph {

enum class KeyKind : uint8_t {
  KEY_ESCAPE,  // Esc was pressed
  KEY_NONE,    // a key that yields no character: an ignored key, or Backspace
  KEY_CHAR,    // an ordinary character
};

// One key as the BIOS gave it, except that a Backspace outside a menu comes
// back with character code 0x08.
struct KeyResult {
  KeyKind kind = KeyKind::KEY_NONE;
  uint8_t char_code = 0;
  uint8_t scan_code = 0;
};

constexpr uint8_t CHAR_BACKSPACE = 0x08;
constexpr uint8_t CHAR_ENTER = 0x0D;
constexpr uint8_t CHAR_ESCAPE = 0x1B;
constexpr uint8_t SCAN_BACKSPACE = 0x0E;
constexpr uint8_t SCAN_TAB = 0x0F;
constexpr uint8_t SCAN_FIRST_IGNORED = 0x3B;  // F1; up to the keypad's last key
constexpr uint8_t SCAN_LAST_IGNORED = 0x53;
// The keys the pager tells apart by scan code.
constexpr uint8_t SCAN_UP = 0x48;
constexpr uint8_t SCAN_PAGE_UP = 0x49;
constexpr uint8_t SCAN_END = 0x4F;
constexpr uint8_t SCAN_DOWN = 0x50;
constexpr uint8_t SCAN_PAGE_DOWN = 0x51;

// No bound on the line: what read_key passes to the common path.
constexpr uint16_t UNBOUNDED_LINE = UINT16_MAX;

class KeyReader {
 public:
  KeyReader(ScreenWriter& screen, platform::Platform& platform, CommandState& state);
  KeyReader(const KeyReader&) = delete;
  KeyReader& operator=(const KeyReader&) = delete;

  // Waits for one key and echoes it:
  // - no character (function, cursor, Alt keys), Tab, F1-F10 and every key of
  //   the numeric keypad: KEY_NONE, no echo;
  // - Esc: KEY_ESCAPE, no echo;
  // - Backspace (scan 0x0E): KEY_NONE with character 0x08; blanks the cell
  //   left of the writer and steps back onto it, except at the start of a line
  //   being read (nothing happens then);
  // - any other key: echoed with print_char, KEY_CHAR.
  KeyResult read_key();
  // One key, no echo: KEY_CHAR letters upper-cased, Backspace KEY_NONE.
  KeyResult read_menu_key();
  // For LineInput: read_key, except that while line_input_active is set a
  // character other than Enter that would make the line longer than
  // line_room characters is refused with a beep and no echo (KEY_NONE).
  KeyResult read_line_key(uint16_t line_room);

  ScreenWriter& screen() { return screen_; }
  platform::Platform& platform() { return platform_; }

 private:
  ScreenWriter& screen_;
  platform::Platform& platform_;
  CommandState& state_;
  Flag menu_key_mode_ = FLAG_CLEAR;  // only while read_menu_key runs
};

}  // namespace folioglyph
