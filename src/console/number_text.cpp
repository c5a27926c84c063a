#include "console/number_text.h"

#include "console/screen_writer.h"

namespace folioglyph {
namespace {

constexpr uint32_t GROUP_DIVISOR = 10000;
constexpr unsigned GROUP_DIGITS = 4;
constexpr unsigned MOST_DIGITS = 10;

// Appends the digits of a group (below 10000) to digits, lowest first,
// without leading zeros but at least one digit.
unsigned append_group_reversed(uint32_t group, uint8_t* digits) {
  unsigned count = 0;
  do {
    digits[count++] = static_cast<uint8_t>('0' + group % 10);
    group /= 10;
  } while (group != 0);
  return count;
}

}  // namespace

unsigned decimal_text(uint32_t value, std::array<uint8_t, DECIMAL_TEXT_BYTES>& text) {
  // Digits in groups of four from the lowest up: each group below the top
  // one keeps its leading zeros. (The divisions are 32-bit, so no value can
  // overflow them.)
  uint8_t reversed[MOST_DIGITS + GROUP_DIGITS];
  uint32_t quotient = value / GROUP_DIVISOR;
  unsigned digit_count = append_group_reversed(value % GROUP_DIVISOR, reversed);
  while (quotient != 0) {
    while (digit_count % GROUP_DIGITS != 0) reversed[digit_count++] = '0';
    digit_count += append_group_reversed(quotient % GROUP_DIVISOR, reversed + digit_count);
    quotient /= GROUP_DIVISOR;
  }

  // The first n mod 3 digits (three when that is 0), then a comma before
  // each further three.
  unsigned lead = digit_count % 3 == 0 ? 3 : digit_count % 3;
  unsigned length = 0;
  for (unsigned i = 0; i < digit_count; ++i) {
    if (i >= lead && (i - lead) % 3 == 0) text[length++] = ',';
    text[length++] = reversed[digit_count - 1 - i];
  }
  return length;
}

void print_decimal(ScreenWriter& screen, uint32_t value) {
  std::array<uint8_t, DECIMAL_TEXT_BYTES> text;
  unsigned length = decimal_text(value, text);
  for (unsigned i = 0; i < length; ++i) screen.print_char(text[i]);
}

void print_decimal(ScreenWriter& screen, uint16_t high_half, uint16_t low_half) {
  print_decimal(screen, (static_cast<uint32_t>(high_half) << 16) | low_half);
}

}  // namespace folioglyph
