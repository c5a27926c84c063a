#pragma once

#include <cstdint>

namespace folioglyph {

// a-z become A-Z; every other byte is returned unchanged.
constexpr uint8_t to_upper(uint8_t byte) {
  return byte >= 'a' && byte <= 'z' ? static_cast<uint8_t>(byte - ('a' - 'A')) : byte;
}

}  // namespace folioglyph
