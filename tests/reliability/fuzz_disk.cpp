/*
 * Turns raw input bytes into a disk that can be compared with its starting state after a run.
 * make_disk reads the sector size and sector count from the bytes and puts a SparseDisk under a
 * partition window. Reads look in the map of written sectors first and fall back to the input,
 * with zeros beyond it; writes go to the map and leave the input untouched, so the old and new
 * contents stay readable side by side.
 */
#include "reliability/fuzz_disk.h"

#include <algorithm>

namespace reliability::fuzz {
namespace {

constexpr size_t BOOT_BYTES_PER_SECTOR = 11;
constexpr size_t BOOT_TOTAL_SECTORS_16 = 19;
constexpr size_t BOOT_TOTAL_SECTORS_32 = 32;

uint32_t prefix_u16(const std::vector<uint8_t>& bytes, size_t offset) {
  return bytes.size() > offset + 1 ? bytes[offset] | (bytes[offset + 1] << 8) : 0;
}

// An unlisted size falls back to 512, so the result is never zero and make_disk can divide by it.
uint32_t sector_size_of(const std::vector<uint8_t>& prefix) {
  const uint32_t declared = prefix_u16(prefix, BOOT_BYTES_PER_SECTOR);
  for (uint32_t size : {512u, 1024u, 2048u, 4096u}) {
    if (declared == size) return size;
  }
  return 512;
}

}  // namespace

SparseDisk::SparseDisk(std::vector<uint8_t> volume_prefix, uint32_t sector_bytes,
                       uint64_t volume_sectors)
    : prefix_(std::move(volume_prefix)),
      sector_bytes_(sector_bytes),
      volume_sectors_(volume_sectors) {}

void SparseDisk::read_original_disk_sector(uint64_t sector, uint8_t* out) const {
  std::fill(out, out + sector_bytes_, 0);
  if (sector < GUARD_SECTORS) return;
  const uint64_t at = (sector - GUARD_SECTORS) * sector_bytes_;
  if (at >= prefix_.size()) return;
  // With 700 input bytes and 512-byte sectors, the volume's second sector gets the last 188 bytes
  // and keeps the zeros filled in above.
  const uint64_t held = std::min<uint64_t>(sector_bytes_, prefix_.size() - at);
  std::copy_n(prefix_.begin() + static_cast<long>(at), held, out);
}

machine::fat::DeviceStatus SparseDisk::read_sectors(uint64_t first, uint32_t count, uint8_t* out) {
  if (!contains(first, count)) return machine::fat::DeviceStatus::OUT_OF_RANGE;
  for (uint64_t sector = first; sector < first + count; ++sector, out += sector_bytes_) {
    auto written = written_.find(sector);
    if (written != written_.end()) {
      std::copy(written->second.begin(), written->second.end(), out);
    } else {
      read_original_disk_sector(sector, out);
    }
  }
  return machine::fat::DeviceStatus::OK;
}

machine::fat::DeviceStatus SparseDisk::write_sectors(uint64_t first, uint32_t count,
                                                     const uint8_t* in) {
  if (!contains(first, count)) {
    ++out_of_range_writes_;
    return machine::fat::DeviceStatus::OUT_OF_RANGE;
  }
  for (uint64_t sector = first; sector < first + count; ++sector, in += sector_bytes_) {
    // A guard sector is counted and still stored, so the writer reads its own bytes back while the
    // counter records the stray write.
    if (sector < GUARD_SECTORS || sector >= GUARD_SECTORS + volume_sectors_) ++guard_writes_;
    written_[sector].assign(in, in + sector_bytes_);
  }
  return machine::fat::DeviceStatus::OK;
}

void SparseDisk::read_original(uint64_t volume_sector, uint8_t* out) const {
  read_original_disk_sector(volume_sector + GUARD_SECTORS, out);
}

void SparseDisk::read_current(uint64_t volume_sector, uint8_t* out) const {
  auto written = written_.find(volume_sector + GUARD_SECTORS);
  if (written == written_.end()) {
    read_original(volume_sector, out);
  } else {
    std::copy(written->second.begin(), written->second.end(), out);
  }
}

std::vector<uint64_t> SparseDisk::written_volume_sectors() const {
  std::vector<uint64_t> sectors;
  for (const auto& [sector, bytes] : written_) {
    if (sector >= GUARD_SECTORS && sector < GUARD_SECTORS + volume_sectors_) {
      sectors.push_back(sector - GUARD_SECTORS);
    }
  }
  return sectors;
}

FuzzDisk make_disk(const uint8_t* data, size_t size) {
  std::vector<uint8_t> prefix(data, data + size);
  const uint32_t sector_bytes = sector_size_of(prefix);
  uint64_t sectors = prefix_u16(prefix, BOOT_TOTAL_SECTORS_16);
  if (sectors == 0) {
    // Low half at byte 32, high half at 34: 0x0010 and 0x0001 give 0x10010, or 65,552 sectors.
    sectors = prefix_u16(prefix, BOOT_TOTAL_SECTORS_32) |
              (uint64_t{prefix_u16(prefix, BOOT_TOTAL_SECTORS_32 + 2)} << 16);
  }
  // Without a size of its own the volume is the input.
  if (sectors == 0) sectors = prefix.size() / sector_bytes;
  if (sectors == 0) return {};
  FuzzDisk made;
  made.disk = std::make_unique<SparseDisk>(std::move(prefix), sector_bytes, sectors);
  // The disk sits on the heap, so its address stays the same when the pair is returned.
  made.volume = std::make_unique<machine::fat::PartitionDevice>(*made.disk, GUARD_SECTORS, sectors);
  return made;
}

}  // namespace reliability::fuzz
