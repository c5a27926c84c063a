#pragma once
// How a code page 437 glyph is shown on a terminal whose locale is not UTF-8:
// as the locale's own character where it has one (ISO-8859-1 has é, « and ½),
// box drawing and the other shapes of the terminal's line-drawing set through
// that set (curses falls back to ASCII where the terminal lacks it), and
// every other glyph as its nearest ASCII character, so that every screen
// stays readable.

#include <cstdint>

namespace machine::front {

struct TerminalGlyph {
  enum class Kind : uint8_t { CHARACTER, LINE_DRAWING };
  Kind kind;
  // CHARACTER: the Unicode character to write. LINE_DRAWING: the letter of
  // the VT100 line-drawing set (q is ─, x is │, l is ┌, a is ▒).
  char32_t character;
};

// locale_has: whether the locale can write that character.
TerminalGlyph terminal_glyph(uint8_t byte, bool (*locale_has)(char32_t));

}  // namespace machine::front
