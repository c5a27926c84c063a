/*
 * Turns the raw bytes of a boot sector into a Geometry, or into a one-line refusal that names the
 * first thing found wrong. parse_boot_sector runs the stages in order: the OEM name, a plain copy
 * of the stored fields, the checks on single fields, then the layout that follows from them
 * together. The order matters, because lay_out divides by sector and cluster sizes without testing
 * them and counts on stored_field_refusal having turned zeros away. No state is kept between calls
 * and no device is touched.
 */
#include "machine/fat/boot_sector.h"

#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "machine/fat/bytes.h"
#include "machine/fat/directory_entry.h"

namespace machine::fat {
namespace {

// value & (value - 1) clears the lowest set bit, so 512 leaves 0 while 768 leaves 512. Zero would
// pass that test as well and has to be excluded by itself.
bool is_power_of_two(uint32_t value) {
  return value != 0 && (value & (value - 1)) == 0;
}

constexpr std::string_view FAT32_REFUSAL = "a FAT32 volume: only FAT12 and FAT16 are supported";

std::string refused(const std::string& why) {
  return "not a FAT12/FAT16 volume: " + why;
}

std::string hex_byte(uint8_t value) {
  static const char DIGITS[] = "0123456789ABCDEF";
  return std::string{DIGITS[value >> 4], DIGITS[value & 0x0F], 'h'};
}

// File systems whose boot sector names itself in the OEM field: said as
// such, rather than by the first FAT field they happen to break.
const char* named_file_system(const uint8_t* boot_sector) {
  static constexpr struct {
    const char* oem;
    const char* name;
  } NAMED[] = {{"EXFAT   ", "an exFAT volume"}, {"NTFS    ", "an NTFS volume"}};
  // The field is blank-padded and has no terminator, so the table's names carry the same blanks
  // and exactly 8 bytes are compared.
  for (const auto& named : NAMED) {
    if (std::memcmp(boot_sector + BPB_OEM_NAME, named.oem, 8) == 0) return named.name;
  }
  return nullptr;
}

}  // namespace

const char* fat_type_name(FatType type) {
  return type == FatType::FAT12 ? "FAT12" : "FAT16";
}

namespace {

// The parameter block's fields as they are stored.
Geometry read_parameter_block(const uint8_t* boot_sector) {
  // The fields lay_out derives keep their defaults here.
  Geometry geometry;
  geometry.bytes_per_sector = load_u16(boot_sector, BPB_BYTES_PER_SECTOR);
  geometry.sectors_per_cluster = boot_sector[BPB_SECTORS_PER_CLUSTER];
  geometry.reserved_sectors = load_u16(boot_sector, BPB_RESERVED_SECTORS);
  geometry.fat_count = boot_sector[BPB_FAT_COUNT];
  geometry.root_entry_count = load_u16(boot_sector, BPB_ROOT_ENTRY_COUNT);
  geometry.media_descriptor = boot_sector[BPB_MEDIA];
  geometry.sectors_per_fat = load_u16(boot_sector, BPB_SECTORS_PER_FAT);
  geometry.hidden_sectors = load_u32(boot_sector, BPB_HIDDEN_SECTORS);
  // A 16-bit total of 0 means the count stands in the 32-bit field, as it must from 65536 sectors
  // up. If both are 0, stored_field_refusal refuses the volume.
  uint32_t total_16 = load_u16(boot_sector, BPB_TOTAL_SECTORS_16);
  geometry.total_sectors = total_16 != 0 ? total_16 : load_u32(boot_sector, BPB_TOTAL_SECTORS_32);
  return geometry;
}

// Why a stored field, taken alone, describes no FAT12/FAT16 volume.
std::optional<std::string> stored_field_refusal(const Geometry& geometry) {
  const uint32_t bytes_per_sector = geometry.bytes_per_sector;
  if (!is_power_of_two(bytes_per_sector) || bytes_per_sector < MIN_SECTOR_BYTES ||
      bytes_per_sector > MAX_SECTOR_BYTES) {
    return refused("bytes per sector is " + std::to_string(bytes_per_sector) +
                   " (a power of two from 512 to 4096 is needed)");
  }
  // The value was read from one byte, so the power-of-two test alone also caps it at 128.
  if (!is_power_of_two(geometry.sectors_per_cluster)) {
    return refused("sectors per cluster is " + std::to_string(geometry.sectors_per_cluster) +
                   " (a power of two up to 128 is needed)");
  }
  if (geometry.reserved_sectors == 0) return refused("no reserved sector");
  if (geometry.fat_count == 0) return refused("no FAT");
  // FAT32 keeps its FAT size elsewhere and has no root directory region.
  if (geometry.sectors_per_fat == 0 && geometry.root_entry_count == 0) {
    return std::string(FAT32_REFUSAL);
  }
  if (geometry.sectors_per_fat == 0) return refused("no FAT size");
  if (geometry.total_sectors == 0) return refused("the volume has no sectors");
  if (geometry.media_descriptor < 0xF8 && geometry.media_descriptor != 0xF0) {
    return refused("media descriptor " + hex_byte(geometry.media_descriptor) + " is not a disk's");
  }
  return std::nullopt;
}

// Fills in where the root directory and the data area begin, the clusters
// and the FAT type; or says why the fields together lay out no volume.
std::optional<std::string> lay_out(Geometry& geometry) {
  const uint32_t bytes_per_sector = geometry.bytes_per_sector;
  const uint32_t entries_per_sector = bytes_per_sector / DIR_ENTRY_BYTES;
  // Rounded up to whole sectors: with 16 entries to a 512-byte sector, 500 entries take 32
  // sectors, as 512 do.
  geometry.root_sector_count =
      (geometry.root_entry_count + entries_per_sector - 1) / entries_per_sector;
  // Reached with a nonzero FAT size only; both being zero was refused earlier.
  if (geometry.root_entry_count == 0) {
    return "a FAT32 volume (no root directory region): only FAT12 and FAT16 are supported";
  }
  uint64_t first_root = geometry.reserved_sectors +
                        static_cast<uint64_t>(geometry.fat_count) * geometry.sectors_per_fat;
  uint64_t first_data = first_root + geometry.root_sector_count;
  if (first_data >= geometry.total_sectors) {
    return refused("the FATs and the root directory leave no room for data");
  }
  // The casts lose nothing: both values lie below total_sectors, a 32-bit count.
  geometry.first_root_sector = static_cast<uint32_t>(first_root);
  geometry.first_data_sector = static_cast<uint32_t>(first_data);
  // Sectors left over after the last whole cluster are not counted. With 2880 sectors, 1 reserved,
  // 2 FATs of 9 and 224 root entries, the root begins at 19, data at 33, and one-sector clusters
  // number 2847.
  geometry.cluster_count =
      (geometry.total_sectors - geometry.first_data_sector) / geometry.sectors_per_cluster;
  geometry.cluster_size_bytes = geometry.sectors_per_cluster * bytes_per_sector;
  if (geometry.cluster_count == 0) return refused("the data area holds no whole cluster");
  if (geometry.cluster_count >= FAT32_MIN_CLUSTERS) {
    return "a FAT32 volume (" + std::to_string(geometry.cluster_count) +
           " clusters): only FAT12 and FAT16 are supported";
  }
  // The cluster count alone decides the type: 4084 is FAT12, 4085 is FAT16. It must be set before
  // used_fat_bytes(), which depends on the entry width.
  geometry.fat_type = geometry.cluster_count < FAT16_MIN_CLUSTERS ? FatType::FAT12 : FatType::FAT16;
  if (geometry.used_fat_bytes() >
      static_cast<uint64_t>(geometry.sectors_per_fat) * bytes_per_sector) {
    return refused("the FAT is too small for the volume's " +
                   std::to_string(geometry.cluster_count) + " clusters");
  }
  return std::nullopt;
}

}  // namespace

Result<Geometry> parse_boot_sector(const uint8_t* boot_sector) {
  if (const char* name = named_file_system(boot_sector)) {
    return fail(std::string(name) + ": only FAT12 and FAT16 are supported");
  }
  Geometry geometry = read_parameter_block(boot_sector);
  if (std::optional<std::string> refusal = stored_field_refusal(geometry)) return fail(*refusal);
  if (std::optional<std::string> refusal = lay_out(geometry)) return fail(*refusal);
  return geometry;
}

bool starts_with_jump(const uint8_t* sector) {
  // EBh is a short jump with its displacement in byte 1 and a NOP in byte 2; E9h takes a two-byte
  // displacement, so no later byte can be checked.
  return (sector[0] == 0xEB && sector[2] == 0x90) || sector[0] == 0xE9;
}

}  // namespace machine::fat
