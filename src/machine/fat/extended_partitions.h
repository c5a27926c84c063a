#pragma once
// The logical partitions inside an extended partition: a chain of extended
// boot records, each holding one logical partition and the link to the next.
// They are numbered from 5 in the order of the chain, as Linux numbers them.

#include <cstdint>
#include <vector>

#include "machine/fat/image_file_device.h"
#include "machine/fat/open_volume.h"

namespace machine::fat {

constexpr int FIRST_LOGICAL_PARTITION_NUMBER = 5;

// True for the extended partition types (05h, 0Fh, 85h).
bool is_extended_partition_type(uint8_t type);

// The logical partitions of the extended partition `extended` (an entry of
// the MBR), with first_sector counted from the start of the image. The walk
// stops at the end of the chain, at a record it cannot read or that is not
// one, at a link that leaves the extended partition, and at a loop.
std::vector<MbrPartition> logical_partitions(ImageFile& file, const MbrPartition& extended,
                                             int first_number = FIRST_LOGICAL_PARTITION_NUMBER);

}  // namespace machine::fat
