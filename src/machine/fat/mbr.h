#pragma once
// The partition table in sector 0 of a disk image (MBR): four entries, each
// with a type and a place in 512-byte sectors.

#include <array>
#include <cstdint>
#include <optional>

namespace machine::fat {

// Sizes in an MBR count 512-byte sectors.
constexpr uint32_t MBR_SECTOR_BYTES = 512;
constexpr uint32_t MBR_TABLE_OFFSET = 446;
constexpr uint32_t MBR_ENTRY_BYTES = 16;
constexpr uint32_t MBR_ENTRY_COUNT = 4;
constexpr uint32_t MBR_ENTRY_STATUS = 0;
constexpr uint32_t MBR_ENTRY_TYPE = 4;
constexpr uint32_t MBR_ENTRY_FIRST_SECTOR = 8;
constexpr uint32_t MBR_ENTRY_SECTOR_COUNT = 12;
constexpr uint32_t BOOT_SIGNATURE_OFFSET = 510;  // 55h AAh

struct MbrPartition {
  int number = 0;  // 1..4 in the MBR, 5.. the logical partitions
  uint8_t status = 0;
  uint8_t type = 0;
  uint32_t first_sector = 0;  // in 512-byte sectors
  uint32_t sector_count = 0;
};

// True for the partition types that hold FAT12 or FAT16 (01h, 04h, 06h, 0Eh).
bool is_fat_partition_type(uint8_t type);

// The four entries of an MBR, or none when the 512 bytes are not a partition
// table (no 55AA signature, a status byte other than 00h/80h, no entry used).
std::optional<std::array<MbrPartition, MBR_ENTRY_COUNT>> parse_mbr(const uint8_t* sector512);

}  // namespace machine::fat
