/*
 * Checks which character, and of which kind, stands for a PC byte when the locale can show only
 * some characters. Each test passes terminal_glyph a byte and a predicate that plays the locale,
 * so no real locale has to be installed or set. The first test pins chosen bytes under an ASCII
 * and a Latin-1 predicate; the second runs all 256 bytes under the ASCII one.
 */
#include "machine/front/terminal_glyphs.h"

#include <gtest/gtest.h>

#include <string_view>

namespace machine::front {
namespace {

bool ascii_only(char32_t character) {
  return character >= 0x20 && character < 0x7F;
}
// Leaves out 0x80 to 0x9F, which are control codes in Latin-1 and not printable characters.
bool latin_1(char32_t character) {
  return ascii_only(character) || (character >= 0xA0 && character <= 0xFF);
}

using Kind = TerminalGlyph::Kind;

TEST(TerminalGlyphs, LocaleCharacterThenLineDrawingThenAscii) {
  struct Case {
    uint8_t byte;
    bool (*locale)(char32_t);
    Kind kind;
    char32_t shown;
  };
  // The same byte under both predicates shows the order of choice: 0xF8 is the locale's own U+00B0
  // under latin_1, but line-drawing 'f' under ascii_only. 0xAB has no line-drawing letter here and
  // falls to '%'.
  const Case cases[] = {
      {'A', ascii_only, Kind::CHARACTER, U'A'},
      {0xC4, ascii_only, Kind::LINE_DRAWING, U'q'},  // ─
      {0xB3, latin_1, Kind::LINE_DRAWING, U'x'},     // │
      {0xC9, ascii_only, Kind::LINE_DRAWING, U'l'},  // ╔ as ┌
      {0xBC, ascii_only, Kind::LINE_DRAWING, U'j'},  // ╝ as ┘
      {0xB1, ascii_only, Kind::LINE_DRAWING, U'a'},  // ▒
      {0xDB, ascii_only, Kind::LINE_DRAWING, U'0'},  // █
      {0x18, ascii_only, Kind::LINE_DRAWING, U'-'},  // ↑
      {0xF8, ascii_only, Kind::LINE_DRAWING, U'f'},  // °
      {0xF8, latin_1, Kind::CHARACTER, U'\u00B0'},   // ° is Latin-1's own
      {0x82, latin_1, Kind::CHARACTER, U'\u00E9'},   // é
      {0x82, ascii_only, Kind::CHARACTER, U'e'},
      {0xAB, latin_1, Kind::CHARACTER, U'\u00BD'},  // ½
      {0xAB, ascii_only, Kind::CHARACTER, U'%'},
      {0xAE, latin_1, Kind::CHARACTER, U'\u00AB'},  // «
      {0xAE, ascii_only, Kind::CHARACTER, U'<'},
      {0xFE, latin_1, Kind::CHARACTER, U'#'},     // ■
      {0x01, ascii_only, Kind::CHARACTER, U'@'},  // ☺
      {0x00, ascii_only, Kind::CHARACTER, U' '},
      {0xFF, ascii_only, Kind::CHARACTER, U' '},  // no-break space
      {0x7F, ascii_only, Kind::CHARACTER, U'^'},  // ⌂
  };
  for (const Case& test : cases) {
    const TerminalGlyph glyph = terminal_glyph(test.byte, test.locale);
    // The cast to int makes the message show a number; a uint8_t would be streamed as a character.
    EXPECT_EQ(glyph.kind, test.kind) << std::hex << int(test.byte);
    EXPECT_EQ(glyph.character, test.shown) << std::hex << int(test.byte);
  }
}

// Under an ASCII locale every byte shows as printable ASCII or a letter of
// the VT100 line-drawing set, and every letter used is one of that set.
TEST(TerminalGlyphs, EveryByteReadableWithAsciiAlone) {
  constexpr std::string_view LINE_DRAWING_SET = "`afgjklmnqtuvwxyz{|}~0,+.-";
  // The counter is an int because a uint8_t would wrap from 255 to 0 and the loop would not end.
  for (int byte = 0; byte < 256; ++byte) {
    const TerminalGlyph glyph = terminal_glyph(static_cast<uint8_t>(byte), ascii_only);
    if (glyph.kind == Kind::LINE_DRAWING) {
      EXPECT_NE(LINE_DRAWING_SET.find(static_cast<char>(glyph.character)), std::string_view::npos)
          << byte;
    } else {
      // The character is cast because C++20 streams do not accept a char32_t.
      EXPECT_TRUE(ascii_only(glyph.character)) << byte << " shows as " << uint32_t(glyph.character);
    }
  }
}

}  // namespace
}  // namespace machine::front
