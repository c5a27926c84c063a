#pragma once
// The image the user chose in the page (a file picked or dropped, or the
// demo volume), read through slices of it as sectors are asked for, so that
// an image of any size costs no memory. It is never written: the run's
// writes go to an OverlayDevice over it.

#include <cstdint>

#include "machine/fat/block_device.h"

namespace machine::web {

class PageImageDevice final : public fat::BlockDevice {
 public:
  // The image is size_bytes long; a partial last sector is not part of the disk.
  PageImageDevice(uint32_t sector_size_bytes, uint64_t size_bytes)
      : sector_size_bytes_(sector_size_bytes), sector_count_(size_bytes / sector_size_bytes) {}

  uint32_t sector_size_bytes() const override { return sector_size_bytes_; }
  uint64_t sector_count() const override { return sector_count_; }
  bool is_read_only() const override { return true; }
  fat::DeviceStatus read_sectors(uint64_t first, uint32_t count, uint8_t* out) override;
  fat::DeviceStatus write_sectors(uint64_t first, uint32_t count, const uint8_t* in) override;
  fat::DeviceStatus read_sector_bytes(uint64_t first, uint32_t count, uint32_t skip_bytes,
                                      uint32_t length, uint8_t* out) override;

 private:
  uint32_t sector_size_bytes_;
  uint64_t sector_count_;
};

}  // namespace machine::web
