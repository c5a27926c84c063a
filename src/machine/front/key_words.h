#pragma once
// The (character code, scan code) pairs of a US PC keyboard, shared by the
// key-script parser and the terminal front end so that a program cannot tell
// which one it runs under.

#include <cstdint>
#include <optional>
#include <string_view>

#include "platform/bios.h"

namespace machine::front {

namespace keys {
constexpr platform::KeyWord ENTER{0x0D, 0x1C};
constexpr platform::KeyWord ESC{0x1B, 0x01};
constexpr platform::KeyWord BACKSPACE{0x08, 0x0E};
constexpr platform::KeyWord TAB{0x09, 0x0F};
constexpr platform::KeyWord UP{0x00, 0x48};
constexpr platform::KeyWord DOWN{0x00, 0x50};
constexpr platform::KeyWord LEFT{0x00, 0x4B};
constexpr platform::KeyWord RIGHT{0x00, 0x4D};
constexpr platform::KeyWord HOME{0x00, 0x47};
constexpr platform::KeyWord END{0x00, 0x4F};
constexpr platform::KeyWord PAGE_UP{0x00, 0x49};
constexpr platform::KeyWord PAGE_DOWN{0x00, 0x51};
constexpr platform::KeyWord INSERT{0x00, 0x52};
constexpr platform::KeyWord DELETE{0x00, 0x53};
constexpr platform::KeyWord SHIFT_TAB{0x00, 0x0F};
// The keypad with NumLock off: its digits are the cursor keys above, its 5
// gives this word, and its operators their characters with their own scan codes.
constexpr platform::KeyWord KEYPAD_5{0x00, 0x4C};
constexpr platform::KeyWord KEYPAD_PLUS{0x2B, 0x4E};
constexpr platform::KeyWord KEYPAD_MINUS{0x2D, 0x4A};
constexpr platform::KeyWord KEYPAD_STAR{0x2A, 0x37};
constexpr platform::KeyWord KEYPAD_SLASH{0x2F, 0x35};
// Ctrl with the cursor keys that have a word of their own.
constexpr platform::KeyWord CTRL_LEFT{0x00, 0x73};
constexpr platform::KeyWord CTRL_RIGHT{0x00, 0x74};
constexpr platform::KeyWord CTRL_END{0x00, 0x75};
constexpr platform::KeyWord CTRL_PAGE_DOWN{0x00, 0x76};
constexpr platform::KeyWord CTRL_HOME{0x00, 0x77};
constexpr platform::KeyWord CTRL_PAGE_UP{0x00, 0x84};
constexpr uint8_t F1_SCAN_CODE = 0x3B;  // F1..F10 are 3Bh..44h
constexpr uint8_t FUNCTION_KEY_COUNT = 10;
}  // namespace keys

// The scan code of the key that types the printable ASCII character (0x20 to
// 0x7E) on a US keyboard, shifted or not; 0 for any other byte.
uint8_t us_scan_code(uint8_t character);

// The pair a printable ASCII character types.
inline platform::KeyWord typed_key(uint8_t character) {
  return {character, us_scan_code(character)};
}

// Function key 1..10.
constexpr platform::KeyWord function_key(uint8_t number) {
  return {0x00, static_cast<uint8_t>(keys::F1_SCAN_CODE + number - 1)};
}

// Ctrl with a letter (either case): character 01h..1Ah, the letter's scan code.
platform::KeyWord control_key(char letter);

// A keypad digit with NumLock on: the digit and the keypad key's scan code.
platform::KeyWord keypad_digit(uint8_t digit);

// A name written between braces in a key script, in any letter case: Enter,
// Esc, Bksp, Tab, Up, Down, Left, Right, Home, End, PgUp, PgDn, Ins, Del,
// F1..F10, KP0..KP9, Ctrl+A..Ctrl+Z, Alt+N (N decimal 0..255: character N,
// scan 0) and Key:CC:SS (two hex digits each). No value for any other name.
std::optional<platform::KeyWord> named_key(std::string_view name);

}  // namespace machine::front
