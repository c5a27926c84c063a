/*
 * Works out the geometry of FAT12 floppies and FAT16 volumes, and writes an empty file system of
 * that geometry to a device. Both layout functions check the options, start from the fields common
 * to both kinds, pick cluster and root directory sizes, then have the FAT size derived and the
 * cluster count tested against the FAT type. Formatting takes such a finished layout and writes
 * boot sector, remaining reserved sectors, FAT copies and root directory, front to back. It does
 * not repeat the option checks, so the layout's values must already fit the 8- and 16-bit boot
 * sector fields.
 */
#include "machine/image/volume_layout.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "machine/fat/bytes.h"
#include "machine/fat/directory_entry.h"

namespace machine::image {
namespace {

using fat::fail;
using fat::FatType;

// Sizes are in bytes or 512-byte sectors, so floppy_layout() has to scale them to the sector size
// asked for.
struct FloppyPreset {
  uint64_t size_bytes;
  uint32_t cluster_bytes;
  uint32_t root_entry_count;
  uint8_t media_descriptor;
  uint16_t sectors_per_track;  // of 512 bytes
};

FloppyPreset preset_of(Floppy floppy) {
  switch (floppy) {
    case Floppy::SIZE_360K:
      return {360 * KIB, 1024, 112, 0xFD, 9};
    case Floppy::SIZE_720K:
      return {720 * KIB, 1024, 112, 0xF9, 9};
    case Floppy::SIZE_1200K:
      return {1200 * KIB, 512, 224, 0xF9, 15};
    case Floppy::SIZE_1440K:
      return {1440 * KIB, 512, 224, 0xF0, 18};
    case Floppy::SIZE_2880K:
      return {2880 * KIB, 1024, 240, 0xF0, 36};
  }
  // Reached only by a value outside the enumerators handled above; it is treated as a 1440K
  // floppy.
  return {1440 * KIB, 512, 224, 0xF0, 18};
}

// Subtracting 1 flips the lowest set bit and the zeros below it, so the AND is zero only if that
// was the sole bit: 512 & 511 is 0, but 768 & 767 is 512. Zero needs its own test.
bool is_power_of_two(uint64_t value) {
  return value != 0 && (value & (value - 1)) == 0;
}

fat::Status check_options(const LayoutOptions& options) {
  if (!is_power_of_two(options.bytes_per_sector) ||
      options.bytes_per_sector < fat::MIN_SECTOR_BYTES ||
      options.bytes_per_sector > fat::MAX_SECTOR_BYTES) {
    return fail("bytes per sector must be a power of two from 512 to 4096, not " +
                std::to_string(options.bytes_per_sector));
  }
  // Zero means the layout function picks the size. 128 is the largest power of two that fits the
  // boot sector's one-byte field.
  if (options.sectors_per_cluster != 0 &&
      (!is_power_of_two(options.sectors_per_cluster) || options.sectors_per_cluster > 128)) {
    return fail("sectors per cluster must be a power of two up to 128, not " +
                std::to_string(options.sectors_per_cluster));
  }
  if (options.fat_count == 0 || options.fat_count > 255)
    return fail("a volume needs 1 to 255 FATs");
  if (options.reserved_sectors == 0 || options.reserved_sectors > 0xFFFF) {
    return fail("a volume needs 1 to 65535 reserved sectors");
  }
  // Rounding up to whole sectors adds at most 127 entries (4096-byte sectors hold 128), so this
  // limit keeps the rounded count within 16 bits.
  if (options.root_entry_count > 0xFFFF - 127) return fail("too many root directory entries");
  return fat::success();
}

// Rounds up so that the root directory fills its last sector: 112 entries stay 112 with 512-byte
// sectors (16 each), but become 128 with 4096-byte ones.
uint32_t whole_sector_root_entries(uint32_t wanted, uint32_t bytes_per_sector) {
  const uint32_t per_sector = bytes_per_sector / fat::DIR_ENTRY_BYTES;
  return (wanted + per_sector - 1) / per_sector * per_sector;
}

// The division is exact for a count from whole_sector_root_entries(); otherwise a partly used last
// sector would be lost.
uint32_t root_sectors(const VolumeLayout& layout) {
  return layout.root_entry_count * fat::DIR_ENTRY_BYTES / layout.bytes_per_sector;
}

// Clusters left for data when the FATs take sectors_per_fat each.
int64_t clusters_with(const VolumeLayout& layout, uint32_t sectors_per_fat) {
  // Signed 64-bit arithmetic lets an oversized FAT or reserved area give a negative number,
  // reported as 0 clusters, instead of wrapping to a huge one.
  const int64_t data = static_cast<int64_t>(layout.total_sectors) - layout.reserved_sectors -
                       static_cast<int64_t>(layout.fat_count) * sectors_per_fat -
                       root_sectors(layout);
  return data <= 0 ? 0 : data / layout.sectors_per_cluster;
}

// The smallest FAT that holds an entry for every cluster it leaves room for.
uint32_t fat_sectors_needed(const VolumeLayout& layout, FatType type) {
  // The FAT size and cluster count depend on each other, so sizes are tried upwards from 1. Two
  // extra entries cover the reserved entries 0 and 1, and +7 rounds up to a whole byte. For 2880
  // sectors of 512 bytes, 1 reserved, 2 FATs, 14 root sectors and 1-sector clusters, 8 sectors
  // leave 2849 clusters needing 4277 bytes, over 4096; 9 leave 2847 needing 4274, within 4608. The
  // loop ends because the clusters shrink to 0 as the FAT grows.
  const uint32_t bits = type == FatType::FAT12 ? 12 : 16;
  for (uint32_t sectors = 1;; ++sectors) {
    const uint64_t clusters = static_cast<uint64_t>(clusters_with(layout, sectors));
    const uint64_t needed_bytes = ((clusters + 2) * bits + 7) / 8;
    if (static_cast<uint64_t>(sectors) * layout.bytes_per_sector >= needed_bytes) return sectors;
  }
}

// Readers tell FAT12 from FAT16 by the cluster count, not by the type string, so a count outside
// the range would have the FAT decoded with the wrong entry width.
bool cluster_count_fits(int64_t clusters, FatType type) {
  if (type == FatType::FAT12) return clusters >= 1 && clusters < fat::FAT16_MIN_CLUSTERS;
  return clusters >= fat::FAT16_MIN_CLUSTERS && clusters < fat::FAT32_MIN_CLUSTERS;
}

// Fills in sectors_per_fat; fails when the cluster count is not the type's.
fat::Result<VolumeLayout> finish(VolumeLayout layout) {
  // Every other size field must be set by now, as the FAT size is computed from them and the
  // cluster count from the FAT size.
  layout.sectors_per_fat = fat_sectors_needed(layout, layout.fat_type);
  const int64_t clusters = clusters_with(layout, layout.sectors_per_fat);
  if (!cluster_count_fits(clusters, layout.fat_type)) {
    return fail(std::string("that layout gives ") + std::to_string(clusters) + " clusters, not a " +
                fat::fat_type_name(layout.fat_type) + " volume's");
  }
  if (layout.sectors_per_fat > 0xFFFF) return fail("the FAT would be too large");
  return layout;
}

// Leaves the FAT type, cluster size, root size and drive geometry to the caller.
VolumeLayout base_layout(uint64_t size_bytes, const LayoutOptions& options) {
  VolumeLayout layout;
  layout.bytes_per_sector = options.bytes_per_sector;
  layout.reserved_sectors = options.reserved_sectors;
  layout.fat_count = options.fat_count;
  // Bytes past the last whole sector are dropped. The cast needs a sector count below 2^32, which
  // fat16_layout() checks beforehand.
  layout.total_sectors = static_cast<uint32_t>(size_bytes / options.bytes_per_sector);
  layout.hidden_sectors = options.hidden_sectors;
  layout.volume_id = options.volume_id;
  return layout;
}

// The buffer must be zeroed and hold at least 512 bytes, since fields not stored here are meant to
// read as zero.
void write_boot_sector(uint8_t* sector, const VolumeLayout& layout) {
  using namespace fat;
  // A short jump counts from the byte after its two bytes, so 0x3C leads to offset 0x3E; the third
  // byte is a NOP.
  static const uint8_t JUMP[3] = {0xEB, 0x3C, 0x90};
  std::memcpy(sector + BPB_JUMP, JUMP, sizeof JUMP);
  std::memcpy(sector + BPB_OEM_NAME, "FOLIOPRP", 8);
  store_u16(sector, BPB_BYTES_PER_SECTOR, static_cast<uint16_t>(layout.bytes_per_sector));
  sector[BPB_SECTORS_PER_CLUSTER] = static_cast<uint8_t>(layout.sectors_per_cluster);
  store_u16(sector, BPB_RESERVED_SECTORS, static_cast<uint16_t>(layout.reserved_sectors));
  sector[BPB_FAT_COUNT] = static_cast<uint8_t>(layout.fat_count);
  store_u16(sector, BPB_ROOT_ENTRY_COUNT, static_cast<uint16_t>(layout.root_entry_count));
  // A zero 16-bit count tells readers to use the 32-bit one, so just one is filled: 2880 goes in
  // the first, 65536 in the second.
  if (layout.total_sectors <= 0xFFFF) {
    store_u16(sector, BPB_TOTAL_SECTORS_16, static_cast<uint16_t>(layout.total_sectors));
  } else {
    store_u32(sector, BPB_TOTAL_SECTORS_32, layout.total_sectors);
  }
  sector[BPB_MEDIA] = layout.media_descriptor;
  store_u16(sector, BPB_SECTORS_PER_FAT, static_cast<uint16_t>(layout.sectors_per_fat));
  store_u16(sector, BPB_SECTORS_PER_TRACK, layout.sectors_per_track);
  store_u16(sector, BPB_HEAD_COUNT, layout.head_count);
  store_u32(sector, BPB_HIDDEN_SECTORS, layout.hidden_sectors);
  sector[BPB_DRIVE_NUMBER] = layout.drive_number;
  sector[BPB_BOOT_SIGNATURE] = EXTENDED_BOOT_SIGNATURE;
  store_u32(sector, BPB_VOLUME_ID, layout.volume_id);
  std::memcpy(sector + BPB_VOLUME_LABEL, "NO NAME    ", 11);
  std::memcpy(sector + BPB_FILE_SYSTEM_TYPE,
              layout.fat_type == FatType::FAT12 ? "FAT12   " : "FAT16   ", 8);
  // Not bootable: the jump lands on INT 18h, the BIOS's "no boot disk" call.
  sector[BPB_BYTES] = 0xCD;
  sector[BPB_BYTES + 1] = 0x18;
  // The signature stays at offsets 510 and 511 even when sectors are larger than 512 bytes.
  sector[510] = 0x55;
  sector[511] = 0xAA;
}

}  // namespace

fat::Result<VolumeLayout> floppy_layout(Floppy floppy, const LayoutOptions& options) {
  fat::Status checked = check_options(options);
  if (!checked) return checked.failure();
  const FloppyPreset preset = preset_of(floppy);
  VolumeLayout layout = base_layout(preset.size_bytes, options);
  layout.fat_type = FatType::FAT12;
  layout.media_descriptor = preset.media_descriptor;
  layout.drive_number = 0x00;
  layout.head_count = 2;
  layout.sectors_per_track = static_cast<uint16_t>(
      std::max<uint32_t>(1, preset.sectors_per_track * 512 / options.bytes_per_sector));
  // A preset cluster smaller than a sector divides to 0 and is raised to one sector: 512-byte
  // clusters become 1024 bytes on 1024-byte sectors.
  layout.sectors_per_cluster =
      options.sectors_per_cluster != 0
          ? options.sectors_per_cluster
          : std::max<uint32_t>(1, preset.cluster_bytes / options.bytes_per_sector);
  layout.root_entry_count = whole_sector_root_entries(
      options.root_entry_count != 0 ? options.root_entry_count : preset.root_entry_count,
      options.bytes_per_sector);
  return finish(layout);
}

fat::Result<VolumeLayout> fat16_layout(uint64_t size_bytes, const LayoutOptions& options) {
  fat::Status checked = check_options(options);
  if (!checked) return checked.failure();
  if (size_bytes / options.bytes_per_sector > 0xFFFFFFFFu) return fail("the volume is too large");
  VolumeLayout layout = base_layout(size_bytes, options);
  layout.fat_type = FatType::FAT16;
  layout.root_entry_count = whole_sector_root_entries(
      options.root_entry_count != 0 ? options.root_entry_count : 512, options.bytes_per_sector);
  // An explicit cluster size is never adjusted; if it gives an unsuitable cluster count, finish()
  // fails.
  if (options.sectors_per_cluster != 0) {
    layout.sectors_per_cluster = options.sectors_per_cluster;
    return finish(layout);
  }
  // Only a starting point, which the loops below correct when the cluster count falls outside
  // FAT16's range.
  uint64_t cluster_bytes = size_bytes <= 128 * MIB   ? 2 * KIB
                           : size_bytes <= 256 * MIB ? 4 * KIB
                           : size_bytes <= 512 * MIB ? 8 * KIB
                           : size_bytes <= 1 * GIB   ? 16 * KIB
                                                     : 32 * KIB;
  uint32_t sectors_per_cluster =
      static_cast<uint32_t>(std::max<uint64_t>(1, cluster_bytes / options.bytes_per_sector));
  // Trying a size also stores it in the layout, so the layout holds the last size tried, not
  // necessarily the one chosen.
  auto clusters_at = [&](uint32_t spc) {
    layout.sectors_per_cluster = spc;
    return clusters_with(layout, fat_sectors_needed(layout, FatType::FAT16));
  };
  // Smaller clusters raise the count. 3 MiB in 512-byte sectors starts at 4 per cluster, where
  // 6144 / 4 = 1536 is too few, as is 3072 at 2, and stops at 1.
  while (sectors_per_cluster > 1 && clusters_at(sectors_per_cluster) < fat::FAT16_MIN_CLUSTERS) {
    sectors_per_cluster /= 2;
  }
  // Larger clusters lower the count. 3 GiB in 512-byte sectors starts at 64, giving nearly 98304
  // clusters, and moves to 128 for about half that.
  while (sectors_per_cluster < 128 && clusters_at(sectors_per_cluster) >= fat::FAT32_MIN_CLUSTERS) {
    sectors_per_cluster *= 2;
  }
  // Needed when the loop above stops at 128 without trying it, which leaves 64 in the layout.
  layout.sectors_per_cluster = sectors_per_cluster;
  fat::Result<VolumeLayout> finished = finish(layout);
  if (!finished) {
    return fail("no cluster size makes a FAT16 volume of " + std::to_string(size_bytes) +
                " bytes with " + std::to_string(options.bytes_per_sector) + "-byte sectors");
  }
  return finished;
}

// Stops at the first failed write, leaving the device partly formatted. The data area is not
// cleared, so old contents remain in clusters the FAT marks free.
fat::Status format_volume(fat::BlockDevice& device, const VolumeLayout& layout) {
  if (device.sector_size_bytes() != layout.bytes_per_sector) {
    return fail("the device's sectors are not " + std::to_string(layout.bytes_per_sector) +
                " bytes");
  }
  // A larger device is accepted; sectors beyond the volume are left alone.
  if (device.sector_count() < layout.total_sectors) {
    return fail("the device holds " + std::to_string(device.sector_count()) +
                " sectors, the volume needs " + std::to_string(layout.total_sectors));
  }
  const uint32_t bytes_per_sector = layout.bytes_per_sector;
  std::vector<uint8_t> sector(bytes_per_sector, 0);
  auto write = [&](uint64_t number, const uint8_t* bytes) -> fat::Status {
    fat::DeviceStatus status = device.write_sectors(number, 1, bytes);
    if (status == fat::DeviceStatus::OK) return fat::success();
    return fail(std::string("cannot write sector ") + std::to_string(number) + ": " +
                fat::describe(status));
  };

  write_boot_sector(sector.data(), layout);
  fat::Status status = write(0, sector.data());
  if (!status) return status;
  const std::vector<uint8_t> zeros(bytes_per_sector, 0);
  // Starts at 1 because the boot sector is itself the first reserved sector.
  for (uint32_t number = 1; number < layout.reserved_sectors; ++number) {
    if (!(status = write(number, zeros.data()))) return status;
  }
  // Entry 0 holds the media byte, entry 1 an end mark.
  std::vector<uint8_t> first_fat_sector(bytes_per_sector, 0);
  if (layout.fat_type == fat::FatType::FAT12) {
    // Two 12-bit entries share three bytes: F0 FF FF reads as 0xFF0 and 0xFFF.
    first_fat_sector[0] = layout.media_descriptor;
    first_fat_sector[1] = 0xFF;
    first_fat_sector[2] = 0xFF;
  } else {
    // A media byte of 0xF8 gives entry 0 the value 0xFFF8.
    fat::store_u16(first_fat_sector.data(), 0,
                   static_cast<uint16_t>(0xFF00 | layout.media_descriptor));
    fat::store_u16(first_fat_sector.data(), 2, 0xFFFF);
  }
  // All copies are identical; zero entries after the first two mark their clusters free.
  for (uint32_t copy = 0; copy < layout.fat_count; ++copy) {
    const uint64_t first =
        layout.reserved_sectors + static_cast<uint64_t>(copy) * layout.sectors_per_fat;
    for (uint32_t index = 0; index < layout.sectors_per_fat; ++index) {
      if (!(status = write(first + index, index == 0 ? first_fat_sector.data() : zeros.data())))
        return status;
    }
  }
  const uint64_t first_root =
      layout.reserved_sectors + static_cast<uint64_t>(layout.fat_count) * layout.sectors_per_fat;
  // A directory entry starting with a zero byte ends the directory, so a zeroed root reads as
  // empty.
  for (uint32_t index = 0; index < root_sectors(layout); ++index) {
    if (!(status = write(first_root + index, zeros.data()))) return status;
  }
  return fat::success();
}

}  // namespace machine::image
