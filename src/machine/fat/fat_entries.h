#pragma once
// A FAT12 or FAT16 entry in the FAT's bytes: where it lies, its value, and
// the values that mark a chain's end and a bad cluster.

#include <cstdint>

#include "machine/fat/boot_sector.h"
#include "machine/fat/bytes.h"

namespace machine::fat {

// The entry's first byte, from the start of the FAT (a FAT12 entry takes a
// byte and a half, so its two bytes may lie in two sectors).
inline uint32_t fat_entry_offset(FatType type, uint32_t cluster) {
  return type == FatType::FAT16 ? cluster * 2 : cluster + cluster / 2;
}

// The entry of cluster from the two bytes at its offset.
inline uint32_t decode_fat_entry(FatType type, const uint8_t* at_offset, uint32_t cluster) {
  const uint16_t bytes = load_u16(at_offset, 0);
  if (type == FatType::FAT16) return bytes;
  return (cluster & 1) != 0 ? bytes >> 4 : bytes & 0x0FFF;
}

// Values from this one up end a chain.
constexpr uint32_t chain_end_min(FatType type) {
  return type == FatType::FAT12 ? 0xFF8 : 0xFFF8;
}
// The end mark written when a chain is ended.
constexpr uint32_t chain_end_mark(FatType type) {
  return type == FatType::FAT12 ? 0xFFF : 0xFFFF;
}
constexpr uint32_t bad_cluster_value(FatType type) {
  return type == FatType::FAT12 ? 0xFF7 : 0xFFF7;
}

}  // namespace machine::fat
