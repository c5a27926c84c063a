/*
 * Builds the expected text of a hex dump, one CR LF ended line per 16 bytes, with an optional
 * column of printable characters.
 */
#include "support/hex_dump_oracle.h"

#include <algorithm>

namespace oracle {
namespace {

constexpr size_t LINE_BYTES = 16;
constexpr char DIGITS[] = "0123456789ABCDEF";

}  // namespace

std::string hex_line(uint32_t address, const std::vector<uint8_t>& bytes, bool filtered_text) {
  std::string line;
  for (int shift = 28; shift >= 0; shift -= 4) line += DIGITS[(address >> shift) & 0xF];
  line += ": ";
  for (size_t i = 0; i < LINE_BYTES; ++i) {
    // Missing bytes become two blanks, so a short line keeps its text column aligned. Bytes after
    // the sixteenth are ignored.
    line += i < bytes.size() ? std::string{DIGITS[bytes[i] >> 4], DIGITS[bytes[i] & 0xF]} : "  ";
    if (i < LINE_BYTES - 1 || filtered_text) line += ' ';
  }
  if (filtered_text) {
    line += "   ";
    for (size_t i = 0; i < LINE_BYTES; ++i) {
      bool shown = i < bytes.size() && bytes[i] >= 0x20 && bytes[i] <= 0x7E;
      line += shown ? static_cast<char>(bytes[i]) : ' ';
    }
  }
  return line + "\r\n";
}

std::string hex_lines(const std::vector<uint8_t>& bytes, uint32_t address, bool filtered_text) {
  std::string text;
  // Twenty bytes from address 0x100 give a full line at 00000100 and a four-byte line at 00000110.
  // Empty input gives an empty string.
  for (size_t start = 0; start < bytes.size(); start += LINE_BYTES, address += LINE_BYTES) {
    const size_t end = std::min(bytes.size(), start + LINE_BYTES);
    text += hex_line(address, std::vector<uint8_t>(bytes.begin() + start, bytes.begin() + end),
                     filtered_text);
  }
  return text;
}

}  // namespace oracle
