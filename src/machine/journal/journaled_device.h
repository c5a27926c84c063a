#pragma once
// A disk whose every write is journaled first: the old bytes of the sectors
// a write covers are recorded and made durable (one sync per write), then
// the write goes to the base disk. The image tool's writes use it; a
// program's writes are journaled under the sector gate instead.

#include <cstdint>

#include "machine/fat/block_device.h"
#include "machine/journal/write_ahead_journal.h"

namespace machine::journal {

class JournaledDevice final : public fat::BlockDevice {
 public:
  // Borrows both; they outlive it.
  JournaledDevice(fat::BlockDevice& base, WriteAheadJournal& journal)
      : base_(base), journal_(journal) {}

  uint32_t sector_size_bytes() const override { return base_.sector_size_bytes(); }
  uint64_t sector_count() const override { return base_.sector_count(); }
  bool is_read_only() const override { return base_.is_read_only(); }
  fat::DeviceStatus read_sectors(uint64_t first, uint32_t count, uint8_t* out) override {
    return base_.read_sectors(first, count, out);
  }
  fat::DeviceStatus read_sector_bytes(uint64_t first, uint32_t count, uint32_t skip_bytes,
                                      uint32_t length, uint8_t* out) override {
    return base_.read_sector_bytes(first, count, skip_bytes, length, out);
  }
  // IO_ERROR, with nothing written, when the journal cannot be written.
  fat::DeviceStatus write_sectors(uint64_t first, uint32_t count, const uint8_t* in) override;

 private:
  fat::BlockDevice& base_;
  WriteAheadJournal& journal_;
};

}  // namespace machine::journal
