/*
 * Lists the partitions of an image by following each extended partition's chain of records.
 * all_partitions takes the table entries in use first, then calls logical_partitions for each
 * extended entry, passing on the next number. A failed read or a record that does not parse just
 * ends that chain, and what was found before it is kept without an error.
 */
#include "machine/fat/extended_partitions.h"

#include <set>

#include "machine/fat/bytes.h"

namespace machine::fat {
namespace {

// Linux reads no more records than this from one chain.
constexpr size_t MAX_LOGICAL_PARTITIONS = 251;

}  // namespace

bool is_extended_partition_type(uint8_t type) {
  return type == 0x05 || type == 0x0F || type == 0x85;
}

std::vector<MbrPartition> logical_partitions(const ImageBytesReader& read_image,
                                             const MbrPartition& extended, int first_number) {
  std::vector<MbrPartition> found;
  const uint64_t extended_start = extended.first_sector;
  const uint64_t extended_end = extended_start + extended.sector_count;
  std::set<uint64_t> visited;
  std::vector<uint8_t> record(MBR_SECTOR_BYTES);
  uint64_t record_sector = extended_start;
  int number = first_number;
  // visited refuses a record seen before, so a chain that links back ends instead of repeating its
  // partitions.
  while (found.size() < MAX_LOGICAL_PARTITIONS && record_sector >= extended_start &&
         record_sector < extended_end && visited.insert(record_sector).second) {
    if (read_image(record_sector * MBR_SECTOR_BYTES, record.size(), record.data()) !=
        DeviceStatus::OK) {
      break;
    }
    auto table = parse_mbr(record.data());
    if (!table) break;
    std::optional<uint64_t> next;
    for (const MbrPartition& entry : *table) {
      if (entry.type == 0 || entry.sector_count == 0) continue;
      // With the extended partition at sector 1000, a link of 500 puts the next record at 1500.
      // Only a record's first link is followed.
      if (is_extended_partition_type(entry.type)) {
        // Links count from the start of the extended partition.
        if (!next) next = extended_start + entry.first_sector;
        continue;
      }
      MbrPartition logical = entry;
      // In a record at sector 1500, an entry starting at 63 becomes sector 1563 of the image.
      logical.number = number++;
      // A logical partition counts from its own record.
      const uint64_t first = record_sector + entry.first_sector;
      if (first > UINT32_MAX) continue;
      logical.first_sector = static_cast<uint32_t>(first);
      found.push_back(logical);
    }
    if (!next) break;
    record_sector = *next;
  }
  return found;
}

std::vector<MbrPartition> all_partitions(const ImageBytesReader& read_image,
                                         const std::array<MbrPartition, MBR_ENTRY_COUNT>& table) {
  std::vector<MbrPartition> partitions;
  for (const MbrPartition& entry : table) {
    if (entry.type != 0) partitions.push_back(entry);
  }
  int next_logical = FIRST_LOGICAL_PARTITION_NUMBER;
  for (const MbrPartition& entry : table) {
    if (!is_extended_partition_type(entry.type)) continue;
    for (const MbrPartition& logical : logical_partitions(read_image, entry, next_logical)) {
      partitions.push_back(logical);
      // Numbers run on across extended partitions: if the first one ends at 7, the next starts at
      // 8.
      next_logical = logical.number + 1;
    }
  }
  return partitions;
}

}  // namespace machine::fat
