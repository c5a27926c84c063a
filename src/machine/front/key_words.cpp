/*
 * Maps characters and key names to pairs of character code and scan code. us_scan_code looks up a
 * table indexed from 20h, and control_key builds on it. named_key lowers the case of a name, tries
 * the fixed names first and then the patterned forms, handing the number parts to decimal_value
 * and hex_pair. A name that fits no form gives no value, which the script parser turns into an
 * error.
 */
#include "machine/front/key_words.h"

#include <array>
#include <cctype>
#include <string>

namespace machine::front {
namespace {

// Scan codes of 0x20..0x7E on a US keyboard.
constexpr std::array<uint8_t, 95> US_SCAN_CODES = {
    0x39, 0x02, 0x28, 0x04, 0x05, 0x06, 0x08, 0x28,  //   ! " # $ % & '
    0x0A, 0x0B, 0x09, 0x0D, 0x33, 0x0C, 0x34, 0x35,  // ( ) * + , - . /
    0x0B, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08,  // 0 1 2 3 4 5 6 7
    0x09, 0x0A, 0x27, 0x27, 0x33, 0x0D, 0x34, 0x35,  // 8 9 : ; < = > ?
    0x03, 0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22,  // @ A B C D E F G
    0x23, 0x17, 0x24, 0x25, 0x26, 0x32, 0x31, 0x18,  // H I J K L M N O
    0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11,  // P Q R S T U V W
    0x2D, 0x15, 0x2C, 0x1A, 0x2B, 0x1B, 0x07, 0x0C,  // X Y Z [ \ ] ^ _
    0x29, 0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22,  // ` a b c d e f g
    0x23, 0x17, 0x24, 0x25, 0x26, 0x32, 0x31, 0x18,  // h i j k l m n o
    0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11,  // p q r s t u v w
    0x2D, 0x15, 0x2C, 0x1A, 0x2B, 0x1B, 0x29,        // x y z { | } ~
};

// Keypad 0..9 with NumLock on.
constexpr std::array<uint8_t, 10> KEYPAD_SCAN_CODES = {0x52, 0x4F, 0x50, 0x51, 0x4B,
                                                       0x4C, 0x4D, 0x47, 0x48, 0x49};

struct NamedKey {
  std::string_view name;  // lower case
  platform::KeyWord key;
};

// named_key compares against these after lowering the case of its input, so an entry with a
// capital letter would never match.
constexpr NamedKey PLAIN_NAMES[] = {
    {"enter", keys::ENTER}, {"esc", keys::ESC},      {"bksp", keys::BACKSPACE},
    {"tab", keys::TAB},     {"up", keys::UP},        {"down", keys::DOWN},
    {"left", keys::LEFT},   {"right", keys::RIGHT},  {"home", keys::HOME},
    {"end", keys::END},     {"pgup", keys::PAGE_UP}, {"pgdn", keys::PAGE_DOWN},
    {"ins", keys::INSERT},  {"del", keys::DELETE},
};

// The digit limit also keeps value from overflowing: three digits reach 999 at most. Leading zeros
// are accepted, so "007" gives 7.
std::optional<unsigned> decimal_value(std::string_view digits, size_t max_digits) {
  if (digits.empty() || digits.size() > max_digits) return std::nullopt;
  unsigned value = 0;
  for (char digit : digits) {
    if (digit < '0' || digit > '9') return std::nullopt;
    value = value * 10 + static_cast<unsigned>(digit - '0');
  }
  return value;
}

// Exactly two digits in either case: "E0" gives 14 * 16 + 0 = 224.
std::optional<uint8_t> hex_pair(std::string_view digits) {
  if (digits.size() != 2) return std::nullopt;
  unsigned value = 0;
  for (char digit : digits) {
    const int lower = std::tolower(static_cast<unsigned char>(digit));
    if (lower >= '0' && lower <= '9') {
      value = value * 16 + static_cast<unsigned>(lower - '0');
    } else if (lower >= 'a' && lower <= 'f') {
      value = value * 16 + static_cast<unsigned>(lower - 'a' + 10);
    } else {
      return std::nullopt;
    }
  }
  return static_cast<uint8_t>(value);
}

}  // namespace

uint8_t us_scan_code(uint8_t character) {
  if (character < 0x20 || character > 0x7E) return 0;
  // 'A' is 41h, so it reads entry 33, which is 1Eh.
  return US_SCAN_CODES[character - 0x20];
}

// Expects a letter and does not check it. 'h' becomes 'H', 48h - 41h + 1 = 08h with scan code 23h,
// so Ctrl+H differs from Backspace in the scan code alone.
platform::KeyWord control_key(char letter) {
  const char upper = static_cast<char>(std::toupper(static_cast<unsigned char>(letter)));
  return {static_cast<uint8_t>(upper - 'A' + 1), us_scan_code(static_cast<uint8_t>(upper))};
}

// digit must be 0 to 9, as it indexes the table unchecked.
platform::KeyWord keypad_digit(uint8_t digit) {
  return {static_cast<uint8_t>('0' + digit), KEYPAD_SCAN_CODES[digit]};
}

std::optional<platform::KeyWord> named_key(std::string_view name) {
  std::string lower(name);
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  const std::string_view text = lower;

  for (const NamedKey& named : PLAIN_NAMES) {
    if (named.name == text) return named.key;
  }
  if (text.size() >= 2 && text[0] == 'f') {
    auto number = decimal_value(text.substr(1), 2);
    // decimal_value would take "01" as 1, so the test for a leading zero is what refuses F01.
    if (number && *number >= 1 && *number <= keys::FUNCTION_KEY_COUNT && text[1] != '0') {
      return function_key(static_cast<uint8_t>(*number));
    }
    return std::nullopt;
  }
  if (text.size() == 3 && text.starts_with("kp") && text[2] >= '0' && text[2] <= '9') {
    return keypad_digit(static_cast<uint8_t>(text[2] - '0'));
  }
  if (text.size() == 6 && text.starts_with("ctrl+") && text[5] >= 'a' && text[5] <= 'z') {
    return control_key(text[5]);
  }
  if (text.starts_with("alt+")) {
    auto number = decimal_value(text.substr(4), 3);
    // The character code is one byte, so Alt+300 is refused although it has three digits. Alt+065
    // equals Alt+65.
    if (number && *number <= 255) return platform::KeyWord{static_cast<uint8_t>(*number), 0};
    return std::nullopt;
  }
  // In "key:e0:48" the pairs start at 4 and 7 with the second colon at 6. The size test comes
  // first so that these positions exist.
  if (text.size() == 9 && text.starts_with("key:") && text[6] == ':') {
    auto character = hex_pair(text.substr(4, 2));
    auto scan = hex_pair(text.substr(7, 2));
    if (character && scan) return platform::KeyWord{*character, *scan};
  }
  return std::nullopt;
}

}  // namespace machine::front
