#pragma once
// A disk seen through a layer of changed sectors: reads come from the layer
// where a sector was written and from the base disk elsewhere; writes go to
// the layer only, so the base is never written. Memory grows with the sectors
// written, not with the disk. Scratch runs and the page's images use it.

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "machine/fat/block_device.h"
#include "machine/fat/sector_map.h"

namespace machine::fat {

class OverlayDevice final : public BlockDevice {
 public:
  // Borrows base, which outlives the overlay; base may be read-only.
  explicit OverlayDevice(BlockDevice& base) : base_(base) {}

  uint32_t sector_size_bytes() const override { return base_.sector_size_bytes(); }
  uint64_t sector_count() const override { return base_.sector_count(); }
  bool is_read_only() const override { return false; }
  DeviceStatus read_sectors(uint64_t first, uint32_t count, uint8_t* out) override;
  DeviceStatus write_sectors(uint64_t first, uint32_t count, const uint8_t* in) override;
  DeviceStatus read_sector_bytes(uint64_t first, uint32_t count, uint32_t skip_bytes,
                                 uint32_t length, uint8_t* out) override;

  // How many distinct sectors the layer holds.
  uint64_t changed_sector_count() const { return slots_.size(); }
  // Each changed sector in ascending order, with its current bytes.
  void for_each_changed(
      const std::function<void(uint64_t sector, const uint8_t* bytes)>& visit) const;
  // Forgets every change: the disk reads as the base again.
  void discard_changes();

 private:
  // A changed sector's bytes live in a slot of the slabs, so that a new
  // sector costs one table entry and no allocation of its own.
  static constexpr uint32_t SLAB_SECTORS = 256;
  uint8_t* slot_bytes(uint32_t slot) const {
    return slabs_[slot / SLAB_SECTORS].get() +
           static_cast<size_t>(slot % SLAB_SECTORS) * sector_size_bytes();
  }
  // The bytes of a slot just given to sector.
  uint8_t* new_slot(uint64_t sector, uint32_t slot);
  // True when no changed sector lies in the run: it reads as the base.
  bool untouched(uint64_t first, uint64_t end) const {
    return slots_.empty() || end <= lowest_changed_ || first > highest_changed_;
  }

  BlockDevice& base_;
  SectorMap<uint32_t> slots_;  // sector -> slot
  std::vector<std::unique_ptr<uint8_t[]>> slabs_;
  // The span of changed sectors: a read outside it goes to the base whole.
  uint64_t lowest_changed_ = UINT64_MAX;
  uint64_t highest_changed_ = 0;
};

}  // namespace machine::fat
