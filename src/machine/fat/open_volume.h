#pragma once
// Finding the volume in an image: a FAT12/FAT16 boot sector at sector 0 makes
// the image one whole volume; otherwise an MBR partition table names the
// partitions, and the first of type 01h, 04h, 06h or 0Eh is used, or the one
// asked for.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "machine/fat/block_device.h"
#include "machine/fat/image_file_device.h"
#include "machine/fat/result.h"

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

// Where the volume was found, for messages.
struct VolumeDevice {
  std::unique_ptr<BlockDevice> device;  // sector 0 is the volume's boot sector
  std::optional<int> partition_number;  // none: the whole image is the volume
};

// Where in the image the volume is: the whole image (or its first FAT
// partition) when neither is given.
struct VolumePlace {
  std::optional<int> partition_number;   // 1..4 in the MBR, 5.. logical
  std::optional<uint64_t> offset_bytes;  // the volume starts here (a multiple of 512)
};

// IMAGE@@OFFSET, as mtools takes it: the volume starts OFFSET bytes into the
// image (a multiple of 512). A path without "@@" comes back whole; the last
// "@@" counts. error is one line.
constexpr std::string_view IMAGE_OFFSET_MARK = "@@";
struct ImagePlace {
  std::string path;
  std::optional<uint64_t> offset_bytes;
  std::string error;
};
ImagePlace split_image_offset(std::string_view argument);

// Opens the image (read/write, or read-only when it cannot be written),
// locks it, and finds the volume as described above; the device's sector size
// is the volume's bytes per sector. With partition_number, the MBR entry of
// that number (1..4, or a logical partition from 5) is used whatever its
// type; with offset_bytes, the boot sector there starts the volume. Failures are one-line messages
// naming the image: missing, in use by another run, not a FAT12/FAT16 volume,
// no such partition.
Result<VolumeDevice> open_volume(const std::string& path, const VolumePlace& place,
                                 ImageAccess access = ImageAccess::READ_WRITE_IF_POSSIBLE);
Result<VolumeDevice> open_volume(const std::string& path, std::optional<int> partition_number,
                                 ImageAccess access = ImageAccess::READ_WRITE_IF_POSSIBLE);

}  // namespace machine::fat
