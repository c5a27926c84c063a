/*
 * Keeps a disk's sectors in one contiguous block of memory and copies them in and out. A
 * zero-filled disk starts in a calloc block and moves into the vector when bytes() is first
 * called; a disk made from existing bytes starts in the vector. The sector calls check the range
 * first and then go through disk(), so they work alike in both states.
 */
#include "machine/fat/memory_device.h"

#include <cstring>
#include <new>
#include <utility>

namespace machine::fat {

MemoryDevice::MemoryDevice(uint32_t sector_size_bytes, uint64_t sector_count,
                           Writability writability)
    : sector_size_bytes_(sector_size_bytes),
      sector_count_(sector_count),
      writability_(writability) {
  const size_t size = static_cast<size_t>(sector_count * sector_size_bytes);
  // calloc may return null for a size of zero, which would look like a failed allocation below, so
  // an empty disk still asks for one byte.
  zeroed_.reset(static_cast<uint8_t*>(std::calloc(size == 0 ? 1 : size, 1)));
  if (!zeroed_) throw std::bad_alloc();
}

// The division drops a partial last sector: 1300 bytes at 512 per sector give 2 sectors.
MemoryDevice::MemoryDevice(uint32_t sector_size_bytes, std::vector<uint8_t> bytes,
                           Writability writability)
    : sector_size_bytes_(sector_size_bytes),
      sector_count_(sector_size_bytes == 0 ? 0 : bytes.size() / sector_size_bytes),
      writability_(writability),
      bytes_(std::move(bytes)) {}

const std::vector<uint8_t>& MemoryDevice::bytes() const {
  if (zeroed_) {
    const uint8_t* zeroed = zeroed_.get();
    bytes_.assign(zeroed, zeroed + static_cast<size_t>(sector_count_) * sector_size_bytes_);
    // Freeing the block is what switches disk() to the vector, so it has to come after the copy.
    zeroed_.reset();
  }
  return bytes_;
}

std::vector<uint8_t>& MemoryDevice::bytes() {
  static_cast<const MemoryDevice&>(*this).bytes();
  return bytes_;
}

DeviceStatus MemoryDevice::read_sectors(uint64_t first, uint32_t count, uint8_t* out) {
  if (!contains(first, count)) return DeviceStatus::OUT_OF_RANGE;
  if (count == 0) return DeviceStatus::OK;
  std::memcpy(out, disk() + first * sector_size_bytes_,
              static_cast<size_t>(count) * sector_size_bytes_);
  return DeviceStatus::OK;
}

DeviceStatus MemoryDevice::read_sector_bytes(uint64_t first, uint32_t count, uint32_t skip_bytes,
                                             uint32_t length, uint8_t* out) {
  if (!contains(first, count)) return DeviceStatus::OUT_OF_RANGE;
  if (length > 0) std::memcpy(out, disk() + first * sector_size_bytes_ + skip_bytes, length);
  return DeviceStatus::OK;
}

DeviceStatus MemoryDevice::write_sectors(uint64_t first, uint32_t count, const uint8_t* in) {
  if (!contains(first, count)) return DeviceStatus::OUT_OF_RANGE;
  // Checked before the empty write, so even zero sectors report READ_ONLY here.
  if (is_read_only()) return DeviceStatus::READ_ONLY;
  if (count == 0) return DeviceStatus::OK;
  std::memcpy(disk() + first * sector_size_bytes_, in,
              static_cast<size_t>(count) * sector_size_bytes_);
  return DeviceStatus::OK;
}

}  // namespace machine::fat
