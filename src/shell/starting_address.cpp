#include "shell/starting_address.h"

#include <array>

#include "console/number_text.h"
#include "console/screen_text.h"
#include "shared/abort.h"
#include "shared/to_upper.h"
#include "shell/shell_parts.h"

namespace folioglyph {
namespace {

constexpr uint8_t ADDRESS_DIGITS = 8;
constexpr uint8_t COLON = ':';
constexpr uint8_t BLANK = ' ';
constexpr uint8_t CARRIAGE_RETURN = 0x0D;

// In the attribute the main menu leaves (0x08).
constexpr auto HEADING =
    screen_text(ST_CLEAR, " ", attribute(0x30), " Set a Starting Address (Hex) ", attribute(0x07),
                " Now ", attribute(0x0F), ST_KEEP_CURSOR);
// The cursor ends on the first dot, so that the typed digits overwrite the dots.
constexpr auto PROMPT = screen_text(
    ST_NEWLINE, ST_NEWLINE, attribute(0x03),
    " Note: \"Starting Address\" is for your reference if Viewing a File", ST_NEWLINE,
    " or (actual) directory in hexadecimal mode", ST_NEWLINE, ST_NEWLINE, attribute(0x0A),
    " Enter 8 Hex \"digits\" (no spaces) > ", attribute(0x0F), "........", ST_LEFT, ST_LEFT,
    ST_LEFT, ST_LEFT, ST_LEFT, ST_LEFT, ST_LEFT, ST_LEFT, ST_KEEP_CURSOR);

// The four pairs as a hex line's byte columns: a blank before each pair,
// two blanks and the end after them.
constexpr uint8_t PAIR_TEXT_BYTES = 4 * 3 + 2 + 1;

bool is_text_end(uint8_t byte) {
  return byte == 0x00 || byte == CARRIAGE_RETURN;
}

// The first 8 characters of the line, upper-cased and without colons, as four
// pairs. A line of fewer characters gives its end 0x00 in their place, where
// the parse stops.
std::array<uint8_t, PAIR_TEXT_BYTES> regroup_into_pairs(const uint8_t* line) {
  std::array<uint8_t, ADDRESS_DIGITS> digits{};
  const uint8_t* next = line;
  for (uint8_t& digit : digits) {
    while (*next == COLON) ++next;
    if (*next == 0x00) break;
    digit = to_upper(*next++);
  }
  std::array<uint8_t, PAIR_TEXT_BYTES> text{};
  uint8_t at = 0;
  for (uint8_t pair = 0; pair < ADDRESS_DIGITS / 2; ++pair) {
    text[at++] = BLANK;
    text[at++] = digits[pair * 2];
    text[at++] = digits[pair * 2 + 1];
  }
  text[at++] = BLANK;
  text[at++] = BLANK;
  text[at] = 0x00;
  return text;
}

}  // namespace

void starting_address_command(ShellParts& parts) {
  ScreenWriter& screen = parts.screen;
  screen.print_text(HEADING);
  show_running_address(parts);
  screen.print_text(PROMPT);
  if (parts.line_input.read_line() == LineResult::CANCELLED) abort_to_main_loop();

  std::array<uint8_t, PAIR_TEXT_BYTES> pairs =
      regroup_into_pairs(parts.line_input.input_line().data());
  if (parse_hex_line(pairs.data(), parts.hex_line, parts.command_state) == ParseResult::NO_BYTES) {
    return;
  }
  // Fewer than four pairs (a short entry, or a bad digit after a good pair)
  // would leave the low bytes to a guess: refused like an entry without any.
  if (parts.command_state.line_byte_count != STARTING_ADDRESS_BYTES) return;
  for (uint8_t i = 0; i < STARTING_ADDRESS_BYTES; ++i) {
    parts.state.starting_address[i] = parts.hex_line.line_bytes[i];
  }
}

void show_running_address(ShellParts& parts) {
  parts.command_state.line_byte_count = 0;
  parts.hex_line.build_hex_line(parts.state.filtered_text_on);
  for (uint8_t i = 0; i < ADDRESS_DIGITS; ++i) {
    parts.screen.print_char(parts.hex_line.hex_line_text[i]);
  }
}

void restart_running_address(ShellParts& parts) {
  parts.hex_line.running_address = parts.state.starting_address;
}

ParseResult parse_hex_line(const uint8_t* text, HexLine& hex_line, CommandState& state) {
  uint8_t count = 0;
  const uint8_t* next = text;
  // 1-2. Up to the first colon, which must be followed by a blank, or the first blank.
  while (!is_text_end(*next) && *next != COLON && *next != BLANK) ++next;
  if (*next == COLON) {
    ++next;
    if (*next != BLANK) next = nullptr;
  }
  if (next != nullptr && !is_text_end(*next)) {
    ++next;  // the blank
    // 3-4. Pairs, each followed by a blank, until two blanks or a non-pair.
    while (count < HEX_LINE_BYTES) {
      if (is_text_end(next[0]) || is_text_end(next[1])) break;
      if (next[0] == BLANK && next[1] == BLANK) break;
      std::optional<uint8_t> byte = hex_pair_to_byte(next[0], next[1]);
      if (!byte) break;
      hex_line.line_bytes[count++] = *byte;
      next += 2;
      if (*next != BLANK) break;
      ++next;
    }
  }
  state.line_byte_count = count;
  return count == 0 ? ParseResult::NO_BYTES : ParseResult::PARSED;
}

}  // namespace folioglyph
