/*
 * Decodes a boot sector into two sets of figures: the root directory's place and size in 16 bits,
 * which can wrap, and the data area in 32 bits, which cluster checks use. A zero divisor ends the
 * work early and leaves the remaining fields at 0, so holds_cluster then refuses every cluster.
 */
#include "disk/volume_geometry.h"

#include "disk/dir_entry.h"

namespace folioglyph {

BootSectorLayout read_boot_sector_layout(const uint8_t* boot) {
  BootSectorLayout layout;
  VolumeGeometry& geometry = layout.geometry;
  geometry.bytes_per_sector = load_u16(boot, BOOT_BYTES_PER_SECTOR);
  uint16_t reserved_sectors = load_u16(boot, BOOT_RESERVED_SECTORS);
  uint8_t fat_count = boot[BOOT_FAT_COUNT];
  uint16_t sectors_per_fat = load_u16(boot, BOOT_SECTORS_PER_FAT);
  layout.root_entries = load_u16(boot, BOOT_ROOT_ENTRIES);
  layout.root_first_sector_full =
      static_cast<uint32_t>(reserved_sectors) + static_cast<uint32_t>(fat_count) * sectors_per_fat;
  geometry.root_first_sector = static_cast<uint16_t>(layout.root_first_sector_full);
  geometry.root_bytes = static_cast<uint16_t>(layout.root_entries * DIR_ENTRY_BYTES);

  DataArea& data = layout.data_area;
  data.sectors_per_cluster = boot[BOOT_SECTORS_PER_CLUSTER];
  uint32_t total_sectors = load_u16(boot, BOOT_TOTAL_SECTORS_16);
  if (total_sectors == 0) total_sectors = load_u32(boot, BOOT_TOTAL_SECTORS_32);
  data.total_sectors = total_sectors;
  if (geometry.bytes_per_sector == 0) return layout;
  uint32_t root_bytes = static_cast<uint32_t>(layout.root_entries) * DIR_ENTRY_BYTES;
  // Rounds up to whole sectors: 100 entries take 3,200 bytes, and (3,200 + 511) / 512 gives 7.
  uint32_t root_sectors = (root_bytes + geometry.bytes_per_sector - 1) / geometry.bytes_per_sector;
  data.first_sector = layout.root_first_sector_full + root_sectors;
  if (data.sectors_per_cluster == 0) return layout;
  // Without this test the unsigned subtraction would wrap to a huge cluster count.
  if (total_sectors > data.first_sector) {
    data.cluster_count = (total_sectors - data.first_sector) / data.sectors_per_cluster;
  }
  return layout;
}

}  // namespace folioglyph
