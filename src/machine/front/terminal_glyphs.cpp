#include "machine/front/terminal_glyphs.h"

#include <string_view>

#include "machine/bios/code_page_437.h"

namespace machine::front {
namespace {

// The line-drawing letter of each byte, blank for none. Double and mixed
// lines take the single line of the same shape; shades take the checker board.
constexpr std::string_view LOW_LINE_DRAWING =   // 00h..1Fh
    "    `  ~        "                          // ♦ •
    "        -.+,    ";                         // ↑ ↓ → ←
constexpr std::string_view HIGH_LINE_DRAWING =  // B0h..FFh
    "aaaxuuukkuxkjjjk"   // B0h ░▒▓│┤╡╢╖╕╣║╗╝╜╛┐
    "mvwtqnttmlvwtqnv"   // C0h └┴┬├─┼╞╟╚╔╩╦╠═╬╧
    "vwwmmllnnjl00000"   // D0h ╨╤╥╙╘╒╓╫╪┘┌█▄▌▐▀
    "   {            "   // E0h π
    " gzy    f~~     ";  // F0h ± ≥ ≤ ° ∙ ·
constexpr uint8_t HIGH_START = 0xB0;

// The nearest ASCII character of each glyph that is not ASCII.
constexpr std::string_view LOW_ASCII =   // 00h..1Fh
    " @@v+++*#o#oodd*"                   // ☺☻♥♦♣♠•◘○◙♂♀♪♫☼
    "><|!PS_|^v><L-^v";                  // ►◄↕‼¶§▬↨↑↓→←∟↔▲▼
constexpr std::string_view HIGH_ASCII =  // 80h..FFh
    "CueaaaaceeeiiiAA"                   // 80h Çüéâäàåçêëèïîì ÄÅ
    "EaAooouuyOUcLYPf"                   // 90h ÉæÆôöòûùÿÖÜ¢£¥₧ƒ
    "aiounNao?--%%!<>"                   // A0h áíóúñÑªº¿⌐¬½¼¡«»
    "###|++++++|+++++"                   // B0h
    "++++-++++++++=++"                   // C0h
    "+++++++++++#####"                   // D0h
    "aBGpSsutFOOd8fen"                   // E0h αßΓπΣσµτΦΘΩδ∞φε∩
    "=+><()/~o..vn2# ";                  // F0h ≡±≥≤⌠⌡÷≈°∙·√ⁿ²■
constexpr uint8_t DELETE_GLYPH = 0x7F;   // ⌂
constexpr uint8_t HIGH_ASCII_START = 0x80;

char line_drawing_letter(uint8_t byte) {
  if (byte < LOW_LINE_DRAWING.size()) return LOW_LINE_DRAWING[byte];
  if (byte >= HIGH_START) return HIGH_LINE_DRAWING[byte - HIGH_START];
  return ' ';
}

char nearest_ascii(uint8_t byte) {
  if (byte < LOW_ASCII.size()) return LOW_ASCII[byte];
  if (byte == DELETE_GLYPH) return '^';
  if (byte >= HIGH_ASCII_START) return HIGH_ASCII[byte - HIGH_ASCII_START];
  return static_cast<char>(byte);
}

static_assert(LOW_LINE_DRAWING.size() == 0x20 && HIGH_LINE_DRAWING.size() == 0x100 - HIGH_START);
static_assert(LOW_ASCII.size() == 0x20 && HIGH_ASCII.size() == 0x100 - HIGH_ASCII_START);

}  // namespace

TerminalGlyph terminal_glyph(uint8_t byte, bool (*locale_has)(char32_t)) {
  const char32_t glyph = bios::glyph_of(byte);
  if (locale_has(glyph)) return {TerminalGlyph::Kind::CHARACTER, glyph};
  const char letter = line_drawing_letter(byte);
  if (letter != ' ') return {TerminalGlyph::Kind::LINE_DRAWING, static_cast<char32_t>(letter)};
  return {TerminalGlyph::Kind::CHARACTER, static_cast<char32_t>(nearest_ascii(byte))};
}

}  // namespace machine::front
