#pragma once
// The boot sector's parameter block, checked field by field, and the volume
// layout that follows from it.

#include <cstdint>

#include "machine/fat/result.h"

namespace machine::fat {

// Byte offsets in the boot sector.
constexpr uint32_t BPB_JUMP = 0;
constexpr uint32_t BPB_OEM_NAME = 3;  // 8 bytes
constexpr uint32_t BPB_BYTES_PER_SECTOR = 11;
constexpr uint32_t BPB_SECTORS_PER_CLUSTER = 13;
constexpr uint32_t BPB_RESERVED_SECTORS = 14;
constexpr uint32_t BPB_FAT_COUNT = 16;
constexpr uint32_t BPB_ROOT_ENTRY_COUNT = 17;
constexpr uint32_t BPB_TOTAL_SECTORS_16 = 19;
constexpr uint32_t BPB_MEDIA = 21;
constexpr uint32_t BPB_SECTORS_PER_FAT = 22;
constexpr uint32_t BPB_SECTORS_PER_TRACK = 24;
constexpr uint32_t BPB_HEAD_COUNT = 26;
constexpr uint32_t BPB_HIDDEN_SECTORS = 28;
constexpr uint32_t BPB_TOTAL_SECTORS_32 = 32;
constexpr uint32_t BPB_DRIVE_NUMBER = 36;
constexpr uint32_t BPB_BOOT_SIGNATURE = 38;  // 29h: the three fields below are present
constexpr uint32_t BPB_VOLUME_ID = 39;
constexpr uint32_t BPB_VOLUME_LABEL = 43;      // 11 bytes
constexpr uint32_t BPB_FILE_SYSTEM_TYPE = 54;  // 8 bytes, "FAT12   " / "FAT16   "
constexpr uint32_t BPB_BYTES = 62;             // what parse_boot_sector reads
constexpr uint8_t EXTENDED_BOOT_SIGNATURE = 0x29;

constexpr uint32_t MIN_SECTOR_BYTES = 512;
constexpr uint32_t MAX_SECTOR_BYTES = 4096;
// A volume with fewer clusters is FAT12; with this many or more it is FAT32.
constexpr uint32_t FAT16_MIN_CLUSTERS = 4085;
constexpr uint32_t FAT32_MIN_CLUSTERS = 65525;
constexpr uint32_t FIRST_DATA_CLUSTER = 2;

enum class FatType : uint8_t { FAT12, FAT16 };

// Sector numbers count from the volume's boot sector.
struct Geometry {
  uint32_t bytes_per_sector = 0;
  uint32_t sectors_per_cluster = 0;
  uint32_t reserved_sectors = 0;  // also the first sector of the first FAT
  uint32_t fat_count = 0;
  uint32_t sectors_per_fat = 0;
  uint32_t root_entry_count = 0;
  uint32_t total_sectors = 0;
  uint8_t media_descriptor = 0;
  uint32_t hidden_sectors = 0;
  uint32_t first_root_sector = 0;
  uint32_t root_sector_count = 0;
  uint32_t first_data_sector = 0;
  uint32_t cluster_count = 0;  // data clusters, numbered 2 .. cluster_count + 1
  FatType fat_type = FatType::FAT12;
  uint32_t cluster_size_bytes = 0;

  uint32_t max_cluster() const { return cluster_count + 1; }
  uint32_t fat_bits() const { return fat_type == FatType::FAT12 ? 12 : 16; }
  // Bytes of one FAT copy that hold entries 0 .. max_cluster().
  uint32_t used_fat_bytes() const { return ((cluster_count + 2) * fat_bits() + 7) / 8; }
};

// Checks the first BPB_BYTES bytes of a boot sector and computes the layout.
// Refuses, with a one-line message: exFAT and NTFS (by the name in their
// OEM field), a sector size that is not a power of two
// from 512 to 4096, sectors per cluster that are not a power of two up to 128,
// no reserved sector, no FAT, no sectors, FATs too small for the clusters, a
// root directory or FATs that leave no data area, and FAT32 (by its zero
// sectors per FAT or by its cluster count). The image's size is not checked here.
Result<Geometry> parse_boot_sector(const uint8_t* boot_sector);

const char* fat_type_name(FatType type);  // "FAT12" / "FAT16"

// A jump instruction at byte 0 marks a boot sector rather than an MBR, so a
// broken boot sector is reported as such instead of as a missing partition
// table.
bool starts_with_jump(const uint8_t* sector);

// Why an image holds no volume at all, in the words every opener uses.
constexpr const char* IMAGE_SHORTER_THAN_A_SECTOR =
    "not a FAT12/FAT16 volume: the image is shorter than one sector";
constexpr const char* NO_VOLUME_AT_SECTOR_ZERO =
    "not a FAT12/FAT16 volume: no boot sector and no partition table at sector 0";

}  // namespace machine::fat
