/*
 * Passes sector requests on to a base device, shifted by the start of the window. Each request is
 * checked against the window before the shift; otherwise one past its end could reach sectors of
 * the base that belong to something else.
 */
#include "machine/fat/partition_device.h"

#include <algorithm>
#include <utility>

namespace machine::fat {
namespace {

uint64_t window_size(const BlockDevice& base, uint64_t first_sector, uint64_t sector_count) {
  // Checked first so that the subtraction below cannot wrap. On a base of 100 sectors, a window of
  // 20 from sector 90 is cut to 10.
  if (first_sector >= base.sector_count()) return 0;
  return std::min(sector_count, base.sector_count() - first_sector);
}

}  // namespace

PartitionDevice::PartitionDevice(BlockDevice& base, uint64_t first_sector, uint64_t sector_count)
    : base_(&base),
      first_sector_(first_sector),
      sector_count_(window_size(base, first_sector, sector_count)) {}

// The parameter is null after the move, so the later members use base_, which works because
// owned_base_ is declared, and so initialised, before it.
PartitionDevice::PartitionDevice(std::unique_ptr<BlockDevice> base, uint64_t first_sector,
                                 uint64_t sector_count)
    : owned_base_(std::move(base)),
      base_(owned_base_.get()),
      first_sector_(first_sector),
      sector_count_(window_size(*base_, first_sector, sector_count)) {}

DeviceStatus PartitionDevice::read_sectors(uint64_t first, uint32_t count, uint8_t* out) {
  if (!contains(first, count)) return DeviceStatus::OUT_OF_RANGE;
  return base_->read_sectors(first_sector_ + first, count, out);
}

DeviceStatus PartitionDevice::read_sector_bytes(uint64_t first, uint32_t count, uint32_t skip_bytes,
                                                uint32_t length, uint8_t* out) {
  if (!contains(first, count)) return DeviceStatus::OUT_OF_RANGE;
  return base_->read_sector_bytes(first_sector_ + first, count, skip_bytes, length, out);
}

DeviceStatus PartitionDevice::write_sectors(uint64_t first, uint32_t count, const uint8_t* in) {
  if (!contains(first, count)) return DeviceStatus::OUT_OF_RANGE;
  return base_->write_sectors(first_sector_ + first, count, in);
}

}  // namespace machine::fat
