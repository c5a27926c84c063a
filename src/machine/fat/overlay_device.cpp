/*
 * Puts a stored copy of each written sector in front of a base disk. A read walks the stored
 * sectors in its range in ascending order and fills the gaps between them from the base. A write
 * does not touch the base, so it works over a read-only one.
 */
#include "machine/fat/overlay_device.h"

#include <cstring>

namespace machine::fat {

DeviceStatus OverlayDevice::read_sectors(uint64_t first, uint32_t count, uint8_t* out) {
  if (!contains(first, count)) return DeviceStatus::OUT_OF_RANGE;
  const uint32_t size = sector_size_bytes();
  // Runs of untouched sectors are read from the base in one transfer.
  uint64_t run_start = first;
  auto flush_base_run = [&](uint64_t run_end) {
    // Neighbouring changed sectors leave an empty gap, which needs no base read.
    if (run_end == run_start) return DeviceStatus::OK;
    return base_.read_sectors(run_start, static_cast<uint32_t>(run_end - run_start),
                              out + (run_start - first) * size);
  };
  // Reading sectors 10 to 14 with only 12 changed reads 10 and 11 from the base, copies 12, and
  // leaves 13 and 14 to the final flush.
  for (auto changed = changed_.lower_bound(first);
       changed != changed_.end() && changed->first < first + count; ++changed) {
    if (DeviceStatus status = flush_base_run(changed->first); status != DeviceStatus::OK)
      return status;
    std::memcpy(out + (changed->first - first) * size, changed->second.data(), size);
    run_start = changed->first + 1;
  }
  return flush_base_run(first + count);
}

DeviceStatus OverlayDevice::write_sectors(uint64_t first, uint32_t count, const uint8_t* in) {
  if (!contains(first, count)) return DeviceStatus::OUT_OF_RANGE;
  const uint32_t size = sector_size_bytes();
  for (uint32_t index = 0; index < count; ++index) {
    const uint8_t* bytes = in + static_cast<size_t>(index) * size;
    // Writing a sector again replaces its stored copy.
    changed_[first + index].assign(bytes, bytes + size);
  }
  return DeviceStatus::OK;
}

void OverlayDevice::for_each_changed(
    const std::function<void(uint64_t sector, const uint8_t* bytes)>& visit) const {
  for (const auto& [sector, bytes] : changed_) visit(sector, bytes.data());
}

}  // namespace machine::fat
