#include "viewer/hex_line.h"

#include <cstring>

#include "console/number_text.h"

namespace folioglyph {
namespace {

constexpr uint8_t BLANK = 0x20;

struct HexPairs {
  uint8_t pairs[256][2];
};

constexpr HexPairs make_hex_pairs() {
  HexPairs table{};
  for (unsigned byte = 0; byte < 256; ++byte) {
    std::array<uint8_t, 2> pair = byte_to_hex(static_cast<uint8_t>(byte));
    table.pairs[byte][0] = pair[0];
    table.pairs[byte][1] = pair[1];
  }
  return table;
}

constexpr HexPairs HEX_PAIRS = make_hex_pairs();

inline uint8_t* put_hex_pair(uint8_t* out, uint8_t byte) {
  out[0] = HEX_PAIRS.pairs[byte][0];
  out[1] = HEX_PAIRS.pairs[byte][1];
  return out + 2;
}

constexpr uint8_t filtered_character(uint8_t byte) {
  return byte >= 0x20 && byte <= 0x7E ? byte : BLANK;
}

}  // namespace

void HexLine::build_hex_line(Flag filtered_text_on) {
  uint8_t count = state_.line_byte_count;
  if (count > HEX_LINE_BYTES) count = HEX_LINE_BYTES;
  uint8_t* out = hex_line_text.data();

  for (uint8_t byte : running_address) out = put_hex_pair(out, byte);
  *out++ = ':';
  *out++ = BLANK;
  set_running_address(running_address_value() + HEX_LINE_BYTES);

  for (uint8_t i = 0; i < count; ++i) {
    out = put_hex_pair(out, line_bytes[i]);
    *out++ = BLANK;
  }
  unsigned missing = HEX_LINE_BYTES - count;
  std::memset(out, BLANK, missing * 3);
  out += missing * 3;

  if (is_set(filtered_text_on)) {
    out[0] = out[1] = out[2] = BLANK;
    out += 3;
    for (uint8_t i = 0; i < count; ++i) *out++ = filtered_character(line_bytes[i]);
    std::memset(out, BLANK, missing);
    out += missing;
  } else {
    --out;  // the blank after byte 15's column is not written
  }
  *out++ = 0x0D;
  *out++ = 0x0A;
  *out = 0x00;
  hex_line_length_ = static_cast<uint16_t>(out - hex_line_text.data());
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
