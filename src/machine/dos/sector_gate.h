#pragma once
// The one way to the volume's sectors once a program runs: the absolute disk
// services and the file services both pass through here, so the testing
// knobs and the sector log see every transfer the same way.
//
// Knobs: a transfer touching a sector of read_errors / write_errors fails
// whole, with that sector's code, before it reaches the device; disk_full
// tells the allocator that no cluster is free; cut_after_writes N lets
// exactly N sector writes reach the device, then switches the power off and
// throws PowerCut (a longer transfer is cut inside, after its first sectors).
//
// Below the knobs and the log, the writes of one service call (a batch the
// drive opens and ends round it; with a journal, of several calls) wait in a
// WriteBatch (write_batch.h), which journals them and hands them to the
// device. A cut hands over the writes it
// let through before the power goes off, so exactly the first N reach the
// device.

#include <cstdint>
#include <memory>
#include <optional>
#include <utility>

#include "machine/bios/machine_config.h"
#include "machine/bios/power_cut.h"
#include "machine/dos/dos_clock.h"
#include "machine/dos/io_log.h"
#include "machine/dos/write_batch.h"
#include "machine/fat/block_device.h"
#include "machine/journal/write_ahead_journal.h"
#include "platform/dos_error.h"

namespace machine::dos {

struct GateOutcome {
  fat::DeviceStatus status = fat::DeviceStatus::OK;
  uint16_t fault_code = 0;  // the knob's code when a knob failed the transfer, else 0

  bool ok() const { return status == fat::DeviceStatus::OK; }
};

// The 16-bit code an absolute service reports for an outcome.
platform::AbsoluteDiskError absolute_code(const GateOutcome& outcome);
// The DOS error a file service reports for a failed device transfer.
platform::DosError file_service_error(fat::DeviceStatus status);

class SectorGate {
 public:
  // Borrows all three; they outlive the gate. Until arm(), transfers pass
  // straight to the device (mounting reads the volume before a program runs).
  SectorGate(fat::BlockDevice& device, const MachineConfig& config, PowerSwitch& power);

  // From now on the knobs and the log apply.
  void arm() { armed_ = true; }
  // Every later write is journaled first (journal outlives the gate; null:
  // none). With a journal, the writes of several service calls wait together
  // and are handed over after one sync of their records: before the next key
  // wait, an absolute transfer, a read they cover only in part, at the
  // batch's bound, and when the run ends (hand_over_waiting()).
  void attach_journal(journal::WriteAheadJournal* journal) {
    batch_.attach_journal(journal);
    if (journal != nullptr) batch_.wait_across_calls();
  }
  // Hands over the writes waiting from earlier service calls.
  GateOutcome hand_over_waiting() { return hand_over(); }

  // A service call's batch (the drive's begin_service / end_service): batches
  // nest, and the outermost one's end hands the collected writes to the
  // device (with a journal, they may wait on: attach_journal). Outside a
  // batch each write reaches the device before write() returns.
  void begin_batch(WriteBatch::Limit limit = WriteBatch::Limit::BOUNDED) { batch_.begin(limit); }
  // What handing the batch's writes over came to (OK when there were none).
  GateOutcome end_batch();
  // How collected writes failed to reach the device since the last call, if
  // they did (what was written through the gate may then not be on the disk).
  std::optional<fat::DeviceStatus> take_lost_writes() { return batch_.take_lost_writes(); }
  // The bytes of writes waiting in the batch.
  size_t waiting_write_bytes() const { return batch_.waiting_bytes(); }
  // The device beneath the gate, for reading back what is really on it
  // without the knobs or the log.
  fat::BlockDevice& device_beneath() { return device_; }

  // A hint that the run of sectors from first is about to be read sector by
  // sector: the device is read once, and the logical reads that follow are
  // served from memory (each still seen by the knobs and the log).
  void read_ahead(uint64_t first_sector, uint32_t count);

  GateOutcome read(uint64_t first_sector, uint32_t count, uint8_t* out);
  // Part of a run of sectors (BlockDevice::read_sector_bytes): knobs and log
  // see the whole run, as one transfer.
  GateOutcome read_bytes(uint64_t first_sector, uint32_t count, uint32_t skip_bytes,
                         uint32_t length, uint8_t* out);
  GateOutcome write(uint64_t first_sector, uint32_t count, const uint8_t* in);

  // Who the transfers are for (the file services unless a RequesterScope says otherwise).
  Requester requester() const { return requester_; }
  // What the last transfer through the gate came to.
  const GateOutcome& last_outcome() const { return last_outcome_; }
  void clear_last_outcome() { last_outcome_ = {}; }

  bool disk_full() const { return armed_ && config_.disk_full; }
  // The stamp for a file written now.
  DosStamp now() const { return stamp_now(config_.clock); }
  bool is_read_only() const { return device_.is_read_only(); }
  uint32_t sector_size_bytes() const { return device_.sector_size_bytes(); }
  uint64_t sector_count() const { return device_.sector_count(); }

  IoLog& log() { return log_; }
  // Sector writes that reached the device since arm().
  uint64_t sector_writes() const { return sector_writes_; }
  // Counts the absolute writes that reached the device: whatever was read
  // from the volume before a change of this count may be stale.
  uint64_t absolute_write_generation() const { return absolute_write_generation_; }

 private:
  friend class RequesterScope;

  // read and read_bytes: device_read() moves the bytes of the run.
  template <typename DeviceRead>
  GateOutcome read_through(uint64_t first_sector, uint32_t count, uint32_t skip_bytes,
                           uint32_t length, uint8_t* out, DeviceRead device_read);
  GateOutcome write_through(uint64_t first_sector, uint32_t count, const uint8_t* in);
  // Queues a write that passed the knobs.
  void collect(uint64_t first_sector, uint32_t count, const uint8_t* in);
  // The batch's hand-over, unless the power is off: then nothing collected lands.
  GateOutcome hand_over();
  // True when the read-ahead sectors hold the whole run.
  bool ahead_holds(uint64_t first_sector, uint32_t count) const;
  // Copies the run from the read-ahead sectors when they hold it all.
  bool read_from_ahead(uint64_t first_sector, uint32_t count, uint32_t skip_bytes, uint32_t length,
                       uint8_t* out) const;

  fat::BlockDevice& device_;
  const MachineConfig& config_;
  PowerSwitch& power_;
  IoLog log_;
  bool armed_ = false;
  Requester requester_ = Requester::FILE_SERVICES;
  GateOutcome last_outcome_;
  uint64_t sector_writes_ = 0;
  uint64_t absolute_write_generation_ = 0;
  WriteBatch batch_;
  uint64_t ahead_first_ = 0;
  uint32_t ahead_count_ = 0;
  std::unique_ptr<uint8_t[]> ahead_bytes_;  // ahead_room_ bytes
  size_t ahead_room_ = 0;
};

// Marks the transfers made while it lives as made for requester.
class RequesterScope {
 public:
  RequesterScope(SectorGate& gate, Requester requester) : gate_(gate), previous_(gate.requester_) {
    gate_.requester_ = requester;
  }
  ~RequesterScope() { gate_.requester_ = previous_; }
  RequesterScope(const RequesterScope&) = delete;
  RequesterScope& operator=(const RequesterScope&) = delete;

 private:
  SectorGate& gate_;
  Requester previous_;
};

// The gate seen as a block device: the FAT volume is mounted over it, so that
// every transfer of the volume, for whichever service, passes the gate.
class GatedDevice final : public fat::BlockDevice {
 public:
  explicit GatedDevice(SectorGate& gate) : gate_(gate) {}

  uint32_t sector_size_bytes() const override { return gate_.sector_size_bytes(); }
  uint64_t sector_count() const override { return gate_.sector_count(); }
  bool is_read_only() const override { return gate_.is_read_only(); }
  fat::DeviceStatus read_sectors(uint64_t first, uint32_t count, uint8_t* out) override {
    return gate_.read(first, count, out).status;
  }
  fat::DeviceStatus write_sectors(uint64_t first, uint32_t count, const uint8_t* in) override {
    return gate_.write(first, count, in).status;
  }
  fat::DeviceStatus read_sector_bytes(uint64_t first, uint32_t count, uint32_t skip_bytes,
                                      uint32_t length, uint8_t* out) override {
    return gate_.read_bytes(first, count, skip_bytes, length, out).status;
  }
  void read_ahead(uint64_t first, uint32_t count) override { gate_.read_ahead(first, count); }

 private:
  SectorGate& gate_;
};

}  // namespace machine::dos
