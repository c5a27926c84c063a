#include "machine/fat/memory_device.h"

#include <cstring>
#include <utility>

namespace machine::fat {

MemoryDevice::MemoryDevice(uint32_t sector_size_bytes, uint64_t sector_count,
                           Writability writability)
    : sector_size_bytes_(sector_size_bytes),
      sector_count_(sector_count),
      writability_(writability),
      bytes_(static_cast<size_t>(sector_count * sector_size_bytes), 0) {}

MemoryDevice::MemoryDevice(uint32_t sector_size_bytes, std::vector<uint8_t> bytes,
                           Writability writability)
    : sector_size_bytes_(sector_size_bytes),
      sector_count_(sector_size_bytes == 0 ? 0 : bytes.size() / sector_size_bytes),
      writability_(writability),
      bytes_(std::move(bytes)) {}

DeviceStatus MemoryDevice::read_sectors(uint64_t first, uint32_t count, uint8_t* out) {
  if (!contains(first, count)) return DeviceStatus::OUT_OF_RANGE;
  if (count == 0) return DeviceStatus::OK;
  std::memcpy(out, bytes_.data() + first * sector_size_bytes_,
              static_cast<size_t>(count) * sector_size_bytes_);
  return DeviceStatus::OK;
}

DeviceStatus MemoryDevice::read_sector_bytes(uint64_t first, uint32_t count, uint32_t skip_bytes,
                                             uint32_t length, uint8_t* out) {
  if (!contains(first, count)) return DeviceStatus::OUT_OF_RANGE;
  if (length > 0) std::memcpy(out, bytes_.data() + first * sector_size_bytes_ + skip_bytes, length);
  return DeviceStatus::OK;
}

DeviceStatus MemoryDevice::write_sectors(uint64_t first, uint32_t count, const uint8_t* in) {
  if (!contains(first, count)) return DeviceStatus::OUT_OF_RANGE;
  if (is_read_only()) return DeviceStatus::READ_ONLY;
  if (count == 0) return DeviceStatus::OK;
  std::memcpy(bytes_.data() + first * sector_size_bytes_, in,
              static_cast<size_t>(count) * sector_size_bytes_);
  return DeviceStatus::OK;
}

}  // namespace machine::fat
