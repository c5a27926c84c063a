/*
 * Reads a partition table out of the 512 bytes of sector 0. Entries are numbered by their slot, so
 * an unused slot still takes up its number. The caller must supply all 512 bytes, since no length
 * is passed.
 */
#include "machine/fat/mbr.h"

#include "machine/fat/bytes.h"

namespace machine::fat {

bool is_fat_partition_type(uint8_t type) {
  return type == 0x01 || type == 0x04 || type == 0x06 || type == 0x0E;
}

std::optional<std::array<MbrPartition, MBR_ENTRY_COUNT>> parse_mbr(const uint8_t* sector512) {
  if (sector512[BOOT_SIGNATURE_OFFSET] != 0x55 || sector512[BOOT_SIGNATURE_OFFSET + 1] != 0xAA) {
    return std::nullopt;
  }
  std::array<MbrPartition, MBR_ENTRY_COUNT> partitions{};
  bool any_used = false;
  for (uint32_t index = 0; index < MBR_ENTRY_COUNT; ++index) {
    const uint8_t* entry = sector512 + MBR_TABLE_OFFSET + index * MBR_ENTRY_BYTES;
    MbrPartition& partition = partitions[index];
    partition.number = static_cast<int>(index) + 1;
    partition.status = entry[MBR_ENTRY_STATUS];
    partition.type = entry[MBR_ENTRY_TYPE];
    partition.first_sector = load_u32(entry, MBR_ENTRY_FIRST_SECTOR);
    partition.sector_count = load_u32(entry, MBR_ENTRY_SECTOR_COUNT);
    // One odd status byte rejects the whole table, even in an unused slot, because other kinds of
    // sector can end in 55AA too.
    if (partition.status != 0x00 && partition.status != 0x80) return std::nullopt;
    if (partition.type != 0) any_used = true;
  }
  if (!any_used) return std::nullopt;
  return partitions;
}

}  // namespace machine::fat
