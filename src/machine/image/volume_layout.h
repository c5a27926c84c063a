#pragma once
// The layout of a new FAT12/FAT16 volume, and formatting a device with it.
//
//   auto layout = image::floppy_layout(image::Floppy::SIZE_1440K);
//   auto layout16 = image::fat16_layout(64 * MIB, {.bytes_per_sector = 2048});

#include <cstdint>
#include <string>

#include "machine/fat/block_device.h"
#include "machine/fat/boot_sector.h"
#include "machine/fat/result.h"

namespace machine::image {

constexpr uint64_t KIB = 1024;
constexpr uint64_t MIB = 1024 * KIB;
constexpr uint64_t GIB = 1024 * MIB;

enum class Floppy : uint8_t { SIZE_360K, SIZE_720K, SIZE_1200K, SIZE_1440K, SIZE_2880K };

struct LayoutOptions {
  uint32_t bytes_per_sector = 512;   // a power of two from 512 to 4096
  uint32_t sectors_per_cluster = 0;  // 0: the preset's cluster size, or one chosen by volume size
  uint32_t root_entry_count = 0;     // 0: the preset's, or 512; rounded up to whole sectors
  uint32_t fat_count = 2;
  uint32_t reserved_sectors = 1;
  uint32_t hidden_sectors = 0;  // sectors before the volume (its partition's start)
  uint32_t volume_id = 0x1234ABCD;
};

struct VolumeLayout {
  uint32_t bytes_per_sector = 512;
  uint32_t sectors_per_cluster = 1;
  uint32_t reserved_sectors = 1;
  uint32_t fat_count = 2;
  uint32_t root_entry_count = 224;
  uint32_t total_sectors = 0;
  uint32_t sectors_per_fat = 0;
  uint8_t media_descriptor = 0xF8;
  uint16_t sectors_per_track = 63;
  uint16_t head_count = 255;
  uint32_t hidden_sectors = 0;
  uint8_t drive_number = 0x80;
  uint32_t volume_id = 0x1234ABCD;
  fat::FatType fat_type = fat::FatType::FAT16;

  uint64_t size_bytes() const { return static_cast<uint64_t>(total_sectors) * bytes_per_sector; }
};

// A floppy disk's FAT12 layout: its capacity, media byte, cluster size and
// root directory, in sectors of the chosen size.
fat::Result<VolumeLayout> floppy_layout(Floppy floppy, const LayoutOptions& options = {});

// A FAT16 volume of size_bytes (a few MiB to 2 GiB). Without a chosen cluster
// size, clusters grow with the volume (2 KiB up to 128 MiB ... 32 KiB up to
// 2 GiB) and are made smaller or larger where the cluster count would not be
// FAT16's. Fails when no cluster size gives a FAT16 cluster count.
fat::Result<VolumeLayout> fat16_layout(uint64_t size_bytes, const LayoutOptions& options = {});

// Writes the boot sector, every FAT copy (entries 0 and 1 set, the rest free)
// and an empty root directory. The device's sector size must be the layout's
// and it must hold total_sectors; the data area is left as it is.
fat::Status format_volume(fat::BlockDevice& device, const VolumeLayout& layout);

}  // namespace machine::image
