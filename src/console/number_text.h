#pragma once
// Number text: hex pairs for bytes and addresses, and decimal counts with
// thousands commas.

#include <array>
#include <cstdint>
#include <optional>

namespace folioglyph {

class ScreenWriter;

// The hex digit of a value 0-15: "0"-"9", then "A"-"F".
constexpr uint8_t hex_digit(uint8_t value) {
  return static_cast<uint8_t>(value < 10 ? '0' + value : 'A' + (value - 10));
}

// The byte's two hex digits, high digit first, upper case (0x0A gives "0A").
constexpr std::array<uint8_t, 2> byte_to_hex(uint8_t byte) {
  return {hex_digit(static_cast<uint8_t>(byte / 16)), hex_digit(static_cast<uint8_t>(byte % 16))};
}

// True for "0"-"9" and "A"-"F" only; "a"-"f" are not digits.
constexpr bool is_hex_digit(uint8_t character) {
  return (character >= '0' && character <= '9') || (character >= 'A' && character <= 'F');
}

// The byte of a hex pair, high digit first; nothing when either character is
// not a hex digit.
constexpr std::optional<uint8_t> hex_pair_to_byte(uint8_t high, uint8_t low) {
  if (!is_hex_digit(high) || !is_hex_digit(low)) return std::nullopt;
  auto value = [](uint8_t digit) {
    return static_cast<uint8_t>(digit <= '9' ? digit - '0' : digit - '0' - 7);
  };
  return static_cast<uint8_t>(value(high) * 16 + value(low));
}

// Up to 10 digits and 3 commas.
constexpr unsigned DECIMAL_TEXT_BYTES = 13;

// The decimal text of value: no leading zeros, a comma before every group of
// three digits counted from the right, "0" for 0. Returns its length.
unsigned decimal_text(uint32_t value, std::array<uint8_t, DECIMAL_TEXT_BYTES>& text);

// Prints the decimal text of the value (high_half * 65536 + low_half) through
// print_char, in the current attribute; the cursor stays after the last digit.
// Every 32-bit value prints correctly.
void print_decimal(ScreenWriter& screen, uint16_t high_half, uint16_t low_half);
void print_decimal(ScreenWriter& screen, uint32_t value);

}  // namespace folioglyph
