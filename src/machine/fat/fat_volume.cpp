/*
 * Reads and writes a FAT12/FAT16 volume on a block device, keeping the used part of the first FAT
 * copy in fat_cache_. mount checks the boot sector against the device and loads that cache; chain
 * lookups are then answered from memory. Changes to single entries go through set_fat_entry, which
 * picks an order for entries split over two sectors, and write_fat_entry, which updates the cache
 * and every copy on the disk. Other sector writes refresh the cache where they overlap it.
 * Allocating and freeing clusters build on these, and ChainWalker follows links without being
 * caught in a loop.
 */
#include "machine/fat/fat_volume.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>

#include "machine/fat/bytes.h"
#include "machine/fat/fat_entries.h"

namespace machine::fat {
namespace {

std::string sectors_text(uint64_t count) {
  return std::to_string(count) + " sectors";
}

}  // namespace

// The returned volume keeps a pointer to device, so device must outlive it. Each failure returns a
// message and no volume.
Result<FatVolume> FatVolume::mount(BlockDevice& device) {
  const uint32_t device_sector_bytes = device.sector_size_bytes();
  // This comes before the buffer is sized: the 512-byte minimum also guarantees that
  // parse_boot_sector finds all the bytes it reads.
  if (device_sector_bytes < MIN_SECTOR_BYTES || device_sector_bytes > MAX_SECTOR_BYTES) {
    return fail("not a FAT12/FAT16 volume: the device's sectors are " +
                std::to_string(device_sector_bytes) + " bytes");
  }
  if (device.sector_count() == 0) return fail("not a FAT12/FAT16 volume: the image is empty");
  std::vector<uint8_t> boot_sector(device_sector_bytes);
  DeviceStatus status = device.read_sectors(0, 1, boot_sector.data());
  if (status != DeviceStatus::OK) {
    return fail(std::string("cannot read the boot sector: ") + describe(status));
  }
  Result<Geometry> parsed = parse_boot_sector(boot_sector.data());
  if (!parsed) return parsed.failure();
  const Geometry& geometry = parsed.value();
  // Sector numbers from the geometry go to the device unchanged, so both must count in the same
  // unit.
  if (geometry.bytes_per_sector != device_sector_bytes) {
    return fail("the boot sector gives " + std::to_string(geometry.bytes_per_sector) +
                " bytes per sector, the device has " + std::to_string(device_sector_bytes));
  }
  // A device larger than the volume is accepted; the surplus sectors stay out of reach of the
  // volume's own range checks.
  if (device.sector_count() < geometry.total_sectors) {
    return fail("the image is truncated: the volume has " + sectors_text(geometry.total_sectors) +
                ", the image holds " + sectors_text(device.sector_count()));
  }
  // Just the sectors holding entries 0 to max_cluster() are cached, rounded up: 2847 FAT12
  // clusters need 4274 bytes, which is 9 sectors of 512. The FAT size check in lay_out keeps this
  // within one copy.
  const uint32_t cached_sectors =
      (geometry.used_fat_bytes() + geometry.bytes_per_sector - 1) / geometry.bytes_per_sector;
  std::vector<uint8_t> fat_cache(static_cast<size_t>(cached_sectors) * geometry.bytes_per_sector);
  status = device.read_sectors(geometry.reserved_sectors, cached_sectors, fat_cache.data());
  if (status != DeviceStatus::OK)
    return fail(std::string("cannot read the FAT: ") + describe(status));
  return FatVolume(device, geometry, std::move(fat_cache));
}

FatVolume::FatVolume(BlockDevice& device, const Geometry& geometry, std::vector<uint8_t> fat_cache)
    : device_(&device),
      geometry_(geometry),
      fat_cache_(std::move(fat_cache)),
      end_mark_min_(chain_end_min(geometry.fat_type)),
      end_mark_(chain_end_mark(geometry.fat_type)),
      bad_mark_(bad_cluster_value(geometry.fat_type)) {}

DeviceStatus FatVolume::read_sectors(uint64_t first, uint32_t count, uint8_t* out) {
  // The limit is the volume's size, not the device's. Subtracting after the first comparison
  // avoids first + count, which could wrap for a huge first.
  if (first > geometry_.total_sectors || count > geometry_.total_sectors - first) {
    return DeviceStatus::OUT_OF_RANGE;
  }
  return device_->read_sectors(first, count, out);
}

DeviceStatus FatVolume::read_sector_bytes(uint64_t first, uint32_t count, uint32_t skip_bytes,
                                          uint32_t length, uint8_t* out) {
  if (first > geometry_.total_sectors || count > geometry_.total_sectors - first) {
    return DeviceStatus::OUT_OF_RANGE;
  }
  return device_->read_sector_bytes(first, count, skip_bytes, length, out);
}

DeviceStatus FatVolume::write_sectors(uint64_t first, uint32_t count, const uint8_t* in) {
  if (first > geometry_.total_sectors || count > geometry_.total_sectors - first) {
    return DeviceStatus::OUT_OF_RANGE;
  }
  // The disk goes first, so the cache never shows bytes the device refused. The statuses not
  // handled below mean nothing was written, and the cache stays as it is.
  DeviceStatus status = device_->write_sectors(first, count, in);
  if (status == DeviceStatus::OK) {
    refresh_cache(first, count, in);
  } else if (status == DeviceStatus::IO_ERROR) {
    // Part of the run may have landed: take the cached sectors from the disk again.
    refresh_cache(first, count, nullptr);
  }
  return status;
}

// Brings the cache in line with a run just written, for the part of the run that overlaps the
// cached sectors. A null in means the contents are unknown and are read back from the device. With
// cached sectors 1 to 9, a write of sectors 8 to 12 updates 8 and 9, starting 7 sectors into the
// cache. Writes to the other FAT copies do not change the cache.
void FatVolume::refresh_cache(uint64_t first, uint32_t count, const uint8_t* in) {
  const uint64_t bytes_per_sector = geometry_.bytes_per_sector;
  const uint64_t cache_first = geometry_.reserved_sectors;
  const uint64_t cache_end = cache_first + fat_cache_.size() / bytes_per_sector;
  const uint64_t overlap_first = std::max<uint64_t>(first, cache_first);
  const uint64_t overlap_end = std::min<uint64_t>(first + count, cache_end);
  if (overlap_first >= overlap_end) return;
  uint8_t* target = fat_cache_.data() + (overlap_first - cache_first) * bytes_per_sector;
  const uint32_t overlap_count = static_cast<uint32_t>(overlap_end - overlap_first);
  if (in != nullptr) {
    std::memcpy(target, in + (overlap_first - first) * bytes_per_sector,
                overlap_count * bytes_per_sector);
  } else {
    (void)device_->read_sectors(overlap_first, overlap_count, target);
  }
}

// Reads from the disk passed in, which need not be device_, into a separate buffer, so a failed
// read leaves the old cache whole. The geometry is not read again and must still fit.
DeviceStatus FatVolume::reload_fat_cache(BlockDevice& disk) {
  std::vector<uint8_t> fresh(fat_cache_.size());
  const DeviceStatus status = disk.read_sectors(
      geometry_.reserved_sectors, static_cast<uint32_t>(fresh.size() / geometry_.bytes_per_sector),
      fresh.data());
  if (status == DeviceStatus::OK) fat_cache_ = std::move(fresh);
  return status;
}

DeviceStatus FatVolume::read_cluster(uint32_t cluster, uint8_t* out) {
  // A number that is no data cluster has no sectors, so it is turned away before one is computed.
  if (!is_data_cluster(cluster)) return DeviceStatus::OUT_OF_RANGE;
  return read_sectors(cluster_first_sector(cluster), geometry_.sectors_per_cluster, out);
}

DeviceStatus FatVolume::write_cluster(uint32_t cluster, const uint8_t* in) {
  if (!is_data_cluster(cluster)) return DeviceStatus::OUT_OF_RANGE;
  return write_sectors(cluster_first_sector(cluster), geometry_.sectors_per_cluster, in);
}

// Does no range check: callers must keep cluster at or below max_cluster(), where the cached
// entries end. On FAT12, cluster 5 lies at offset 7 and is the upper 12 bits of the two bytes
// there.
uint32_t FatVolume::entry_from_cache(uint32_t cluster) const {
  const FatType type = geometry_.fat_type;
  return decode_fat_entry(type, fat_cache_.data() + fat_entry_offset(type, cluster), cluster);
}

// Gives the raw entry, which may be a link, free, or a mark. A number past the volume reads as an
// end mark, so that a walk stops there.
uint32_t FatVolume::next_cluster(uint32_t cluster) const {
  if (cluster > max_cluster()) return end_mark_;
  return entry_from_cache(cluster);
}

// Gives a value only for a link to a data cluster. The highest possible cluster number is FF5h on
// FAT12 and FFF5h on FAT16, so bad and end marks can never pass for links.
std::optional<uint32_t> FatVolume::following_cluster(uint32_t cluster) const {
  if (!is_data_cluster(cluster)) return std::nullopt;
  const uint32_t link = entry_from_cache(cluster);
  if (!is_data_cluster(link)) return std::nullopt;
  return link;
}

DeviceStatus FatVolume::set_fat_entry(uint32_t cluster, uint32_t value, ChainReach reach) {
  if (cluster > max_cluster()) return DeviceStatus::OUT_OF_RANGE;
  // With 512-byte sectors, the entry of FAT12 cluster 341 lies at offset 511, so its second byte
  // is in the next sector.
  const uint32_t offset = fat_entry_offset(geometry_.fat_type, cluster);
  bool second_sector_first = false;
  // A FAT12 entry that straddles two sectors is written one sector after the
  // other: a power cut between them leaves the new bits of one sector with
  // the old ones of the other.
  if (geometry_.fat_type == FatType::FAT12 &&
      offset / geometry_.bytes_per_sector != (offset + 1) / geometry_.bytes_per_sector) {
    // An odd cluster has its low 4 bits in the first byte, an even one its low 8; the rest of the
    // value is in the second sector.
    const uint32_t first_sector_bits = (cluster & 1) != 0 ? 0x00F : 0x0FF;
    const uint32_t second_sector_bits = ~first_sector_bits & 0xFFF;
    const uint32_t old_value = entry_from_cache(cluster);
    const uint32_t first_then_second =
        (value & first_sector_bits) | (old_value & second_sector_bits);
    if (reach == ChainReach::LINKED) {
      // An entry that a directory entry reaches through its chain: a mix that
      // links to another cluster would join this file to another one's
      // chain. Every cut must leave the old value, the new one, or a value
      // that ends the chain (an end or bad mark, at worst one past the volume).
      auto ends_or_either = [&](uint32_t mixed) {
        return mixed == old_value || mixed == value || mixed > max_cluster();
      };
      const uint32_t second_then_first =
          (old_value & first_sector_bits) | (value & second_sector_bits);
      if (!ends_or_either(first_then_second)) {
        // Ending a chain at cluster 341 by changing 157h to FFFh in order could leave 15Fh, a link
        // to another cluster. Second sector first, it leaves FF7h, which ends the chain.
        if (ends_or_either(second_then_first)) {
          second_sector_first = true;
        } else if (!is_end_of_chain(old_value) && !is_end_of_chain(value)) {
          // A link to another link or to free: first to the end mark (the
          // chain ends here for a moment), then on, each step safe.
          DeviceStatus status = set_fat_entry(cluster, end_mark_, reach);
          // The recursion goes one level deep: each of the two calls has the end mark as its new
          // or its old value, so neither comes back to this branch.
          if (status != DeviceStatus::OK) return status;
          return set_fat_entry(cluster, value, reach);
        }
      }
    } else {
      // In no chain yet, or no more: a mix that is a small link leaves at
      // worst lost clusters, but one outside the volume (an end mark freed:
      // FFFh to F00h) is a fault of its own. That one first goes through the
      // value that keeps the first sector's bits and clears the second's, so
      // that every cut leaves the old value, a small link or the new value.
      const bool mixed_is_sound =
          first_then_second <= max_cluster() || first_then_second >= bad_mark_;
      const uint32_t first_sector_only = old_value & first_sector_bits;
      // Freeing cluster 341 from FFFh would pass through FF0h, so on a volume of 2847 clusters it
      // goes to 00Fh first and then to 000h. The second condition ends the recursion, since the
      // nested call asks for exactly that value.
      if (!mixed_is_sound && value != first_sector_only) {
        DeviceStatus status = set_fat_entry(cluster, first_sector_only, reach);
        if (status != DeviceStatus::OK) return status;
      }
    }
  }
  return write_fat_entry(cluster, value,
                         second_sector_first ? SectorOrder::SECOND_FIRST : SectorOrder::IN_ORDER);
}

// Changes the entry in the cache, then writes the sectors holding it from there to each FAT copy.
// A failure on the first copy undoes the change and returns at once. A failure on a later copy is
// remembered while the remaining ones are still written, and the cache keeps the new value because
// the first copy has it.
DeviceStatus FatVolume::write_fat_entry(uint32_t cluster, uint32_t value, SectorOrder order) {
  const uint32_t offset = fat_entry_offset(geometry_.fat_type, cluster);
  const bool second_sector_first = order == SectorOrder::SECOND_FIRST;
  uint8_t* bytes = fat_cache_.data() + offset;
  const uint8_t old_bytes[2] = {bytes[0], bytes[1]};
  if (geometry_.fat_type == FatType::FAT16) {
    store_u16(bytes, 0, static_cast<uint16_t>(value));
  } else {
    // Two FAT12 neighbours share a byte, so the 4 bits of the pair that belong to the other entry
    // are kept: the low half of byte 4 is cluster 2's, the high half cluster 3's.
    uint16_t pair = load_u16(bytes, 0);
    if ((cluster & 1) != 0) {
      pair = static_cast<uint16_t>((pair & 0x000F) | ((value & 0x0FFF) << 4));
    } else {
      pair = static_cast<uint16_t>((pair & 0xF000) | (value & 0x0FFF));
    }
    store_u16(bytes, 0, pair);
  }
  // A FAT12 entry may straddle two sectors.
  const uint32_t bytes_per_sector = geometry_.bytes_per_sector;
  const uint32_t first_sector = offset / bytes_per_sector;
  // Offset 511 with 512-byte sectors gives a count of 2, offset 512 a count of 1. A FAT16 entry
  // starts at an even offset and never straddles.
  const uint32_t sector_count = (offset + 1) / bytes_per_sector - first_sector + 1;
  const uint8_t* run = fat_cache_.data() + static_cast<size_t>(first_sector) * bytes_per_sector;
  DeviceStatus result = DeviceStatus::OK;
  for (uint32_t copy = 0; copy < geometry_.fat_count; ++copy) {
    const uint64_t sector = geometry_.reserved_sectors +
                            static_cast<uint64_t>(copy) * geometry_.sectors_per_fat + first_sector;
    DeviceStatus status = DeviceStatus::OK;
    bool part_landed = false;
    if (second_sector_first) {
      // SECOND_FIRST must be passed only for an entry that straddles; otherwise this writes a
      // sector that does not hold it.
      status = device_->write_sectors(sector + 1, 1, run + bytes_per_sector);
      if (status == DeviceStatus::OK) {
        part_landed = true;
        status = device_->write_sectors(sector, 1, run);
      }
    } else {
      status = device_->write_sectors(sector, sector_count, run);
    }
    if (status == DeviceStatus::OK) continue;
    if (copy == 0) {
      bytes[0] = old_bytes[0];
      bytes[1] = old_bytes[1];
      // Restoring the two bytes is enough when nothing reached the disk. Otherwise the sectors may
      // hold a mixture, and the cache has to take what is there.
      if (status == DeviceStatus::IO_ERROR || part_landed) {
        refresh_cache(sector, sector_count, nullptr);
      }
      return status;
    }
    if (result == DeviceStatus::OK) result = status;
  }
  return result;
}

// Searches from the hint to the last cluster, then from cluster 2 up to the hint, so a wrong or
// outdated hint costs time but misses no free cluster.
std::optional<uint32_t> FatVolume::find_free_cluster() const {
  const uint32_t start = is_data_cluster(next_free_hint_) ? next_free_hint_ : FIRST_DATA_CLUSTER;
  for (uint32_t cluster = start; cluster <= max_cluster(); ++cluster) {
    if (entry_from_cache(cluster) == FREE_CLUSTER) return cluster;
  }
  for (uint32_t cluster = FIRST_DATA_CLUSTER; cluster < start; ++cluster) {
    if (entry_from_cache(cluster) == FREE_CLUSTER) return cluster;
  }
  return std::nullopt;
}

uint32_t FatVolume::free_cluster_count() const {
  uint32_t count = 0;
  for (uint32_t cluster = FIRST_DATA_CLUSTER; cluster <= max_cluster(); ++cluster) {
    if (entry_from_cache(cluster) == FREE_CLUSTER) ++count;
  }
  return count;
}

// Zeroes a free cluster, marks it as a chain's end, and only then links it from previous; 0 for
// previous starts a new chain. In this order, a stop between steps leaves at worst a marked
// cluster that no chain reaches, not a chain leading into a free one.
ClusterAllocation FatVolume::allocate_cluster(uint32_t previous, ChainReach previous_reach) {
  ClusterAllocation allocation;
  // Linking from a cluster that already has a successor would cut off the rest of its chain.
  if (previous != 0 &&
      (!is_data_cluster(previous) || !is_end_of_chain(entry_from_cache(previous)))) {
    allocation.outcome = AllocationOutcome::NOT_CHAIN_END;
    return allocation;
  }
  std::optional<uint32_t> cluster = find_free_cluster();
  if (!cluster) {
    allocation.outcome = AllocationOutcome::DISK_FULL;
    return allocation;
  }
  auto failed = [&allocation](DeviceStatus status) {
    allocation.outcome = AllocationOutcome::DEVICE_ERROR;
    allocation.device_status = status;
    return allocation;
  };
  if (zero_cluster_.size() != geometry_.cluster_size_bytes) {
    zero_cluster_.assign(geometry_.cluster_size_bytes, 0);
  }
  DeviceStatus status = write_cluster(*cluster, zero_cluster_.data());
  if (status != DeviceStatus::OK) return failed(status);
  status = set_fat_entry(*cluster, end_mark_);
  if (status != DeviceStatus::OK) return failed(status);
  if (previous != 0) {
    status = set_fat_entry(previous, *cluster, previous_reach);
    if (status != DeviceStatus::OK) {
      (void)set_fat_entry(*cluster, FREE_CLUSTER);
      return failed(status);
    }
  }
  // After the last cluster this lies one past the volume, and find_free_cluster then starts again
  // from cluster 2.
  next_free_hint_ = *cluster + 1;
  allocation.outcome = AllocationOutcome::ALLOCATED;
  allocation.cluster = *cluster;
  return allocation;
}

DeviceStatus FatVolume::free_chain(uint32_t start) {
  // The whole list is collected before the first entry is cleared, because freeing a cluster
  // erases the link to the next. A start that is no data cluster frees nothing and returns OK.
  for (uint32_t cluster : chain_clusters(start)) {
    DeviceStatus status = set_fat_entry(cluster, FREE_CLUSTER);
    if (status != DeviceStatus::OK) return status;
  }
  return DeviceStatus::OK;
}

std::vector<uint32_t> FatVolume::chain_clusters(uint32_t start) const {
  std::vector<uint32_t> clusters;
  for (ChainWalker walk(*this, start); !walk.at_end(); walk.advance()) {
    clusters.push_back(walk.cluster());
  }
  return clusters;
}

// A current_ of 0 stands for the end, which no data cluster can be. The walker keeps a pointer to
// the volume, so the volume must outlive it.
ChainWalker::ChainWalker(const FatVolume& volume, uint32_t start_cluster)
    : volume_(&volume), current_(volume.is_data_cluster(start_cluster) ? start_cluster : 0) {}

void ChainWalker::advance() {
  if (at_end()) return;
  // Most chains are a cluster or two: the visited set is made on the first step.
  if (visited_.empty()) visited_.assign(static_cast<size_t>(volume_->max_cluster()) + 1, false);
  visited_[current_] = true;
  std::optional<uint32_t> next = volume_->following_cluster(current_);
  // In a chain 5, 6, 5 the step from 6 finds 5 already visited and ends the walk, so no cluster is
  // given twice.
  if (!next || visited_[*next]) {
    current_ = 0;
  } else {
    current_ = *next;
  }
  ++index_;
}

}  // namespace machine::fat
