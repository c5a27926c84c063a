#pragma once
// The hex dump line: sixteen bytes in hexadecimal after the running address,
// with the filtered text of the bytes when that setting is on. The hex image
// file is a sequence of these lines, and the viewer shows them.
//
//   columns 0-7   running_address, 8 hex digits
//   8, 9          ":" and a blank
//   10+3i, 11+3i  byte i (i below n), 12+3i a blank; three blanks for a missing byte
//   filtered text on:  57-60 blanks, 61+i byte i as a character (0x20-0x7E
//                      itself, anything else a blank; a blank for a missing
//                      byte), then CR LF in 77-78: 77 characters
//   filtered text off: CR LF in 57-58: 57 characters
// then a 0 byte. Every line of one form has the same length whatever n is.

#include <array>
#include <cstdint>

#include "shared/command_state.h"
#include "shared/flags.h"

namespace folioglyph {

constexpr uint8_t HEX_LINE_BYTES = 16;
constexpr uint16_t HEX_LINE_TEXT_BYTES = 80;
constexpr uint16_t HEX_LINE_FILTERED_CHARACTERS = 77;  // before CR LF
constexpr uint16_t HEX_LINE_PLAIN_CHARACTERS = 57;
constexpr uint16_t HEX_LINE_FIRST_TEXT_COLUMN = 61;

class HexLine {
 public:
  // line_byte_count lives in the command state, so every command starts with
  // no bytes collected.
  explicit HexLine(CommandState& state) : state_(state) {}
  HexLine(const HexLine&) = delete;
  HexLine& operator=(const HexLine&) = delete;

  // Builds hex_line_text from the first line_byte_count bytes of line_bytes
  // (16 at most are taken; 0 gives the address and blanks only, never part
  // of any output). running_address advances by 16 modulo 2^32 and
  // line_byte_count becomes 0.
  void build_hex_line(Flag filtered_text_on);

  // Lays out lines whole lines of 16 bytes each straight into the view
  // buffer from view on, one line of VIEW_COLUMNS each, as the view buffer
  // lays out what build_hex_line builds (the characters, the CR, blanks to
  // the line's end; the LF dropped). Afterwards everything is as
  // build_hex_line leaves it after the last of them.
  void lay_out_view_lines(const uint8_t* bytes, uint16_t lines, Flag filtered_text_on,
                          uint8_t* view);

  // Writes lines whole lines of 16 bytes each from out on as the hex image
  // file holds them: the characters, CR and LF of each, one line after the
  // other (file_line_length bytes each). Returns the bytes written;
  // afterwards everything is as build_hex_line leaves it after the last.
  uint16_t write_file_lines(const uint8_t* bytes, uint16_t lines, Flag filtered_text_on,
                            uint8_t* out);
  // The bytes of a built line of either form, CR LF included.
  static uint16_t file_line_length(Flag filtered_text_on);

  // The address as a number, and set from one.
  uint32_t running_address_value() const;
  void set_running_address(uint32_t address);
  // Characters of the last built line before its 0 byte (CR LF included).
  uint16_t hex_line_length() const { return hex_line_length_; }

  // The address printed at the head of the next line, most significant byte first.
  std::array<uint8_t, 4> running_address{};
  // The bytes collected for the line being built.
  std::array<uint8_t, HEX_LINE_BYTES> line_bytes{};
  // The last built line: up to 77 characters, CR, LF and a 0 byte.
  std::array<uint8_t, HEX_LINE_TEXT_BYTES> hex_line_text{};

 private:
  // Lays out lines whole lines, each at stride bytes from the one before,
  // end_line(past its characters) ending each; then finish_after the last.
  template <typename EndLine>
  void lay_out_whole_lines(const uint8_t* bytes, uint16_t lines, Flag filtered_text_on,
                           uint8_t* out, uint16_t stride, EndLine end_line);
  // As build_hex_line leaves everything after the line of bytes at
  // address - 16, whose characters (length of them, CR LF not counted) are at
  // characters.
  void finish_after(const uint8_t* bytes, uint32_t address, const uint8_t* characters,
                    uint16_t length);

  CommandState& state_;
  uint16_t hex_line_length_ = 0;
};

}  // namespace folioglyph
