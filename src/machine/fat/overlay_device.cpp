/*
 * Keeps written sectors in memory slabs and merges them over the base on reads. slots_ maps a
 * sector to its slot number, the slot number locates its bytes in slabs_, and the lowest and
 * highest changed sectors let reads outside that span skip the map. These have to change together,
 * in writes as in discard_changes.
 */
#include "machine/fat/overlay_device.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace machine::fat {

DeviceStatus OverlayDevice::read_sectors(uint64_t first, uint32_t count, uint8_t* out) {
  if (!contains(first, count)) return DeviceStatus::OUT_OF_RANGE;
  const uint64_t end = first + count;
  if (untouched(first, end)) return base_.read_sectors(first, count, out);
  const uint32_t size = sector_size_bytes();
  // Runs of untouched sectors are read from the base in one transfer.
  uint64_t run_start = first;
  // Reads the pending base sectors from run_start up to run_end; an empty run, as between two
  // neighbouring changed sectors, costs no base call.
  auto flush_base_run = [&](uint64_t run_end) {
    if (run_end == run_start) return DeviceStatus::OK;
    return base_.read_sectors(run_start, static_cast<uint32_t>(run_end - run_start),
                              out + (run_start - first) * size);
  };
  // Only the part that overlaps the changed span is looked up. Reading sectors 10 to 19 with 12
  // and 15 changed checks 12 to 15, and the base is asked for 10-11, 13-14 and 16-19.
  const uint64_t last_changed = std::min(end, highest_changed_ + 1);
  for (uint64_t sector = std::max(first, lowest_changed_); sector < last_changed; ++sector) {
    const uint32_t* changed = slots_.find(sector);
    if (changed == nullptr) continue;
    if (DeviceStatus status = flush_base_run(sector); status != DeviceStatus::OK) return status;
    std::memcpy(out + (sector - first) * size, slot_bytes(*changed), size);
    run_start = sector + 1;
  }
  return flush_base_run(end);
}

DeviceStatus OverlayDevice::read_sector_bytes(uint64_t first, uint32_t count, uint32_t skip_bytes,
                                              uint32_t length, uint8_t* out) {
  // Untouched, the base gives the bytes straight (one host read for an image).
  if (contains(first, count) && untouched(first, first + count)) {
    return base_.read_sector_bytes(first, count, skip_bytes, length, out);
  }
  // The base may hold outdated bytes for part of this run, so it cannot be asked directly.
  return BlockDevice::read_sector_bytes(first, count, skip_bytes, length, out);
}

uint8_t* OverlayDevice::new_slot(uint64_t sector, uint32_t slot) {
  // Slots arrive in ascending order without gaps, so each multiple of 256 is the first slot of a
  // new slab: slot 256 opens slabs_[1].
  if (slot % SLAB_SECTORS == 0) {
    // Left uninitialised: every slot is written whole before it is read.
    slabs_.emplace_back(new uint8_t[size_t{SLAB_SECTORS} * sector_size_bytes()]);
  }
  lowest_changed_ = std::min(lowest_changed_, sector);
  highest_changed_ = std::max(highest_changed_, sector);
  return slot_bytes(slot);
}

DeviceStatus OverlayDevice::write_sectors(uint64_t first, uint32_t count, const uint8_t* in) {
  if (!contains(first, count)) return DeviceStatus::OUT_OF_RANGE;
  const uint32_t size = sector_size_bytes();
  for (uint32_t index = 0; index < count; ++index) {
    const uint64_t sector = first + index;
    // Slots are given out in order: the next one is the count so far.
    const auto [slot, added] = slots_.insert(sector, static_cast<uint32_t>(slots_.size()));
    // A sector written again keeps its slot and is overwritten in place. The slot pointer is used
    // at once, as a later insert may grow the table and move its entries.
    uint8_t* bytes = added ? new_slot(sector, *slot) : slot_bytes(*slot);
    std::memcpy(bytes, in + static_cast<size_t>(index) * size, size);
  }
  return DeviceStatus::OK;
}

void OverlayDevice::for_each_changed(
    const std::function<void(uint64_t sector, const uint8_t* bytes)>& visit) const {
  std::vector<std::pair<uint64_t, uint32_t>> in_order;
  in_order.reserve(slots_.size());
  slots_.for_each([&](uint64_t sector, uint32_t slot) { in_order.emplace_back(sector, slot); });
  // The map yields its own table order; sectors are unique, so sorting the pairs orders them by
  // sector alone.
  std::sort(in_order.begin(), in_order.end());
  for (const auto& [sector, slot] : in_order) visit(sector, slot_bytes(slot));
}

void OverlayDevice::discard_changes() {
  slots_.clear();
  // Slot numbers restart at 0 with the emptied map, so the slabs must go too: otherwise new_slot
  // would append a slab while slot 0 still pointed into the old first one.
  slabs_.clear();
  lowest_changed_ = UINT64_MAX;
  highest_changed_ = 0;
}

}  // namespace machine::fat
