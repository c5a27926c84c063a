#include "machine/front/terminal_keys.h"

#include <curses.h>

#include "machine/bios/code_page_437.h"
#include "machine/front/key_words.h"

namespace machine::front {
namespace {

constexpr uint32_t TERMINAL_DELETE = 0x7F;

struct CodeAndKey {
  int code;
  platform::KeyWord key;
};

const CodeAndKey CURSES_KEYS[] = {
    {KEY_UP, keys::UP},         {KEY_DOWN, keys::DOWN},           {KEY_LEFT, keys::LEFT},
    {KEY_RIGHT, keys::RIGHT},   {KEY_HOME, keys::HOME},           {KEY_END, keys::END},
    {KEY_PPAGE, keys::PAGE_UP}, {KEY_NPAGE, keys::PAGE_DOWN},     {KEY_IC, keys::INSERT},
    {KEY_DC, keys::DELETE},     {KEY_BACKSPACE, keys::BACKSPACE}, {KEY_ENTER, keys::ENTER},
    {KEY_A1, keys::HOME},       {KEY_A3, keys::PAGE_UP},          {KEY_C1, keys::END},
    {KEY_C3, keys::PAGE_DOWN},  {KEY_FIND, keys::HOME},           {KEY_SELECT, keys::END},
    {KEY_BTAB, {0x00, 0x0F}},  // Shift+Tab
};

// Control characters 1Ch..1Fh and 00h: Ctrl with \ ] 6 - and 2 on a US keyboard.
constexpr platform::KeyWord OTHER_CONTROL_KEYS[] = {
    {0x1C, 0x2B},
    {0x1D, 0x1B},
    {0x1E, 0x07},
    {0x1F, 0x0C},
};

std::optional<platform::KeyWord> decode_key_code(uint32_t code) {
  for (const CodeAndKey& entry : CURSES_KEYS) {
    if (static_cast<uint32_t>(entry.code) == code) return entry.key;
  }
  for (uint8_t number = 1; number <= keys::FUNCTION_KEY_COUNT; ++number) {
    if (static_cast<uint32_t>(KEY_F(number)) == code) return function_key(number);
  }
  return std::nullopt;
}

std::optional<platform::KeyWord> decode_character(uint32_t character) {
  switch (character) {
    case 0x0D:
      return keys::ENTER;
    case 0x09:
      return keys::TAB;
    case 0x1B:
      return keys::ESC;
    case TERMINAL_DELETE:
      return keys::BACKSPACE;
    case 0x00:
      return platform::KeyWord{0x00, 0x03};
    default:
      break;
  }
  if (character >= 0x01 && character <= 0x1A) {
    return control_key(static_cast<char>('A' + character - 1));
  }
  if (character >= 0x1C && character <= 0x1F) return OTHER_CONTROL_KEYS[character - 0x1C];
  if (character >= 0x20 && character <= 0x7E) return typed_key(static_cast<uint8_t>(character));
  if (character >= 0x80 && character <= 0x9F) return std::nullopt;
  if (auto byte = bios::byte_for_glyph(static_cast<char32_t>(character))) {
    return platform::KeyWord{*byte, 0};
  }
  return std::nullopt;
}

}  // namespace

std::optional<platform::KeyWord> decode_terminal_key(TerminalInput kind, uint32_t value) {
  return kind == TerminalInput::KEY_CODE ? decode_key_code(value) : decode_character(value);
}

}  // namespace machine::front
