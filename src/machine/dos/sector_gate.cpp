/*
 * Once armed, puts the configured sector faults, the power cut, write batching and the log between
 * callers and a block device. A read takes its bytes from the waiting batch, or else from the
 * sectors read ahead or the device, with waiting writes laid on top. A write is checked, collected
 * into the batch, logged and counted; it reaches the device at once when no batch is open, the
 * batch passes its bound or a cut is due, and otherwise at a later hand-over.
 */
#include "machine/dos/sector_gate.h"

#include <cstring>
#include <vector>

namespace machine::dos {
namespace {

using fat::DeviceStatus;

// The first knob that covers a sector of [first, first + count).
const SectorFault* fault_in(const std::vector<SectorFault>& faults, uint64_t first,
                            uint32_t count) {
  // The subtraction avoids an overflow in first + count. For first 10 and count 3, sector 12
  // matches and 13 does not; a count of 0 matches nothing. The first match in list order wins, not
  // the lowest sector.
  for (const SectorFault& fault : faults) {
    if (fault.sector >= first && fault.sector - first < count) return &fault;
  }
  return nullptr;
}

}  // namespace

platform::AbsoluteDiskError absolute_code(const GateOutcome& outcome) {
  // A knob's own code outranks the status, which is IO_ERROR for each injected fault and would
  // hide it.
  if (outcome.fault_code != 0) return outcome.fault_code;
  switch (outcome.status) {
    case DeviceStatus::OK:
      return platform::ABSOLUTE_OK;
    case DeviceStatus::OUT_OF_RANGE:
      return platform::ABSOLUTE_SECTOR_NOT_FOUND;
    case DeviceStatus::READ_ONLY:
      return platform::ABSOLUTE_WRITE_PROTECTED;
    case DeviceStatus::IO_ERROR:
      return platform::ABSOLUTE_HOST_IO_ERROR;
  }
  return platform::ABSOLUTE_HOST_IO_ERROR;
}

platform::DosError file_service_error(DeviceStatus status) {
  switch (status) {
    case DeviceStatus::OK:
      return platform::DosError::NONE;
    case DeviceStatus::READ_ONLY:
      return platform::DosError::WRITE_PROTECTED;
    case DeviceStatus::OUT_OF_RANGE:
    case DeviceStatus::IO_ERROR:
      return platform::DosError::GENERAL_FAILURE;
  }
  return platform::DosError::GENERAL_FAILURE;
}

SectorGate::SectorGate(fat::BlockDevice& device, const MachineConfig& config, PowerSwitch& power)
    : device_(device), config_(config), power_(power), batch_(device) {}

template <typename DeviceRead>
GateOutcome SectorGate::read_through(uint64_t first_sector, uint32_t count, uint32_t skip_bytes,
                                     uint32_t length, uint8_t* out, DeviceRead device_read) {
  if (!armed_) return {device_read(), 0};
  GateOutcome outcome;
  if (power_.is_off()) {
    outcome = {DeviceStatus::IO_ERROR, 0};
  } else if (const SectorFault* fault = fault_in(config_.read_errors, first_sector, count)) {
    // To absolute_code() a fault_code of 0 means no injected fault, so a knob without a code gets
    // the default.
    outcome = {DeviceStatus::IO_ERROR, fault->code != 0 ? fault->code : DEFAULT_READ_ERROR_CODE};
  } else {
    // A read sees every write made before it, waiting or not.
    if (!batch_.serve(first_sector, count, skip_bytes, length, out)) {
      outcome = {device_read(), 0};
      if (outcome.ok()) batch_.overlay(first_sector, count, skip_bytes, length, out);
    }
    // A transfer that failed with a device error is still logged; one out of range or of no
    // sectors is not.
    if (outcome.status != DeviceStatus::OUT_OF_RANGE && count > 0) {
      log_.record(Transfer::READ, first_sector, count, requester_);
    }
  }
  last_outcome_ = outcome;
  return outcome;
}

GateOutcome SectorGate::read(uint64_t first_sector, uint32_t count, uint8_t* out) {
  const uint32_t length = count * device_.sector_size_bytes();
  return read_through(first_sector, count, 0, length, out, [&] {
    if (read_from_ahead(first_sector, count, 0, length, out)) return DeviceStatus::OK;
    return device_.read_sectors(first_sector, count, out);
  });
}

GateOutcome SectorGate::read_bytes(uint64_t first_sector, uint32_t count, uint32_t skip_bytes,
                                   uint32_t length, uint8_t* out) {
  return read_through(first_sector, count, skip_bytes, length, out, [&] {
    if (read_from_ahead(first_sector, count, skip_bytes, length, out)) return DeviceStatus::OK;
    return device_.read_sector_bytes(first_sector, count, skip_bytes, length, out);
  });
}

bool SectorGate::ahead_holds(uint64_t first_sector, uint32_t count) const {
  return ahead_count_ > 0 && first_sector >= ahead_first_ &&
         first_sector - ahead_first_ < ahead_count_ &&
         count <= ahead_count_ - (first_sector - ahead_first_);
}

void SectorGate::read_ahead(uint64_t first_sector, uint32_t count) {
  if (power_.is_off() || count <= 1 || ahead_holds(first_sector, count)) return;
  // Sectors with a waiting write are not read ahead: the copy would hold the device's old bytes
  // and stay stale after the hand-over, since collect() has already run for that write.
  if (!device_.contains(first_sector, count) || batch_.overlaps(first_sector, count)) return;
  const size_t bytes = static_cast<size_t>(count) * device_.sector_size_bytes();
  if (bytes > ahead_room_) {
    // Left uninitialised: the read below fills it, or nothing is kept.
    ahead_bytes_.reset(new uint8_t[bytes]);
    ahead_room_ = bytes;
  }
  // Emptied first, because a failed read may leave the buffer partly overwritten. The failure is
  // not reported; a later read of these sectors asks the device itself.
  ahead_count_ = 0;
  if (device_.read_sectors(first_sector, count, ahead_bytes_.get()) != DeviceStatus::OK) return;
  ahead_first_ = first_sector;
  ahead_count_ = count;
}

bool SectorGate::read_from_ahead(uint64_t first_sector, uint32_t count, uint32_t skip_bytes,
                                 uint32_t length, uint8_t* out) const {
  if (!ahead_holds(first_sector, count)) return false;
  const size_t start =
      static_cast<size_t>(first_sector - ahead_first_) * device_.sector_size_bytes() + skip_bytes;
  std::memcpy(out, ahead_bytes_.get() + start, length);
  return true;
}

GateOutcome SectorGate::write(uint64_t first_sector, uint32_t count, const uint8_t* in) {
  if (!armed_) {
    ahead_count_ = 0;
    return {device_.write_sectors(first_sector, count, in), 0};
  }
  // Failed until write_through returns: a cut inside it leaves by PowerCut,
  // and the outcome it leaves behind must not read as a write that landed.
  last_outcome_ = {DeviceStatus::IO_ERROR, 0};
  last_outcome_ = write_through(first_sector, count, in);
  return last_outcome_;
}

// The checks run before anything is collected, logged or counted, so a refused write leaves no
// trace in the batch. A fault knob is looked at before the read-only state and wins on a
// write-protected device.
GateOutcome SectorGate::write_through(uint64_t first_sector, uint32_t count, const uint8_t* in) {
  if (power_.is_off()) return {DeviceStatus::IO_ERROR, 0};
  if (const SectorFault* fault = fault_in(config_.write_errors, first_sector, count)) {
    return {DeviceStatus::IO_ERROR, fault->code != 0 ? fault->code : DEFAULT_WRITE_ERROR_CODE};
  }
  if (count == 0) return {DeviceStatus::OK, 0};
  if (device_.is_read_only()) return {DeviceStatus::READ_ONLY, 0};
  if (!device_.contains(first_sector, count)) return {DeviceStatus::OUT_OF_RANGE, 0};
  if (const auto refused = batch_.refusal()) return {*refused, 0};

  uint32_t allowed = count;
  bool cut_strikes = false;
  if (config_.cut_after_writes) {
    const uint64_t limit = *config_.cut_after_writes;
    // With a limit of 10 and 8 sectors written, a write of 5 lets 2 through and then cuts; a write
    // of exactly 2 also cuts. A limit already reached lets nothing through.
    const uint64_t left = limit > sector_writes_ ? limit - sector_writes_ : 0;
    if (left <= count) {
      allowed = static_cast<uint32_t>(left);
      cut_strikes = true;
    }
  }
  if (allowed > 0) {
    collect(first_sector, allowed, in);
    log_.record(Transfer::WRITE, first_sector, allowed, requester_);
    sector_writes_ += allowed;
    if (requester_ == Requester::ABSOLUTE_SERVICES) ++absolute_write_generation_;
  }
  GateOutcome outcome;
  // Outside a batch, before a cut, and past the batch's bound, what was let
  // through reaches the device now.
  if (!batch_.is_open() || cut_strikes || batch_.passes_bound()) outcome = hand_over();
  // Comes after the hand-over: with the power off, hand_over() discards what waits instead of
  // writing it.
  if (cut_strikes) power_.cut();
  return outcome;
}

void SectorGate::collect(uint64_t first_sector, uint32_t count, const uint8_t* in) {
  // Sectors read ahead that this write covers are stale now.
  if (ahead_count_ > 0 && first_sector < ahead_first_ + ahead_count_ &&
      ahead_first_ < first_sector + count) {
    // The whole copy goes, not just the overlap: with sectors 100 to 107 held, a write at 107
    // drops it and one at 108 does not.
    ahead_count_ = 0;
  }
  batch_.collect(first_sector, count, in);
}

GateOutcome SectorGate::end_batch() {
  // Writes that wait across calls stay in the batch, so a failure of theirs shows up only at a
  // later hand-over.
  if (!batch_.end() || batch_.waits_across_calls()) return {};
  return hand_over();
}

GateOutcome SectorGate::hand_over() {
  // Nothing the machine would do after a cut may reach the volume.
  if (power_.is_off()) {
    // Asked before discard() empties the batch; an error is returned only when there were writes
    // to lose.
    const bool had_writes = !batch_.is_empty();
    batch_.discard();
    return had_writes ? GateOutcome{DeviceStatus::IO_ERROR, 0} : GateOutcome{};
  }
  return {batch_.hand_over(), 0};
}

}  // namespace machine::dos
