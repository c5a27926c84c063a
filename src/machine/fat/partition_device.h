#pragma once
// A window of sectors over another device: sector 0 of the window is sector
// `first_sector` of the base. Both have the same sector size.

#include <cstdint>
#include <memory>

#include "machine/fat/block_device.h"

namespace machine::fat {

class PartitionDevice final : public BlockDevice {
 public:
  // Borrows `base`, which must outlive the window. The window is cut to the
  // part of [first_sector, first_sector + sector_count) that the base holds.
  PartitionDevice(BlockDevice& base, uint64_t first_sector, uint64_t sector_count);
  // Owns `base`.
  PartitionDevice(std::unique_ptr<BlockDevice> base, uint64_t first_sector, uint64_t sector_count);

  uint32_t sector_size_bytes() const override { return base_->sector_size_bytes(); }
  uint64_t sector_count() const override { return sector_count_; }
  bool is_read_only() const override { return base_->is_read_only(); }
  DeviceStatus read_sectors(uint64_t first, uint32_t count, uint8_t* out) override;
  DeviceStatus write_sectors(uint64_t first, uint32_t count, const uint8_t* in) override;
  DeviceStatus read_sector_bytes(uint64_t first, uint32_t count, uint32_t skip_bytes,
                                 uint32_t length, uint8_t* out) override;
  DeviceStatus make_durable() override { return base_->make_durable(); }

  uint64_t first_sector() const { return first_sector_; }

 private:
  std::unique_ptr<BlockDevice> owned_base_;
  BlockDevice* base_;
  uint64_t first_sector_;
  uint64_t sector_count_;
};

}  // namespace machine::fat
