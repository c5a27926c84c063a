#pragma once
// The logical partitions inside an extended partition: a chain of extended
// boot records, each holding one logical partition and the link to the next.
// They are numbered from 5 in the order of the chain, as Linux numbers them.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "machine/fat/block_device.h"
#include "machine/fat/image_file_device.h"
#include "machine/fat/mbr.h"

namespace machine::fat {

constexpr int FIRST_LOGICAL_PARTITION_NUMBER = 5;

// True for the extended partition types (05h, 0Fh, 85h).
bool is_extended_partition_type(uint8_t type);

// Reads count bytes of the image at offset into out (the records are read
// through it, so the walk works on any image: a file, the web page's).
using ImageBytesReader = std::function<DeviceStatus(uint64_t offset, size_t count, uint8_t* out)>;

// The logical partitions of the extended partition `extended` (an entry of
// the MBR), with first_sector counted from the start of the image. The walk
// stops at the end of the chain, at a record it cannot read or that is not
// one, at a link that leaves the extended partition, and at a loop.
std::vector<MbrPartition> logical_partitions(const ImageBytesReader& read_image,
                                             const MbrPartition& extended,
                                             int first_number = FIRST_LOGICAL_PARTITION_NUMBER);

// The MBR's entries in use and the logical partitions of its extended ones,
// in the order of their numbers.
std::vector<MbrPartition> all_partitions(const ImageBytesReader& read_image,
                                         const std::array<MbrPartition, MBR_ENTRY_COUNT>& table);

// The reader of an image file.
inline ImageBytesReader image_file_reader(ImageFile& file) {
  return [&file](uint64_t offset, size_t count, uint8_t* out) {
    return file.read_bytes(offset, count, out);
  };
}

}  // namespace machine::fat
