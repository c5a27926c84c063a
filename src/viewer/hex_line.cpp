#include "viewer/hex_line.h"

#include <bit>
#include <cstring>

#include "console/number_text.h"
#include "viewer/view_buffer.h"

namespace folioglyph {
namespace {

constexpr uint8_t BLANK = 0x20;

// Per byte value: its two digits and a blank (a fourth byte rounds the cell
// to one 4-byte store; what follows writes over it), and its filtered
// character.
struct HexTables {
  uint8_t cells[256][4];
  uint8_t filtered[256];
};

constexpr HexTables make_hex_tables() {
  HexTables tables{};
  for (unsigned byte = 0; byte < 256; ++byte) {
    std::array<uint8_t, 2> pair = byte_to_hex(static_cast<uint8_t>(byte));
    tables.cells[byte][0] = pair[0];
    tables.cells[byte][1] = pair[1];
    tables.cells[byte][2] = BLANK;
    tables.cells[byte][3] = BLANK;
    tables.filtered[byte] = byte >= 0x20 && byte <= 0x7E ? static_cast<uint8_t>(byte) : BLANK;
  }
  return tables;
}

constexpr HexTables HEX_TABLES = make_hex_tables();

constexpr uint16_t FIRST_BYTE_COLUMN = 10;
constexpr uint16_t AFTER_BYTE_COLUMNS = FIRST_BYTE_COLUMN + 3 * HEX_LINE_BYTES - 1;  // 57
constexpr uint8_t BLANKS[4] = {BLANK, BLANK, BLANK, BLANK};

// The filtered characters of eight bytes at once: a byte from 0x20 to 0x7E
// stays, any other becomes a blank.
uint64_t filtered_word(uint64_t bytes) {
  constexpr uint64_t ONES = 0x0101010101010101;
  constexpr uint64_t HIGH_BITS = 0x8080808080808080;
  const uint64_t low = bytes & ~HIGH_BITS;  // no carry crosses a byte below
  const uint64_t at_least_20 = low + ONES * (0x80 - 0x20);
  const uint64_t at_least_7F = low + ONES * (0x80 - 0x7F);
  const uint64_t shown = at_least_20 & ~at_least_7F & ~bytes & HIGH_BITS;
  const uint64_t keep = (shown >> 7) * 0xFF;
  return (bytes & keep) | (ONES * BLANK & ~keep);
}

// The line's characters before its CR: 77 or 57 of them, and the length.
// Stores may reach column 58 in the short form, so out has room for 80.
uint16_t write_hex_characters(uint8_t* out, const uint8_t* line_bytes, uint8_t count,
                              uint32_t address, bool filtered_text) {
  // Local copies: the stores into the text cannot change them.
  uint8_t bytes[HEX_LINE_BYTES];
  std::memcpy(bytes, line_bytes, HEX_LINE_BYTES);

  for (unsigned i = 0; i < 4; ++i)
    std::memcpy(out + 2 * i, HEX_TABLES.cells[(address >> (24 - 8 * i)) & 0xFF], 2);
  out[8] = ':';
  out[9] = BLANK;

  // Byte i in columns 10+3i and 11+3i and a blank after it; three blanks for
  // each missing byte. The last cell's extra byte lands in column 58, which
  // both forms write again.
  uint8_t* cells = out + FIRST_BYTE_COLUMN;
  if (count == HEX_LINE_BYTES) {
#pragma GCC unroll 16
    for (unsigned i = 0; i < HEX_LINE_BYTES; ++i)
      std::memcpy(cells + 3 * i, HEX_TABLES.cells[bytes[i]], 4);
  } else {
    for (unsigned i = 0; i < count; ++i) std::memcpy(cells + 3 * i, HEX_TABLES.cells[bytes[i]], 4);
    std::memset(cells + 3 * count, BLANK, 3 * (HEX_LINE_BYTES - count));
  }

  // Without filtered text the blank after byte 15's column is not written.
  if (!filtered_text) return HEX_LINE_PLAIN_CHARACTERS;
  std::memcpy(out + AFTER_BYTE_COLUMNS, BLANKS, 4);  // 57-60
  uint8_t* filtered = out + HEX_LINE_FIRST_TEXT_COLUMN;
  if constexpr (std::endian::native == std::endian::little) {
    for (unsigned half = 0; half < 2; ++half) {
      uint64_t word;
      std::memcpy(&word, bytes + 8 * half, 8);
      word = filtered_word(word);
      std::memcpy(filtered + 8 * half, &word, 8);
    }
  } else {
    for (unsigned i = 0; i < HEX_LINE_BYTES; ++i) filtered[i] = HEX_TABLES.filtered[bytes[i]];
  }
  if (count < HEX_LINE_BYTES) std::memset(filtered + count, BLANK, HEX_LINE_BYTES - count);
  return HEX_LINE_FILTERED_CHARACTERS;
}

}  // namespace

void HexLine::build_hex_line(Flag filtered_text_on) {
  uint8_t count = state_.line_byte_count;
  if (count > HEX_LINE_BYTES) count = HEX_LINE_BYTES;
  uint32_t address = running_address_value();
  uint8_t* text = hex_line_text.data();
  uint16_t length =
      write_hex_characters(text, line_bytes.data(), count, address, is_set(filtered_text_on));
  set_running_address(address + HEX_LINE_BYTES);
  text[length] = 0x0D;
  text[length + 1] = 0x0A;
  text[length + 2] = 0x00;
  hex_line_length_ = static_cast<uint16_t>(length + 2);
  state_.line_byte_count = 0;
}

template <typename EndLine>
void HexLine::lay_out_whole_lines(const uint8_t* bytes, uint16_t lines, Flag filtered_text_on,
                                  uint8_t* out, uint16_t stride, EndLine end_line) {
  if (lines == 0) return;
  const bool filtered_text = is_set(filtered_text_on);
  uint32_t address = running_address_value();
  uint16_t length = 0;
  for (uint16_t line = 0; line < lines; ++line) {
    uint8_t* text = out + stride * line;
    length = write_hex_characters(text, bytes + HEX_LINE_BYTES * line, HEX_LINE_BYTES, address,
                                  filtered_text);
    address += HEX_LINE_BYTES;
    end_line(text + length);
  }
  finish_after(bytes + HEX_LINE_BYTES * (lines - 1), address, out + stride * (lines - 1), length);
}

void HexLine::lay_out_view_lines(const uint8_t* bytes, uint16_t lines, Flag filtered_text_on,
                                 uint8_t* view) {
  // As the view buffer lays out a CR: the rest of the line blank.
  const size_t characters = file_line_length(filtered_text_on) - 2u;
  const size_t blanks = VIEW_COLUMNS - characters - 1;
  lay_out_whole_lines(bytes, lines, filtered_text_on, view, VIEW_COLUMNS, [blanks](uint8_t* end) {
    end[0] = VIEW_CR;
    std::memset(end + 1, VIEW_BLANK, blanks);
  });
}

uint16_t HexLine::file_line_length(Flag filtered_text_on) {
  return (is_set(filtered_text_on) ? HEX_LINE_FILTERED_CHARACTERS : HEX_LINE_PLAIN_CHARACTERS) + 2;
}

uint16_t HexLine::write_file_lines(const uint8_t* bytes, uint16_t lines, Flag filtered_text_on,
                                   uint8_t* out) {
  // No store of a line reaches past its LF (the short form's extra cell byte
  // lands where the LF goes), so the lines can lie end to end.
  const uint16_t line_length = file_line_length(filtered_text_on);
  lay_out_whole_lines(bytes, lines, filtered_text_on, out, line_length, [](uint8_t* end) {
    end[0] = 0x0D;
    end[1] = 0x0A;
  });
  return static_cast<uint16_t>(line_length * lines);
}

void HexLine::finish_after(const uint8_t* bytes, uint32_t address, const uint8_t* characters,
                           uint16_t length) {
  set_running_address(address);
  std::memcpy(line_bytes.data(), bytes, HEX_LINE_BYTES);
  uint8_t* text = hex_line_text.data();
  std::memcpy(text, characters, length);
  text[length] = 0x0D;
  text[length + 1] = 0x0A;
  text[length + 2] = 0x00;
  hex_line_length_ = static_cast<uint16_t>(length + 2);
  state_.line_byte_count = 0;
}

uint32_t HexLine::running_address_value() const {
  return (static_cast<uint32_t>(running_address[0]) << 24) |
         (static_cast<uint32_t>(running_address[1]) << 16) |
         (static_cast<uint32_t>(running_address[2]) << 8) | running_address[3];
}

void HexLine::set_running_address(uint32_t address) {
  running_address = {static_cast<uint8_t>(address >> 24), static_cast<uint8_t>(address >> 16),
                     static_cast<uint8_t>(address >> 8), static_cast<uint8_t>(address)};
}

}  // namespace folioglyph
