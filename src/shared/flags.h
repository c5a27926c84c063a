#pragma once
// One-byte flags: every flag of the program holds FLAG_TRUE when set and 0
// when clear.

#include <cstdint>

namespace folioglyph {

using Flag = uint8_t;

constexpr Flag FLAG_TRUE = 0x28;
constexpr Flag FLAG_CLEAR = 0x00;

// A flag counts as set whenever it is not 0 (restore_mode also takes a second
// non-zero value).
constexpr bool is_set(Flag flag) {
  return flag != FLAG_CLEAR;
}
constexpr Flag to_flag(bool set) {
  return set ? FLAG_TRUE : FLAG_CLEAR;
}

}  // namespace folioglyph
