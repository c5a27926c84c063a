#pragma once
// A small diskette volume in memory and the sector gate over it with a
// journal attached: how the journal tests make runs without a program.

#include <cstdint>
#include <string>
#include <vector>

#include "machine/dos/sector_gate.h"
#include "machine/fat/memory_device.h"
#include "machine/journal/journal_writer.h"
#include "machine/bios/machine_config.h"
#include "machine/bios/power_cut.h"

namespace journal_test {

constexpr uint32_t SECTOR_BYTES = 512;

// A 360 KB diskette holding \A.TXT.
machine::fat::MemoryDevice small_volume();

std::vector<uint8_t> sector_of(uint8_t fill);

// The sector gate over a disk, journaling every write: each write outside a
// service call is journaled, synced and written before it returns.
struct JournaledGate {
  JournaledGate(machine::fat::BlockDevice& disk, machine::journal::WriteAheadJournal& writer);
  machine::fat::DeviceStatus write_sectors(uint64_t first, uint32_t count, const uint8_t* in) {
    return gate.write(first, count, in).status;
  }
  machine::MachineConfig config;
  machine::PowerSwitch power;
  machine::dos::SectorGate gate;
};

// A disk whose writes at one sector fail.
class FailingSector final : public machine::fat::BlockDevice {
 public:
  FailingSector(machine::fat::BlockDevice& base, uint64_t sector) : base_(base), sector_(sector) {}
  uint32_t sector_size_bytes() const override { return base_.sector_size_bytes(); }
  uint64_t sector_count() const override { return base_.sector_count(); }
  bool is_read_only() const override { return false; }
  machine::fat::DeviceStatus read_sectors(uint64_t first, uint32_t count, uint8_t* out) override {
    return base_.read_sectors(first, count, out);
  }
  machine::fat::DeviceStatus write_sectors(uint64_t first, uint32_t count,
                                           const uint8_t* in) override {
    if (first <= sector_ && sector_ < first + count) return machine::fat::DeviceStatus::IO_ERROR;
    return base_.write_sectors(first, count, in);
  }

 private:
  machine::fat::BlockDevice& base_;
  uint64_t sector_;
};

// One write of a sector filled with one byte value.
struct SectorWrite {
  uint64_t sector = 0;
  uint8_t fill = 0;
};

// A run on disk journaled to path, one batch per write; the writer's
// failure fails the test.
void journaled_run(const std::string& path, machine::fat::BlockDevice& disk,
                   const std::vector<SectorWrite>& writes, const std::string& name = "test");

}  // namespace journal_test
