#pragma once
// Screen text: the byte strings print_text interprets, characters (code page
// 437) and control codes mixed. 0x00 ends a text unless an attribute is
// pending, in which case it is the attribute 0x00.
//
// Texts are written with screen_text(), which joins its pieces into one
// 0x00-ended constexpr byte array without changing a byte:
//
//   constexpr auto ESC_HINT = screen_text(attribute(0x0E), ST_NEWLINE, ST_NEWLINE,
//                                         " Press ESC to abort", attribute(0x07),
//                                         ST_NEWLINE, ST_KEEP_CURSOR);
//
// A piece is a code byte (uint8_t: an ST_* code or a glyph()), attribute(a)
// (ST_ATTR and the attribute), a string literal (its characters, without its
// terminating 0), or a std::array<uint8_t, N> of raw bytes.

#include <array>
#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace folioglyph {

constexpr uint8_t ST_END = 0x00;
constexpr uint8_t ST_ATTR = 0xFF;         // the next byte that is not 0xFF is the attribute
constexpr uint8_t ST_CLEAR = 0xFE;        // whole screen blank in the attribute, then home
constexpr uint8_t ST_HOME = 0xFD;         // row 0, column 0
constexpr uint8_t ST_KEEP_CURSOR = 0xFC;  // the visible cursor stays where the text ends
constexpr uint8_t ST_NEWLINE = 0x0D;      // new line through the DOS console
constexpr uint8_t ST_DOWN = 0xEC;         // one row down; nothing on row 24
constexpr uint8_t ST_UP = 0xED;           // one row up; nothing on row 0
constexpr uint8_t ST_LEFT = 0xEA;         // one column left; nothing at column 0
constexpr uint8_t ST_RIGHT = 0xEB;        // one column right; from column 79 to the next row

struct Attribute {
  uint8_t value;
};
constexpr Attribute attribute(uint8_t value) {
  return Attribute{value};
}
// A character byte given by its code (box drawing, markers).
constexpr uint8_t glyph(uint8_t code) {
  return code;
}

namespace screen_text_detail {

template <typename Piece>
struct PieceSize;
template <>
struct PieceSize<uint8_t> : std::integral_constant<size_t, 1> {};
template <>
struct PieceSize<Attribute> : std::integral_constant<size_t, 2> {};
template <size_t N>
struct PieceSize<char[N]> : std::integral_constant<size_t, N - 1> {};
template <size_t N>
struct PieceSize<std::array<uint8_t, N>> : std::integral_constant<size_t, N> {};

template <size_t N>
constexpr void append(std::array<uint8_t, N>& bytes, size_t& at, uint8_t code) {
  bytes[at++] = code;
}
template <size_t N>
constexpr void append(std::array<uint8_t, N>& bytes, size_t& at, Attribute change) {
  bytes[at++] = ST_ATTR;
  bytes[at++] = change.value;
}
template <size_t N, size_t M>
constexpr void append(std::array<uint8_t, N>& bytes, size_t& at, const char (&text)[M]) {
  for (size_t i = 0; i + 1 < M; ++i) bytes[at++] = static_cast<uint8_t>(text[i]);
}
template <size_t N, size_t M>
constexpr void append(std::array<uint8_t, N>& bytes, size_t& at,
                      const std::array<uint8_t, M>& raw) {
  for (uint8_t byte : raw) bytes[at++] = byte;
}

}  // namespace screen_text_detail

template <typename... Pieces>
constexpr auto screen_text(const Pieces&... pieces) {
  constexpr size_t size =
      (screen_text_detail::PieceSize<std::remove_cvref_t<Pieces>>::value + ... + 0) + 1;
  std::array<uint8_t, size> bytes{};
  size_t at = 0;
  (screen_text_detail::append(bytes, at, pieces), ...);
  bytes[at] = ST_END;
  return bytes;
}

}  // namespace folioglyph
