#pragma once
// The disk a fuzz body runs on: the input's bytes are the leading bytes of a
// volume as long as its boot sector says (zeros behind them, kept without
// taking memory), and the volume is a partition window with guard sectors
// before and after it, so that a write that leaves the window shows.

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "machine/fat/block_device.h"
#include "machine/fat/partition_device.h"

namespace reliability::fuzz {

// Sectors of guard on each side of the volume.
constexpr uint64_t GUARD_SECTORS = 8;

// Holds the input at sector GUARD_SECTORS on and remembers every sector
// written, with what it held before.
class SparseDisk final : public machine::fat::BlockDevice {
 public:
  SparseDisk(std::vector<uint8_t> volume_prefix, uint32_t sector_bytes, uint64_t volume_sectors);

  uint32_t sector_size_bytes() const override { return sector_bytes_; }
  uint64_t sector_count() const override { return volume_sectors_ + 2 * GUARD_SECTORS; }
  bool is_read_only() const override { return false; }
  machine::fat::DeviceStatus read_sectors(uint64_t first, uint32_t count, uint8_t* out) override;
  machine::fat::DeviceStatus write_sectors(uint64_t first, uint32_t count,
                                           const uint8_t* in) override;

  uint64_t volume_sectors() const { return volume_sectors_; }
  // A volume sector as it was before any write (out: sector_size_bytes()).
  void read_original(uint64_t volume_sector, uint8_t* out) const;
  // A volume sector as it is now.
  void read_current(uint64_t volume_sector, uint8_t* out) const;
  // The volume sectors written, in order, whatever they hold now.
  std::vector<uint64_t> written_volume_sectors() const;
  // Sectors of the guard written, and writes the device refused as out of range.
  uint64_t guard_writes() const { return guard_writes_; }
  uint64_t out_of_range_writes() const { return out_of_range_writes_; }

 private:
  bool contains(uint64_t first, uint32_t count) const {
    return count <= sector_count() && first <= sector_count() - count;
  }
  void read_original_disk_sector(uint64_t sector, uint8_t* out) const;

  std::vector<uint8_t> prefix_;  // of the volume
  uint32_t sector_bytes_;
  uint64_t volume_sectors_;
  std::map<uint64_t, std::vector<uint8_t>> written_;  // by disk sector
  uint64_t guard_writes_ = 0;
  uint64_t out_of_range_writes_ = 0;
};

// The disk and the window the machine mounts.
struct FuzzDisk {
  std::unique_ptr<SparseDisk> disk;
  std::unique_ptr<machine::fat::PartitionDevice> volume;
};

// Null members when the input is no disk at all (no sector). The fuzzers
// bound the input's length (scripts/fuzz: -max_len).
FuzzDisk make_disk(const uint8_t* data, size_t size);

}  // namespace reliability::fuzz
