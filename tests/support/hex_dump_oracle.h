#pragma once
// What a hex dump should hold, written from the line layout alone, one
// column at a time, for every test that checks hex lines (the line, the
// output pump, the hex image file): address, ": ", "XX " per byte (three
// blanks for a missing one); with filtered text 3 more blanks and the 16 text
// columns (0x20-0x7E shown, the rest blank), without it the last blank gives
// way to the CR; each line ends in CR LF.

#include <cstdint>
#include <string>
#include <vector>

namespace oracle {

// One line of up to 16 bytes.
std::string hex_line(uint32_t address, const std::vector<uint8_t>& bytes, bool filtered_text);

// The lines of bytes from address on, 16 bytes a line.
std::string hex_lines(const std::vector<uint8_t>& bytes, uint32_t address, bool filtered_text);

}  // namespace oracle
