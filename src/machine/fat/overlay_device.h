#pragma once
// A disk seen through a layer of changed sectors: reads come from the layer
// where a sector was written and from the base disk elsewhere; writes go to
// the layer only, so the base is never written. Memory grows with the sectors
// written, not with the disk. Scratch runs and the page's images use it.

#include <cstdint>
#include <functional>
#include <map>
#include <vector>

#include "machine/fat/block_device.h"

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

  // How many distinct sectors the layer holds.
  uint64_t changed_sector_count() const { return changed_.size(); }
  // Each changed sector in ascending order, with its current bytes.
  void for_each_changed(
      const std::function<void(uint64_t sector, const uint8_t* bytes)>& visit) const;
  // Forgets every change: the disk reads as the base again.
  void discard_changes() { changed_.clear(); }

 private:
  BlockDevice& base_;
  std::map<uint64_t, std::vector<uint8_t>> changed_;
};

}  // namespace machine::fat
