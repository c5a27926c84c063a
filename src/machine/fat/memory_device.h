#pragma once
// A disk held in memory: for tests, the built-in demo volume and the builder.

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "machine/fat/block_device.h"

namespace machine::fat {

enum class Writability : uint8_t { READ_WRITE, READ_ONLY };

class MemoryDevice final : public BlockDevice {
 public:
  // A zero-filled disk of sector_count sectors: fresh zero pages from the
  // system, so that only the sectors a run touches cost it anything.
  MemoryDevice(uint32_t sector_size_bytes, uint64_t sector_count,
               Writability writability = Writability::READ_WRITE);
  // A disk over existing bytes; a partial last sector is not part of the disk
  // (it stays in bytes() untouched).
  MemoryDevice(uint32_t sector_size_bytes, std::vector<uint8_t> bytes,
               Writability writability = Writability::READ_WRITE);
  MemoryDevice(MemoryDevice&&) = default;
  MemoryDevice& operator=(MemoryDevice&&) = default;

  uint32_t sector_size_bytes() const override { return sector_size_bytes_; }
  uint64_t sector_count() const override { return sector_count_; }
  bool is_read_only() const override { return writability_ == Writability::READ_ONLY; }
  DeviceStatus read_sectors(uint64_t first, uint32_t count, uint8_t* out) override;
  DeviceStatus write_sectors(uint64_t first, uint32_t count, const uint8_t* in) override;
  DeviceStatus read_sector_bytes(uint64_t first, uint32_t count, uint32_t skip_bytes,
                                 uint32_t length, uint8_t* out) override;

  // The whole disk, for saving to a file or poking hostile bytes in tests
  // (the zero pages are copied into it the first time).
  const std::vector<uint8_t>& bytes() const;
  std::vector<uint8_t>& bytes();
  void set_writability(Writability writability) { writability_ = writability; }

 private:
  uint32_t sector_size_bytes_;
  uint64_t sector_count_;
  Writability writability_;
  struct FreeZeroed {
    void operator()(uint8_t* bytes) const { std::free(bytes); }
  };
  // The disk is in zeroed_ until bytes() is first asked for, then in bytes_.
  uint8_t* disk() const { return zeroed_ ? zeroed_.get() : bytes_.data(); }
  mutable std::unique_ptr<uint8_t, FreeZeroed> zeroed_;
  mutable std::vector<uint8_t> bytes_;
};

}  // namespace machine::fat
