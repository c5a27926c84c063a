/*
 * Checks the mapping between code page 437 bytes and Unicode in both directions. A table pins
 * chosen glyphs and their UTF-8 text, a loop takes the nonzero bytes to a glyph and back, and the
 * last test pins code points that share a byte or have none.
 */
#include "machine/bios/code_page_437.h"

#include <gtest/gtest.h>

namespace machine::bios {
namespace {

struct GlyphCase {
  uint8_t byte;
  char32_t glyph;
  const char* utf8;
};

TEST(CodePage437, GlyphsOfTheCellsThatMatter) {
  const GlyphCase cases[] = {
      {0x00, U' ', " "},           {0x01, U'\u263A', "☺"}, {0x18, U'\u2191', "↑"},
      {0x19, U'\u2193', "↓"},      {0xAE, U'\u00AB', "«"}, {0xB3, U'\u2502', "│"},
      {0xC4, U'\u2500', "─"},      {0xDA, U'\u250C', "┌"}, {0xBF, U'\u2510', "┐"},
      {0xC0, U'\u2514', "└"},      {0xD9, U'\u2518', "┘"}, {0xFE, U'\u25A0', "■"},
      {0xFF, U'\u00A0', "\u00A0"}, {0x41, U'A', "A"},      {0x7F, U'\u2302', "⌂"},
  };
  for (const GlyphCase& test : cases) {
    EXPECT_EQ(glyph_of(test.byte), test.glyph) << "byte " << int(test.byte);
    EXPECT_EQ(glyph_utf8(test.byte), test.utf8) << "byte " << int(test.byte);
  }
}

TEST(CodePage437, EveryGlyphLeadsBackToItsByte) {
  // Byte 0 is left out: its glyph is a space, like that of 0x20, and the way back from a space
  // gives 0x20.
  for (int byte = 1; byte < 256; ++byte) {
    auto back = byte_for_glyph(glyph_of(static_cast<uint8_t>(byte)));
    ASSERT_TRUE(back.has_value()) << "byte " << byte;
    EXPECT_EQ(*back, byte);
    std::string encoded;
    // Encoding the glyph by hand must give the same bytes as glyph_utf8, so the two ways to UTF-8
    // cannot drift apart.
    append_utf8(encoded, glyph_of(static_cast<uint8_t>(byte)));
    EXPECT_EQ(encoded, glyph_utf8(static_cast<uint8_t>(byte))) << "byte " << byte;
  }
}

TEST(CodePage437, LookAlikesAndGaps) {
  EXPECT_EQ(byte_for_glyph(U' '), 0x20);       // never 0x00
  EXPECT_EQ(byte_for_glyph(U'\u03B2'), 0xE1);  // beta
  EXPECT_EQ(byte_for_glyph(U'\u00DF'), 0xE1);  // sharp s
  EXPECT_EQ(byte_for_glyph(U'\u03BC'), 0xE6);  // Greek mu
  EXPECT_EQ(byte_for_glyph(U'\u00B5'), 0xE6);  // micro sign
  EXPECT_EQ(byte_for_glyph(U'\u00A0'), 0xFF);
  EXPECT_FALSE(byte_for_glyph(U'\u20AC').has_value());  // euro
  EXPECT_FALSE(byte_for_glyph(U'\u00C0').has_value());  // A grave
}

}  // namespace
}  // namespace machine::bios
