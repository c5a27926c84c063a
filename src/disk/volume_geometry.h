#pragma once
// Where the root directory of the current drive lies, taken from its boot
// sector (logical sector 0), and where its data area lies.

#include <cstdint>

namespace folioglyph {

// Boot-sector fields, little-endian.
constexpr uint16_t BOOT_BYTES_PER_SECTOR = 11;     // 16 bits
constexpr uint16_t BOOT_SECTORS_PER_CLUSTER = 13;  // 8 bits
constexpr uint16_t BOOT_RESERVED_SECTORS = 14;     // 16 bits
constexpr uint16_t BOOT_FAT_COUNT = 16;            // 8 bits
constexpr uint16_t BOOT_ROOT_ENTRIES = 17;         // 16 bits
constexpr uint16_t BOOT_TOTAL_SECTORS_16 = 19;     // 16 bits; 0 when the 32-bit field holds it
constexpr uint16_t BOOT_SECTORS_PER_FAT = 22;      // 16 bits
constexpr uint16_t BOOT_TOTAL_SECTORS_32 = 32;     // 32 bits

constexpr uint16_t STANDARD_SECTOR_BYTES = 512;
// The root block that read_geometry reads: 51,200 bytes (1,600 entries) of
// 512-byte sectors, which is why larger sectors are refused before it.
constexpr uint16_t ROOT_BLOCK_SECTORS = 100;
constexpr uint16_t MIN_ROOT_ENTRIES = 16;
constexpr uint16_t MAX_ROOT_ENTRIES = 1600;
constexpr uint16_t FIRST_DATA_CLUSTER = 2;
// Sector numbers the program keeps in 16 bits (root_first_sector, the root
// scan's first_sector, pointer_sector_number) must stay below this, or they
// wrap round to a sector of the reserved area or the FATs.
constexpr uint32_t SECTOR_NUMBER_LIMIT = 0x10000;

struct VolumeGeometry {
  uint16_t bytes_per_sector = 0;
  // reserved sectors + number of FATs x sectors per FAT, in 16 bits.
  uint16_t root_first_sector = 0;
  // root entries x 32, in 16 bits.
  uint16_t root_bytes = 0;
};

// The data area, for proving that a cluster number lies inside it. Computed in
// 32 bits from the same boot sector.
struct DataArea {
  uint32_t total_sectors = 0;
  uint32_t first_sector = 0;
  uint32_t cluster_count = 0;
  uint8_t sectors_per_cluster = 0;

  bool holds_cluster(uint16_t cluster) const {
    return cluster >= FIRST_DATA_CLUSTER &&
           static_cast<uint32_t>(cluster - FIRST_DATA_CLUSTER) < cluster_count;
  }
  // Only meaningful for a cluster that holds_cluster.
  uint32_t cluster_first_sector(uint16_t cluster) const {
    return first_sector + static_cast<uint32_t>(cluster - FIRST_DATA_CLUSTER) * sectors_per_cluster;
  }
};

// What a boot sector describes; boot points at its first 512 bytes.
struct BootSectorLayout {
  VolumeGeometry geometry;
  DataArea data_area;
  uint16_t root_entries = 0;
  // root_first_sector without the 16-bit wrap.
  uint32_t root_first_sector_full = 0;

  // The root begins and ends, and the data area begins, below sector 65,536,
  // so that every sector the program numbers in 16 bits is the one meant.
  // Needs a sector size other than 0.
  bool fits_16_bit_sector_numbers() const {
    return root_first_sector_full < SECTOR_NUMBER_LIMIT &&
           data_area.first_sector < SECTOR_NUMBER_LIMIT;
  }
};
BootSectorLayout read_boot_sector_layout(const uint8_t* boot);

}  // namespace folioglyph
