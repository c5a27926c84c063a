#pragma once
// Finding the volume in an image: a FAT12/FAT16 boot sector at sector 0 makes
// the image one whole volume; otherwise an MBR partition table names the
// partitions, and the first of type 01h, 04h, 06h or 0Eh is used, or the one
// asked for.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "machine/fat/block_device.h"
#include "machine/fat/image_file_device.h"
#include "machine/fat/mbr.h"
#include "machine/fat/result.h"

namespace machine::fat {

// Where the volume was found, for messages.
struct VolumeDevice {
  std::unique_ptr<BlockDevice> device;  // sector 0 is the volume's boot sector
  std::optional<int> partition_number;  // none: the whole image is the volume
  std::string notice;  // one line for standard error, said before the run (ImageFile::notice)
};

// Where in the image the volume is: the whole image (or its first FAT
// partition) when neither is given.
struct VolumePlace {
  std::optional<int> partition_number;   // 1..4 in the MBR, 5.. logical
  std::optional<uint64_t> offset_bytes;  // the volume starts here (a multiple of 512)
};

// IMAGE@@OFFSET, as mtools takes it: the volume starts OFFSET bytes into the
// image (a multiple of 512), a byte count that may end in K, M or G (either
// case; powers of 1,024). A path without "@@" comes back whole; the last "@@"
// counts. error is one line.
constexpr std::string_view IMAGE_OFFSET_MARK = "@@";
struct ImagePlace {
  std::string path;
  std::optional<uint64_t> offset_bytes;
  std::string error;
};
ImagePlace split_image_offset(std::string_view argument);
// The one-line refusal of an IMAGE@@OFFSET given with a partition number.
constexpr std::string_view VOLUME_NAMED_TWICE =
    "--partition and IMAGE@@OFFSET name the volume twice: give one of them";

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
