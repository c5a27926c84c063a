#pragma once
// The two file-name buffers of the program: the input file that V views and
// REPLACE writes back, and the output file that D and C create. Each holds a
// cleaned name: upper case, no blanks, 0-terminated.

#include <array>
#include <cstdint>

namespace folioglyph {

constexpr uint16_t FILE_NAME_BYTES = 160;
using FileName = std::array<char, FILE_NAME_BYTES>;

struct FileNames {
  FileName input_name{};
  FileName output_name{};
};

// Which buffer the file-name prompt fills, and so which prompt it shows.
enum class NameFor : uint8_t { INPUT_FILE, OUTPUT_FILE };

// Copies the 0-terminated typed line into name up to and including its 0:
// a-z become upper case, every blank is dropped, tabs and all else stay.
// Stops at the buffer's last byte, which is always left a 0.
void clean_file_name(const uint8_t* typed_line, FileName& name);

}  // namespace folioglyph
