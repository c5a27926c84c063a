#pragma once
// The texts of the directory walk, built without the screen or DOS: the
// cleaned typed line, the completed target path, the packed components and
// the find pattern of the entry count.

#include <array>
#include <cstdint>

namespace folioglyph {

// 77 characters, their terminator, and the 0 behind it that ends the walk.
constexpr uint16_t COMPLETE_PATH_BYTES = 79;
constexpr uint16_t COMPLETE_PATH_CHARACTERS = 77;
// The drive letter, ":" and "\".
constexpr uint16_t DRIVE_PREFIX_LENGTH = 3;
// Where the current directory's terminator must lie, counted after the prefix.
constexpr uint16_t CURRENT_DIRECTORY_SEARCH_BYTES = 74;
constexpr uint16_t FIND_PATTERN_BYTES = 160;
// Positions of the packing area; only the first 11 are compared.
constexpr uint8_t PACKING_POSITIONS = 18;
constexpr uint8_t EXTENSION_POSITION = 8;

using CompletePath = std::array<char, COMPLETE_PATH_BYTES>;
using FindPattern = std::array<char, FIND_PATTERN_BYTES>;
using PackingArea = std::array<uint8_t, PACKING_POSITIONS>;

// a-z become A-Z in place up to the 0; every other byte stays.
void upper_case_text(char* text);

// Removes every blank and tab from the 0-terminated line, wherever it
// stands, and upper-cases a-z, in place.
void clean_path_line(uint8_t* line);

// A line is relative unless, after an optional two-character drive ("X:",
// whatever X is), it begins with a backslash.
bool path_is_relative(const uint8_t* line);

enum class PathBuild : uint8_t { BUILT, FORMAT_ERROR };

// complete_path := the drive letter and ":", then the line without a typed
// drive: an absolute rest as it is, a relative one behind "\", the current
// directory and "\" (none after the root's empty text); upper-cased.
// current_directory is what DOS 47h filled (64 bytes), used only for a
// relative line. FORMAT_ERROR: its terminator is not within 74 bytes, or the
// result would exceed 77 characters; complete_path is then all zeros.
PathBuild build_complete_path(const uint8_t* line, char drive_letter, const char* current_directory,
                              CompletePath& complete_path);

// Packs the component of path at cursor into packing (blank-filled first)
// and returns the cursor just past the 0 or backslash that ended it. A dot
// moves to the extension position and is not stored; nothing is stored
// past the 18 positions. The path's 0 must lie within its buffer.
uint16_t pack_path_component(const char* path, uint16_t cursor, PackingArea& packing);

// find_pattern := the cleaned line as typed, then "\" unless it ends in one,
// then "*.*"; cut (0-terminated) to the buffer if ever longer. A line that
// is empty or only a drive gets no backslash, so that the count is taken
// on the directory the walk reaches (the current one), not on the root.
void build_find_pattern(const uint8_t* line, FindPattern& find_pattern);

}  // namespace folioglyph
