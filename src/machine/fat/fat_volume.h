#pragma once
// A FAT12/FAT16 volume over a block device: its geometry, absolute sector
// I/O, the FAT with every copy written through, and safe chain walking.
//
//   auto volume = FatVolume::mount(device);       // device outlives volume
//   if (!volume) report(volume.error());
//   for (ChainWalker walk(*volume, start); !walk.at_end(); walk.advance()) ...
//
// The first FAT copy is cached in memory. Every write through this object that
// touches a cached sector (a FAT entry, or an absolute write_sectors over the
// FAT) updates the cache, so later reads always see what is on the disk. No
// other sector is cached. Writes to the device behind the volume's back are
// not seen by the cache: all writes must go through the volume.

#include <cstdint>
#include <optional>
#include <vector>

#include "machine/fat/block_device.h"
#include "machine/fat/boot_sector.h"
#include "machine/fat/result.h"

namespace machine::fat {

constexpr uint32_t FREE_CLUSTER = 0;

// Whether a directory entry reaches a FAT entry through its chain while it
// is rewritten: LINKED for a live file or directory being extended, UNLINKED
// for a chain in no entry (being built, or let go of before it is freed).
enum class ChainReach : uint8_t { UNLINKED, LINKED };

enum class AllocationOutcome : uint8_t {
  ALLOCATED,
  DISK_FULL,      // no free cluster
  NOT_CHAIN_END,  // `previous` is not the last cluster of a chain (its entry is no end mark)
  DEVICE_ERROR,   // a write failed; device_status says how
};

struct ClusterAllocation {
  AllocationOutcome outcome = AllocationOutcome::DISK_FULL;
  uint32_t cluster = 0;  // the new cluster when ALLOCATED
  DeviceStatus device_status = DeviceStatus::OK;

  bool ok() const { return outcome == AllocationOutcome::ALLOCATED; }
};

class FatVolume {
 public:
  // Reads and checks the boot sector and loads the first FAT. Refuses, with a
  // one-line message, everything parse_boot_sector refuses, a device whose
  // sector size differs from the boot sector's, an image shorter than the
  // volume ("truncated"), and an unreadable boot sector or FAT.
  static Result<FatVolume> mount(BlockDevice& device);

  // One object per mounted volume: a copy would hold a second FAT cache.
  FatVolume(const FatVolume&) = delete;
  FatVolume& operator=(const FatVolume&) = delete;
  FatVolume(FatVolume&&) = default;
  FatVolume& operator=(FatVolume&&) = default;

  const Geometry& geometry() const { return geometry_; }
  FatType fat_type() const { return geometry_.fat_type; }
  uint32_t bytes_per_sector() const { return geometry_.bytes_per_sector; }
  uint32_t sectors_per_cluster() const { return geometry_.sectors_per_cluster; }
  uint32_t cluster_size_bytes() const { return geometry_.cluster_size_bytes; }
  uint32_t cluster_count() const { return geometry_.cluster_count; }
  uint32_t max_cluster() const { return geometry_.max_cluster(); }
  uint32_t total_sectors() const { return geometry_.total_sectors; }
  bool is_read_only() const { return device_->is_read_only(); }
  BlockDevice& device() { return *device_; }

  // Absolute sector I/O, sector 0 being the boot sector. A run that does not
  // lie inside the volume transfers nothing and returns OUT_OF_RANGE.
  DeviceStatus read_sectors(uint64_t first, uint32_t count, uint8_t* out);
  DeviceStatus write_sectors(uint64_t first, uint32_t count, const uint8_t* in);
  // Bytes from within a run of sectors, as BlockDevice::read_sector_bytes.
  DeviceStatus read_sector_bytes(uint64_t first, uint32_t count, uint32_t skip_bytes,
                                 uint32_t length, uint8_t* out);
  // The run is about to be read sector by sector (BlockDevice::read_ahead).
  void read_ahead(uint64_t first, uint32_t count) {
    if (first <= geometry_.total_sectors && count <= geometry_.total_sectors - first) {
      device_->read_ahead(first, count);
    }
  }

  // Clusters.
  bool is_data_cluster(uint32_t cluster) const {
    return cluster >= FIRST_DATA_CLUSTER && cluster <= max_cluster();
  }
  // The first sector of a data cluster (cluster must be a data cluster).
  uint64_t cluster_first_sector(uint32_t cluster) const {
    return geometry_.first_data_sector +
           static_cast<uint64_t>(cluster - FIRST_DATA_CLUSTER) * geometry_.sectors_per_cluster;
  }
  // Whole clusters; out is cluster_size_bytes() long. Not a data cluster: OUT_OF_RANGE.
  DeviceStatus read_cluster(uint32_t cluster, uint8_t* out);
  DeviceStatus write_cluster(uint32_t cluster, const uint8_t* in);

  // The FAT. Values are as stored (12 or 16 bits): 0 free, 2..max a link, the
  // bad mark, or an end mark. A cluster outside 0..max_cluster() reads as an
  // end mark.
  uint32_t next_cluster(uint32_t cluster) const;
  bool is_end_of_chain(uint32_t value) const { return value >= end_mark_min_; }
  uint32_t end_of_chain_mark() const { return end_mark_; }
  uint32_t bad_cluster_mark() const { return bad_mark_; }
  // One safe step of a chain: the cluster after `cluster` when the link is a
  // data cluster; none at an end mark, a free or bad link, or a link outside
  // the volume (loops are the walker's business).
  std::optional<uint32_t> following_cluster(uint32_t cluster) const;
  // Writes entry `cluster` (0..max_cluster()) in every FAT copy. The cache
  // follows the first copy: if that write fails, nothing changes in the cache.
  // `reach` says whether a directory entry reaches the entry through its
  // chain now; it chooses the order of a straddling FAT12 entry's sectors.
  DeviceStatus set_fat_entry(uint32_t cluster, uint32_t value,
                             ChainReach reach = ChainReach::UNLINKED);

  // Takes the cached FAT sectors again from disk, the device this volume is
  // mounted over or one beneath it: for when writes the volume was told had
  // landed later failed to reach the disk. A failed read keeps the cache.
  DeviceStatus reload_fat_cache(BlockDevice& disk);

  // The lowest-numbered free cluster at or after the last allocation
  // (wrapping round), or none when the volume is full.
  std::optional<uint32_t> find_free_cluster() const;
  uint32_t free_cluster_count() const;
  // Takes a free cluster, zero-fills it, marks it as a chain's end and, when
  // `previous` is not 0, links previous to it; previous 0 starts a new chain.
  // In that order, so that a failure halfway leaves no chain pointing at
  // unwritten data. `previous` must be a data cluster holding an end mark
  // (NOT_CHAIN_END otherwise: a chain is only ever extended at its real end).
  // `previous_reach`: whether a directory entry already reaches `previous`
  // (a file or directory being extended), so that a cut never links it on to
  // another file's cluster.
  ClusterAllocation allocate_cluster(uint32_t previous,
                                     ChainReach previous_reach = ChainReach::UNLINKED);
  // Frees every cluster of the chain from `start` (walked safely). Start 0 or
  // 1 frees nothing.
  DeviceStatus free_chain(uint32_t start);

  // The clusters of the chain from `start`, walked safely (see ChainWalker).
  std::vector<uint32_t> chain_clusters(uint32_t start) const;

 private:
  FatVolume(BlockDevice& device, const Geometry& geometry, std::vector<uint8_t> fat_cache);
  uint32_t entry_from_cache(uint32_t cluster) const;
  void refresh_cache(uint64_t first, uint32_t count, const uint8_t* in);
  // The sectors of a straddling FAT12 entry, first to last or the other way.
  enum class SectorOrder : uint8_t { IN_ORDER, SECOND_FIRST };
  // Puts the value into the cached entry and writes its sector (or two) in
  // every FAT copy, in that order; a failed first copy leaves the cache as
  // the disk holds it.
  DeviceStatus write_fat_entry(uint32_t cluster, uint32_t value, SectorOrder order);

  BlockDevice* device_;
  Geometry geometry_;
  std::vector<uint8_t> fat_cache_;  // the used sectors of the first FAT copy
  uint32_t end_mark_min_;
  uint32_t end_mark_;
  uint32_t bad_mark_;
  mutable uint32_t next_free_hint_ = FIRST_DATA_CLUSTER;
  // A cluster of zeros for every new cluster, made at the first allocation.
  std::vector<uint8_t> zero_cluster_;
};

// Walks a chain and ends where a chain must end: at an end mark, at a start
// cluster of 0 or 1, at a free or bad link, at a link outside the volume, and
// before any cluster it has already visited (a loop).
//
//   for (ChainWalker walk(volume, start); !walk.at_end(); walk.advance())
//     volume.read_cluster(walk.cluster(), buffer);
class ChainWalker {
 public:
  ChainWalker(const FatVolume& volume, uint32_t start_cluster);

  bool at_end() const { return current_ == 0; }
  // The current cluster (a data cluster) while !at_end().
  uint32_t cluster() const { return current_; }
  // The number of clusters visited before the current one.
  uint32_t index() const { return index_; }
  void advance();

 private:
  const FatVolume* volume_;
  uint32_t current_;
  uint32_t index_ = 0;
  std::vector<bool> visited_;
};

}  // namespace machine::fat
