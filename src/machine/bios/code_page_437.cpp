#include "machine/bios/code_page_437.h"

#include <algorithm>
#include <utility>

namespace machine::bios {
namespace {

struct EncodedGlyph {
  char bytes[4] = {};
  uint8_t length = 0;
};

constexpr EncodedGlyph encode(char32_t code_point) {
  EncodedGlyph glyph;
  if (code_point < 0x80) {
    glyph.bytes[0] = static_cast<char>(code_point);
    glyph.length = 1;
  } else if (code_point < 0x800) {
    glyph.bytes[0] = static_cast<char>(0xC0 | (code_point >> 6));
    glyph.bytes[1] = static_cast<char>(0x80 | (code_point & 0x3F));
    glyph.length = 2;
  } else {
    glyph.bytes[0] = static_cast<char>(0xE0 | (code_point >> 12));
    glyph.bytes[1] = static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
    glyph.bytes[2] = static_cast<char>(0x80 | (code_point & 0x3F));
    glyph.length = 3;
  }
  return glyph;
}

constexpr std::array<EncodedGlyph, 256> ENCODED_GLYPHS = [] {
  std::array<EncodedGlyph, 256> table{};
  for (size_t byte = 0; byte < 256; ++byte) table[byte] = encode(CODE_PAGE_437_GLYPHS[byte]);
  return table;
}();

struct GlyphAndByte {
  char32_t code_point;
  uint8_t byte;
};

// Characters that look the same as a glyph of the table and are typed for it.
constexpr GlyphAndByte ALIASES[] = {
    {U'\u03B2', 0xE1},  // Greek beta for the sharp s
    {U'\u03BC', 0xE6},  // Greek mu for the micro sign
    {U'\u2126', 0xEA},  // ohm sign for Omega
    {U'\u2211', 0xE4},  // n-ary summation for Sigma
    {U'\u2208', 0xEE},  // element of for epsilon
    {U'\u03D5', 0xED},  // phi symbol for phi
    {U'\u2205', 0xED},  // empty set for phi
};

constexpr size_t REVERSE_ENTRIES = 255 + std::size(ALIASES);

// Sorted by code point for a binary search; byte 0x00 is left out so that a
// blank always means 0x20.
constexpr std::array<GlyphAndByte, REVERSE_ENTRIES> REVERSE_TABLE = [] {
  std::array<GlyphAndByte, REVERSE_ENTRIES> table{};
  size_t next = 0;
  for (size_t byte = 1; byte < 256; ++byte) {
    table[next++] = {CODE_PAGE_437_GLYPHS[byte], static_cast<uint8_t>(byte)};
  }
  for (const GlyphAndByte& alias : ALIASES) table[next++] = alias;
  std::sort(table.begin(), table.end(), [](const GlyphAndByte& a, const GlyphAndByte& b) {
    return a.code_point < b.code_point;
  });
  return table;
}();

}  // namespace

std::string_view glyph_utf8(uint8_t byte) {
  const EncodedGlyph& glyph = ENCODED_GLYPHS[byte];
  return std::string_view(glyph.bytes, glyph.length);
}

std::optional<uint8_t> byte_for_glyph(char32_t code_point) {
  auto found = std::lower_bound(
      REVERSE_TABLE.begin(), REVERSE_TABLE.end(), code_point,
      [](const GlyphAndByte& entry, char32_t wanted) { return entry.code_point < wanted; });
  if (found == REVERSE_TABLE.end() || found->code_point != code_point) return std::nullopt;
  return found->byte;
}

void append_utf8(std::string& text, char32_t code_point) {
  if (code_point < 0x80) {
    text.push_back(static_cast<char>(code_point));
  } else if (code_point < 0x800) {
    text.push_back(static_cast<char>(0xC0 | (code_point >> 6)));
    text.push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
  } else if (code_point < 0x10000) {
    text.push_back(static_cast<char>(0xE0 | (code_point >> 12)));
    text.push_back(static_cast<char>(0x80 | ((code_point >> 6) & 0x3F)));
    text.push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
  } else {
    text.push_back(static_cast<char>(0xF0 | (code_point >> 18)));
    text.push_back(static_cast<char>(0x80 | ((code_point >> 12) & 0x3F)));
    text.push_back(static_cast<char>(0x80 | ((code_point >> 6) & 0x3F)));
    text.push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
  }
}

}  // namespace machine::bios
