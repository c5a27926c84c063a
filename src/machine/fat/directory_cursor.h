#pragma once
// Walking the slots of a directory: the fixed root region, or a
// sub-directory's cluster chain (walked safely: a loop or a bad link ends it).
// Each slot tells where it lives, so an entry can be rewritten in its own sector.
//
//   DirectoryCursor cursor(volume, start_cluster);   // 0: the root directory
//   while (cursor.next()) {
//     const uint8_t* entry = cursor.entry();
//     if (is_end_entry(entry)) break;                // DOS's rule, not the cursor's
//     ...
//   }
//   if (cursor.status() != DeviceStatus::OK) ...

#include <cstdint>
#include <vector>

#include "machine/fat/directory_entry.h"
#include "machine/fat/fat_volume.h"

namespace machine::fat {

struct DirectoryLocation {
  uint64_t sector = 0;        // absolute, from the volume's boot sector
  uint32_t offset_bytes = 0;  // of the entry within that sector

  friend bool operator==(const DirectoryLocation&, const DirectoryLocation&) = default;
};

constexpr uint32_t ROOT_DIRECTORY_CLUSTER = 0;

class DirectoryCursor {
 public:
  // first_cluster 0 (or 1, as some ".." entries hold) is the root directory.
  DirectoryCursor(FatVolume& volume, uint32_t first_cluster);

  // Moves to the next slot (the first one on the first call). False at the end
  // of the directory's space or when a sector could not be read (status()).
  // It does not stop at an end entry: that is the caller's rule.
  bool next();
  const uint8_t* entry() const { return sector_.data() + offset_bytes_; }
  DirectoryLocation location() const { return {sector_number_, offset_bytes_}; }
  // Slot number from 0 in the directory.
  uint32_t slot_index() const { return slot_index_; }
  // The cluster holding the current slot (0 in the root directory).
  uint32_t cluster() const { return cluster_; }
  DeviceStatus status() const { return status_; }
  // Rewrites the current slot on the disk (and in the cursor's sector copy).
  DeviceStatus write_entry(const uint8_t* entry32);

 private:
  // next() for the first slot of a directory or of a sector, and at the end.
  bool next_from_sector_end();
  bool load_sector(uint64_t sector);
  // Hints the device to read the run of clusters from cluster in one go.
  void read_ahead_from(uint32_t cluster);
  uint32_t max_read_ahead_sectors() const;

  FatVolume* volume_;
  bool in_root_;
  std::vector<uint8_t> sector_;
  uint64_t sector_number_ = 0;
  uint32_t offset_bytes_ = 0;
  uint32_t slot_index_ = 0;
  bool started_ = false;
  bool finished_ = false;
  // Root: sectors left after the current one. Chain: the walk and the sector in its cluster.
  uint32_t root_sectors_left_ = 0;
  ChainWalker walker_;
  uint32_t cluster_ = 0;
  uint32_t sector_in_cluster_ = 0;
  DeviceStatus status_ = DeviceStatus::OK;
  // Slots after the current one in its sector that next() may step to at once.
  uint32_t slots_left_in_sector_ = 0;
};

inline bool DirectoryCursor::next() {
  // Most slots follow the last one in the same sector.
  if (slots_left_in_sector_ > 0) {
    --slots_left_in_sector_;
    ++slot_index_;
    offset_bytes_ += DIR_ENTRY_BYTES;
    return true;
  }
  return next_from_sector_end();
}

// One entry in its own sector: read or rewrite 32 bytes at `location`.
DeviceStatus read_directory_entry(FatVolume& volume, DirectoryLocation location, uint8_t* out32);
DeviceStatus write_directory_entry(FatVolume& volume, DirectoryLocation location,
                                   const uint8_t* in32);

}  // namespace machine::fat
