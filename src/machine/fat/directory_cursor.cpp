/*
 * Steps through 32-byte slots one sector at a time, and reads or rewrites single entries in place.
 * The inline next() handles steps within a loaded sector by counting down slots_left_in_sector_;
 * at zero it hands over to next_from_sector_end(), which picks the next root sector or follows the
 * chain and calls load_sector() to refill the buffer and the count. entry() and location()
 * describe a slot only after next() has returned true.
 */
#include "machine/fat/directory_cursor.h"

#include <algorithm>
#include <cstring>

#include "machine/fat/directory_entry.h"

namespace machine::fat {
namespace {

// A directory walk asks for at most this much ahead of the sector it reads.
constexpr uint32_t READ_AHEAD_MAX_BYTES = 64 * 1024;

}  // namespace

// in_root_ is declared before walker_ in the class and so is initialised first, which the walker's
// argument relies on.
DirectoryCursor::DirectoryCursor(FatVolume& volume, uint32_t first_cluster)
    : volume_(&volume),
      in_root_(first_cluster < FIRST_DATA_CLUSTER),
      sector_(volume.bytes_per_sector()),
      walker_(volume, in_root_ ? 0 : first_cluster) {}

// A failed read ends the walk for good: finished_ makes later calls to next() return false, and
// status_ keeps the reason.
bool DirectoryCursor::load_sector(uint64_t sector) {
  status_ = volume_->read_sectors(sector, 1, sector_.data());
  slots_left_in_sector_ = 0;
  if (status_ != DeviceStatus::OK) {
    finished_ = true;
    return false;
  }
  sector_number_ = sector;
  offset_bytes_ = 0;
  const Geometry& geometry = volume_->geometry();
  slots_left_in_sector_ = geometry.bytes_per_sector / DIR_ENTRY_BYTES - 1;
  if (in_root_) {
    // The root's last slot may end before its last sector does.
    const uint32_t next_slot = slot_index_ + 1;
    // slot_index_ already names the first slot of this sector. With 20 root entries and 512-byte
    // sectors, the second sector starts at slot 16, so 3 more slots may follow instead of 15.
    const uint32_t root_slots_left =
        geometry.root_entry_count > next_slot ? geometry.root_entry_count - next_slot : 0;
    if (root_slots_left < slots_left_in_sector_) slots_left_in_sector_ = root_slots_left;
  }
  return true;
}

bool DirectoryCursor::next_from_sector_end() {
  if (finished_) return false;
  const Geometry& geometry = volume_->geometry();
  // The first call must not advance slot_index_, which already stands at slot 0.
  if (!started_) {
    started_ = true;
    if (in_root_) {
      root_sectors_left_ = geometry.root_sector_count - 1;
      volume_->read_ahead(geometry.first_root_sector,
                          std::min(geometry.root_sector_count, max_read_ahead_sectors()));
      return load_sector(geometry.first_root_sector);
    }
    if (walker_.at_end()) {
      finished_ = true;
      return false;
    }
    cluster_ = walker_.cluster();
    read_ahead_from(cluster_);
    return load_sector(volume_->cluster_first_sector(cluster_));
  }
  ++slot_index_;
  if (in_root_ && slot_index_ >= geometry.root_entry_count) {
    finished_ = true;
    return false;
  }
  offset_bytes_ += DIR_ENTRY_BYTES;
  if (offset_bytes_ < geometry.bytes_per_sector) return true;
  if (in_root_) {
    if (root_sectors_left_ == 0) {
      finished_ = true;
      return false;
    }
    --root_sectors_left_;
    return load_sector(sector_number_ + 1);
  }
  if (++sector_in_cluster_ < geometry.sectors_per_cluster) return load_sector(sector_number_ + 1);
  walker_.advance();
  if (walker_.at_end()) {
    finished_ = true;
    return false;
  }
  cluster_ = walker_.cluster();
  sector_in_cluster_ = 0;
  read_ahead_from(cluster_);
  return load_sector(volume_->cluster_first_sector(cluster_));
}

uint32_t DirectoryCursor::max_read_ahead_sectors() const {
  return std::max<uint32_t>(1, READ_AHEAD_MAX_BYTES / volume_->geometry().bytes_per_sector);
}

// The chain 10, 11, 12, 40 with 4 sectors per cluster gives one hint of 12 sectors, since 40 does
// not follow 12. The limit only stops further clusters from being added; the first is hinted whole
// even when it is larger.
void DirectoryCursor::read_ahead_from(uint32_t cluster) {
  // The clusters that follow this one on the disk as in the chain, in one read.
  const uint32_t sectors_per_cluster = volume_->geometry().sectors_per_cluster;
  const uint32_t limit = max_read_ahead_sectors();
  uint32_t sectors = sectors_per_cluster;
  uint32_t last = cluster;
  while (sectors + sectors_per_cluster <= limit) {
    const uint32_t next = volume_->next_cluster(last);
    if (next != last + 1 || !volume_->is_data_cluster(next)) break;
    last = next;
    sectors += sectors_per_cluster;
  }
  volume_->read_ahead(volume_->cluster_first_sector(cluster), sectors);
}

// The disk goes first, so after a failed write entry() still shows the old slot.
DeviceStatus DirectoryCursor::write_entry(const uint8_t* entry32) {
  DeviceStatus status = write_directory_entry(*volume_, location(), entry32);
  if (status == DeviceStatus::OK)
    std::memcpy(sector_.data() + offset_bytes_, entry32, DIR_ENTRY_BYTES);
  return status;
}

DeviceStatus read_directory_entry(FatVolume& volume, DirectoryLocation location, uint8_t* out32) {
  // The last offset allowed leaves room for a whole entry: 480 in a 512-byte sector.
  if (location.offset_bytes > volume.bytes_per_sector() - DIR_ENTRY_BYTES) {
    return DeviceStatus::OUT_OF_RANGE;
  }
  std::vector<uint8_t> sector(volume.bytes_per_sector());
  DeviceStatus status = volume.read_sectors(location.sector, 1, sector.data());
  if (status == DeviceStatus::OK)
    std::memcpy(out32, sector.data() + location.offset_bytes, DIR_ENTRY_BYTES);
  return status;
}

DeviceStatus write_directory_entry(FatVolume& volume, DirectoryLocation location,
                                   const uint8_t* in32) {
  if (location.offset_bytes > volume.bytes_per_sector() - DIR_ENTRY_BYTES) {
    return DeviceStatus::OUT_OF_RANGE;
  }
  std::vector<uint8_t> sector(volume.bytes_per_sector());
  DeviceStatus status = volume.read_sectors(location.sector, 1, sector.data());
  // The device takes whole sectors, so the sector is read first to keep the neighbouring entries;
  // if that read fails, nothing is written.
  if (status != DeviceStatus::OK) return status;
  std::memcpy(sector.data() + location.offset_bytes, in32, DIR_ENTRY_BYTES);
  return volume.write_sectors(location.sector, 1, sector.data());
}

}  // namespace machine::fat
