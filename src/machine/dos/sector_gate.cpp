#include "machine/dos/sector_gate.h"

#include <vector>

namespace machine::dos {
namespace {

using fat::DeviceStatus;

// The first knob that covers a sector of [first, first + count).
const SectorFault* fault_in(const std::vector<SectorFault>& faults, uint64_t first,
                            uint32_t count) {
  for (const SectorFault& fault : faults) {
    if (fault.sector >= first && fault.sector - first < count) return &fault;
  }
  return nullptr;
}

}  // namespace

platform::AbsoluteDiskError absolute_code(const GateOutcome& outcome) {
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
    : device_(device), config_(config), power_(power) {}

template <typename DeviceRead>
GateOutcome SectorGate::read_through(uint64_t first_sector, uint32_t count,
                                     DeviceRead device_read) {
  if (!armed_) return {device_read(), 0};
  GateOutcome outcome;
  if (power_.is_off()) {
    outcome = {DeviceStatus::IO_ERROR, 0};
  } else if (const SectorFault* fault = fault_in(config_.read_errors, first_sector, count)) {
    outcome = {DeviceStatus::IO_ERROR, fault->code != 0 ? fault->code : DEFAULT_READ_ERROR_CODE};
  } else {
    outcome = {device_read(), 0};
    if (outcome.status != DeviceStatus::OUT_OF_RANGE && count > 0) {
      log_.record(Transfer::READ, first_sector, count, requester_);
    }
  }
  last_outcome_ = outcome;
  return outcome;
}

GateOutcome SectorGate::read(uint64_t first_sector, uint32_t count, uint8_t* out) {
  return read_through(first_sector, count,
                      [&] { return device_.read_sectors(first_sector, count, out); });
}

GateOutcome SectorGate::read_bytes(uint64_t first_sector, uint32_t count, uint32_t skip_bytes,
                                   uint32_t length, uint8_t* out) {
  return read_through(first_sector, count, [&] {
    return device_.read_sector_bytes(first_sector, count, skip_bytes, length, out);
  });
}

GateOutcome SectorGate::write(uint64_t first_sector, uint32_t count, const uint8_t* in) {
  if (!armed_) return {device_.write_sectors(first_sector, count, in), 0};
  last_outcome_ = {DeviceStatus::IO_ERROR, 0};
  last_outcome_ = write_through(first_sector, count, in);
  return last_outcome_;
}

GateOutcome SectorGate::write_through(uint64_t first_sector, uint32_t count, const uint8_t* in) {
  if (power_.is_off()) return {DeviceStatus::IO_ERROR, 0};
  if (const SectorFault* fault = fault_in(config_.write_errors, first_sector, count)) {
    return {DeviceStatus::IO_ERROR, fault->code != 0 ? fault->code : DEFAULT_WRITE_ERROR_CODE};
  }
  if (count == 0) return {DeviceStatus::OK, 0};
  if (device_.is_read_only()) return {DeviceStatus::READ_ONLY, 0};
  if (!device_.contains(first_sector, count)) return {DeviceStatus::OUT_OF_RANGE, 0};

  uint32_t allowed = count;
  bool cut_strikes = false;
  if (config_.cut_after_writes) {
    const uint64_t limit = *config_.cut_after_writes;
    const uint64_t left = limit > sector_writes_ ? limit - sector_writes_ : 0;
    if (left <= count) {
      allowed = static_cast<uint32_t>(left);
      cut_strikes = true;
    }
  }
  DeviceStatus status = DeviceStatus::OK;
  if (allowed > 0) {
    status = device_.write_sectors(first_sector, allowed, in);
    log_.record(Transfer::WRITE, first_sector, allowed, requester_);
    if (status == DeviceStatus::OK) sector_writes_ += allowed;
    if (requester_ == Requester::ABSOLUTE_SERVICES) ++absolute_write_generation_;
  }
  if (cut_strikes) power_.cut();
  return {status, 0};
}

}  // namespace machine::dos
