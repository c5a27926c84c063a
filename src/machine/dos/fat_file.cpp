/*
 * Moves bytes between a caller's buffer and a file's cluster chain, and holds the new size and
 * start cluster in memory until close() writes the directory entry. read() and write() run the
 * same loop: position_ gives a cluster index and an offset, the cursor is put on that cluster,
 * gather_run() widens the span over adjacent clusters, and read_run() or write_run() transfers it.
 * write() first records the old state, then each cluster it adds; forget_last_write() needs both,
 * so it reaches back one write and no further.
 */
#include "machine/dos/fat_file.h"

#include <algorithm>
#include <cstring>

#include "machine/fat/bytes.h"
#include "machine/fat/directory_entry.h"

namespace machine::dos {
namespace {

using fat::DeviceStatus;
using platform::DosError;
using platform::DosResult;

// Keeps position_ plus the count from wrapping past 32 bits: at position 0xFFFFFFF0 a write of 32
// bytes is cut to 15.
constexpr uint32_t MAX_POSITION = 0xFFFFFFFF;

}  // namespace

// cursor_ is built from start_cluster_, so start_cluster_ must stay declared above it in the
// class: members are initialised in order of declaration.
FatFile::FatFile(fat::FatVolume& volume, SectorGate& gate, fat::DirectoryLocation location,
                 const uint8_t* entry32, FileAccess access)
    : volume_(volume),
      gate_(gate),
      location_(location),
      start_cluster_(fat::entry_start_cluster(entry32)),
      size_bytes_(fat::entry_file_size(entry32)),
      access_(access),
      cursor_(volume, start_cluster_),
      sector_buffer_(volume.bytes_per_sector()) {
  std::memcpy(name_.data(), entry32 + fat::DIR_NAME, name_.size());
}

// Callers save cursor_.cluster() first, since the cursor moves here. With 2048-byte clusters,
// offset 512 and 5000 bytes wanted, three adjacent clusters bring held to 1536, 3584, then 5632,
// and the result is 5000.
uint32_t FatFile::gather_run(uint32_t offset, uint32_t wanted) {
  const uint32_t cluster_bytes = volume_.cluster_size_bytes();
  uint32_t held = cluster_bytes - offset;
  while (held < wanted) {
    const uint32_t cluster = cursor_.cluster();
    if (!cursor_.step() || cursor_.cluster() != cluster + 1) break;
    held += cluster_bytes;
  }
  return std::min(held, wanted);
}

DeviceStatus FatFile::read_run(uint32_t first_cluster, uint32_t offset, uint32_t length,
                               uint8_t* out) {
  // The sectors that hold the bytes, in one transfer straight into out.
  const uint32_t sector_bytes = volume_.bytes_per_sector();
  const uint64_t sector = volume_.cluster_first_sector(first_cluster) + offset / sector_bytes;
  const uint32_t head_skip = offset % sector_bytes;
  // Rounded up to cover both ragged ends: with 512-byte sectors, 1000 bytes from head_skip 100
  // touch (100 + 1000 + 511) / 512 = 3 sectors.
  const uint32_t sectors = (head_skip + length + sector_bytes - 1) / sector_bytes;
  return volume_.read_sector_bytes(sector, sectors, head_skip, length, out);
}

// Goes out in up to three parts: a partial first sector, the whole sectors in one transfer, a
// partial last one. With 512-byte sectors, offset 500 and length 1100 give 12 bytes, two sectors,
// then 64 bytes. An error ends it at once, and parts already written stay written.
DeviceStatus FatFile::write_run(uint32_t first_cluster, uint32_t offset, uint32_t length,
                                const uint8_t* in) {
  const uint32_t sector_bytes = volume_.bytes_per_sector();
  uint64_t sector = volume_.cluster_first_sector(first_cluster) + offset / sector_bytes;
  const uint32_t head_skip = offset % sector_bytes;
  // A part of a sector is written over the sector's old bytes.
  const auto patch_sector = [&](uint32_t at, uint32_t count) {
    DeviceStatus status = volume_.read_sectors(sector, 1, sector_buffer_.data());
    if (status != DeviceStatus::OK) return status;
    std::memcpy(sector_buffer_.data() + at, in, count);
    status = volume_.write_sectors(sector, 1, sector_buffer_.data());
    in += count;
    length -= count;
    ++sector;
    return status;
  };
  // A piece shorter than a sector goes here even when it starts on a sector boundary; length is
  // then 0 and the later steps do nothing.
  if (head_skip != 0 || length < sector_bytes) {
    const DeviceStatus status = patch_sector(head_skip, std::min(length, sector_bytes - head_skip));
    if (status != DeviceStatus::OK) return status;
  }
  const uint32_t whole_sectors = length / sector_bytes;
  if (whole_sectors > 0) {
    const DeviceStatus status = volume_.write_sectors(sector, whole_sectors, in);
    if (status != DeviceStatus::OK) return status;
    in += static_cast<size_t>(whole_sectors) * sector_bytes;
    length -= whole_sectors * sector_bytes;
    sector += whole_sectors;
  }
  if (length > 0) return patch_sector(0, length);
  return DeviceStatus::OK;
}

DosResult<uint32_t> FatFile::read(uint8_t* buffer, uint32_t count) {
  if (access_ == FileAccess::WRITE) return DosResult<uint32_t>::failure(DosError::ACCESS_DENIED);
  if (position_ >= size_bytes_) return DosResult<uint32_t>::success(0);
  const uint32_t wanted = std::min(count, size_bytes_ - position_);
  const uint32_t cluster_bytes = volume_.cluster_size_bytes();
  uint32_t done = 0;
  while (done < wanted) {
    const uint32_t offset = position_ % cluster_bytes;
    if (!cursor_.seek(position_ / cluster_bytes)) break;  // the chain is shorter than the size
    const uint32_t run_start = cursor_.cluster();
    const uint32_t length = gather_run(offset, wanted - done);
    const DeviceStatus status = read_run(run_start, offset, length, buffer + done);
    if (status != DeviceStatus::OK) {
      position_ -= done;  // a failed read moves nothing
      return DosResult<uint32_t>::failure(file_service_error(status));
    }
    done += length;
    position_ += length;
  }
  return DosResult<uint32_t>::success(done);
}

FatFile::Reach FatFile::append_cluster(uint32_t previous, DeviceStatus& failure) {
  if (gate_.disk_full()) return Reach::DISK_FULL;
  // The entry on disk reaches the chain unless it learns its start at close.
  const fat::ChainReach reach = previous != 0 && !start_cluster_changed_
                                    ? fat::ChainReach::LINKED
                                    : fat::ChainReach::UNLINKED;
  const fat::ClusterAllocation allocation = volume_.allocate_cluster(previous, reach);
  switch (allocation.outcome) {
    case fat::AllocationOutcome::ALLOCATED:
      last_allocated_ = allocation.cluster;
      // Only the first cluster's predecessor is kept: the later ones hang from that first one, so
      // ending the chain there drops them all.
      if (added_clusters_.empty()) added_after_ = previous;
      added_clusters_.push_back(allocation.cluster);
      return Reach::READY;
    case fat::AllocationOutcome::DISK_FULL:
      return Reach::DISK_FULL;
    // failure stays OK here, so write() reports a short count instead of an error.
    case fat::AllocationOutcome::NOT_CHAIN_END:
      return Reach::CHAIN_ENDS;
    case fat::AllocationOutcome::DEVICE_ERROR:
      break;
  }
  failure = allocation.device_status;
  return Reach::DEVICE_FAILED;
}

// Goes back by seek() and forward one step at a time, appending wherever the end mark is met. With
// clusters 0 to 2 in the chain and index 5 it adds three, so a write far past the end also fills
// the gap.
FatFile::Reach FatFile::reach_cluster_for_write(uint32_t index, DeviceStatus& failure) {
  if (start_cluster_ == 0) {
    // An empty file gets its first cluster; the entry learns it at close.
    const Reach reach = append_cluster(0, failure);
    if (reach != Reach::READY) return reach;
    start_cluster_ = last_allocated_;
    start_cluster_changed_ = true;
    cursor_.reset(start_cluster_);
  }
  if (!cursor_.on_cluster()) return Reach::CHAIN_ENDS;
  if (index < cursor_.index() && !cursor_.seek(index)) return Reach::CHAIN_ENDS;
  while (cursor_.index() < index) {
    if (cursor_.step()) continue;
    if (!cursor_.at_end_mark()) return Reach::CHAIN_ENDS;
    const Reach reach = append_cluster(cursor_.cluster(), failure);
    if (reach != Reach::READY) return reach;
    if (!cursor_.step()) return Reach::CHAIN_ENDS;
  }
  return Reach::READY;
}

DosResult<uint32_t> FatFile::write(const uint8_t* buffer, uint32_t count) {
  if (access_ == FileAccess::READ) return DosResult<uint32_t>::failure(DosError::ACCESS_DENIED);
  if (volume_.is_read_only()) return DosResult<uint32_t>::failure(DosError::WRITE_PROTECTED);
  // Taken before any cluster is added, as reach_cluster_for_write() may change the start cluster
  // and its flag.
  before_write_ = {start_cluster_, size_bytes_, position_, written_, start_cluster_changed_};
  added_clusters_.clear();
  count = std::min(count, MAX_POSITION - position_);
  const uint32_t cluster_bytes = volume_.cluster_size_bytes();
  uint32_t done = 0;
  DeviceStatus failure = DeviceStatus::OK;
  while (done < count) {
    const uint32_t offset = position_ % cluster_bytes;
    if (reach_cluster_for_write(position_ / cluster_bytes, failure) != Reach::READY) break;
    const uint32_t run_start = cursor_.cluster();
    const uint32_t length = gather_run(offset, count - done);
    failure = write_run(run_start, offset, length, buffer + done);
    if (failure != DeviceStatus::OK) break;
    written_ = true;
    done += length;
    position_ += length;
    // Writing inside the file must not shrink it: 100 bytes at position 200 of a 1000-byte file
    // leave the size at 1000.
    size_bytes_ = std::max(size_bytes_, position_);
  }
  // Applies even when no byte landed: a first cluster was taken, and close() must record it or it
  // would belong to no file.
  if (start_cluster_changed_) written_ = true;
  // Unlike read(), a failure leaves position_ and size_bytes_ advanced by the runs that did land;
  // forget_last_write() puts them back.
  if (failure != DeviceStatus::OK) {
    return DosResult<uint32_t>::failure(file_service_error(failure));
  }
  return DosResult<uint32_t>::success(done);
}

// Restores the chain and the fields, not the contents: bytes the write replaced in clusters the
// file already had stay replaced.
void FatFile::forget_last_write() {
  // Clusters the write took that the FAT on disk holds (whole, or only
  // marked, not yet linked) would belong to no file once the entry forgets
  // them: each is given back as far as the disk lets it, and the chain ends
  // where it ended before.
  if (!added_clusters_.empty() && added_after_ != 0) {
    (void)volume_.set_fat_entry(added_after_, volume_.end_of_chain_mark());
  }
  for (const uint32_t cluster : added_clusters_) {
    if (volume_.next_cluster(cluster) != fat::FREE_CLUSTER) {
      (void)volume_.set_fat_entry(cluster, fat::FREE_CLUSTER);
    }
  }
  added_clusters_.clear();
  start_cluster_ = before_write_.start_cluster;
  size_bytes_ = before_write_.size_bytes;
  position_ = before_write_.position;
  written_ = before_write_.written;
  start_cluster_changed_ = before_write_.start_cluster_changed;
  // The cursor may stand on a cluster just given back, so it starts over from the restored start.
  cursor_.reset(start_cluster_);
}

DosError FatFile::close() {
  if (!written_) return DosError::NONE;
  uint8_t entry[fat::DIR_ENTRY_BYTES];
  // Read afresh so that the fields not set below keep what the disk holds now, not what it held at
  // open.
  DeviceStatus status = fat::read_directory_entry(volume_, location_, entry);
  if (status != DeviceStatus::OK) return file_service_error(status);
  // The slot no longer holds this file (an absolute write replaced it): it
  // is not written over.
  if (std::memcmp(entry + fat::DIR_NAME, name_.data(), name_.size()) != 0) {
    return DosError::GENERAL_FAILURE;
  }
  const DosStamp stamp = gate_.now();
  if (start_cluster_changed_) {
    fat::store_u16(entry, fat::DIR_START_CLUSTER, static_cast<uint16_t>(start_cluster_));
  }
  fat::store_u32(entry, fat::DIR_FILE_SIZE, size_bytes_);
  fat::store_u16(entry, fat::DIR_TIME, stamp.time);
  fat::store_u16(entry, fat::DIR_DATE, stamp.date);
  entry[fat::DIR_ATTRIBUTE] |= fat::ATTR_ARCHIVE;
  status = fat::write_directory_entry(volume_, location_, entry);
  return file_service_error(status);
}

}  // namespace machine::dos
