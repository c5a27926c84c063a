#include "machine/dos/sector_gate.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <unordered_map>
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
    // A read sees what the service wrote before it: collected writes it
    // touches go to the device first.
    if (collected_overlaps(first_sector, count)) outcome = hand_over();
    if (outcome.ok()) outcome = {device_read(), 0};
    if (outcome.status != DeviceStatus::OUT_OF_RANGE && count > 0) {
      log_.record(Transfer::READ, first_sector, count, requester_);
    }
  }
  last_outcome_ = outcome;
  return outcome;
}

GateOutcome SectorGate::read(uint64_t first_sector, uint32_t count, uint8_t* out) {
  const uint32_t length = count * device_.sector_size_bytes();
  return read_through(first_sector, count, [&] {
    if (read_from_ahead(first_sector, count, 0, length, out)) return DeviceStatus::OK;
    return device_.read_sectors(first_sector, count, out);
  });
}

GateOutcome SectorGate::read_bytes(uint64_t first_sector, uint32_t count, uint32_t skip_bytes,
                                   uint32_t length, uint8_t* out) {
  return read_through(first_sector, count, [&] {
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
  if (!device_.contains(first_sector, count) || collected_overlaps(first_sector, count)) return;
  ahead_bytes_.resize(static_cast<size_t>(count) * device_.sector_size_bytes());
  if (device_.read_sectors(first_sector, count, ahead_bytes_.data()) != DeviceStatus::OK) {
    ahead_count_ = 0;
    return;
  }
  ahead_first_ = first_sector;
  ahead_count_ = count;
}

bool SectorGate::read_from_ahead(uint64_t first_sector, uint32_t count, uint32_t skip_bytes,
                                 uint32_t length, uint8_t* out) const {
  if (!ahead_holds(first_sector, count)) return false;
  const size_t start =
      static_cast<size_t>(first_sector - ahead_first_) * device_.sector_size_bytes() + skip_bytes;
  std::memcpy(out, ahead_bytes_.data() + start, length);
  return true;
}

GateOutcome SectorGate::write(uint64_t first_sector, uint32_t count, const uint8_t* in) {
  if (!armed_) {
    ahead_count_ = 0;
    return {device_.write_sectors(first_sector, count, in), 0};
  }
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
  if (allowed > 0) {
    collect(first_sector, allowed, in);
    log_.record(Transfer::WRITE, first_sector, allowed, requester_);
    sector_writes_ += allowed;
    if (requester_ == Requester::ABSOLUTE_SERVICES) ++absolute_write_generation_;
  }
  GateOutcome outcome;
  // Outside a batch, and before a cut, what was let through reaches the device now.
  if (batch_depth_ == 0 || cut_strikes) outcome = hand_over();
  if (cut_strikes) power_.cut();
  return outcome;
}

void SectorGate::collect(uint64_t first_sector, uint32_t count, const uint8_t* in) {
  const size_t length = static_cast<size_t>(count) * device_.sector_size_bytes();
  // Sectors read ahead that this write covers are stale now.
  if (ahead_count_ > 0 && first_sector < ahead_first_ + ahead_count_ &&
      ahead_first_ < first_sector + count) {
    ahead_count_ = 0;
  }
  const size_t offset = collected_bytes_.size();
  collected_bytes_.insert(collected_bytes_.end(), in, in + length);
  if (!collected_.empty()) {
    CollectedRun& last = collected_.back();
    if (last.first_sector + last.count == first_sector) {
      last.count += count;
      return;
    }
  }
  collected_.push_back({first_sector, count, offset});
}

bool SectorGate::collected_overlaps(uint64_t first_sector, uint64_t count) const {
  return std::any_of(collected_.begin(), collected_.end(), [&](const CollectedRun& run) {
    return first_sector < run.first_sector + run.count && run.first_sector < first_sector + count;
  });
}

GateOutcome SectorGate::end_batch() {
  if (batch_depth_ > 0) --batch_depth_;
  if (batch_depth_ > 0) return {};
  return hand_over();
}

GateOutcome SectorGate::hand_over() {
  // However it ends, nothing is left collected (the buffers keep their room).
  struct ClearCollected {
    SectorGate& gate;
    ~ClearCollected() {
      gate.collected_.clear();
      gate.collected_bytes_.clear();
    }
  } clear_collected{*this};
  if (collected_.empty()) return {};
  // Nothing the machine would do after a cut may reach the volume.
  if (power_.is_off()) return {DeviceStatus::IO_ERROR, 0};
  if (journal_ != nullptr) {
    const DeviceStatus journaled = journal_collected();
    if (journaled != DeviceStatus::OK) {
      journal_->handed_over(false);
      lost_writes_ = journaled;
      return {journaled, 0};
    }
  }
  for (const CollectedRun& run : collected_) {
    const DeviceStatus status =
        device_.write_sectors(run.first_sector, run.count, collected_bytes(run));
    if (status != DeviceStatus::OK) {
      if (journal_ != nullptr) journal_->handed_over(false);
      lost_writes_ = status;
      return {status, 0};
    }
  }
  if (journal_ != nullptr) journal_->handed_over(true);
  return {};
}

// A run that writes forward (a file growing cluster by cluster) would need a
// journal sync for each of its service calls; the journal keeps the old bytes
// of the sectors ahead of it instead, so that most calls need none. The reach
// doubles while the writes keep going forward, from the first to the last.
constexpr uint32_t KEEP_AHEAD_FIRST_BYTES = 1024 * 1024;
constexpr uint32_t KEEP_AHEAD_MOST_BYTES = 4 * 1024 * 1024;
// A run this long is a write going forward from its first call on.
constexpr uint32_t FORWARD_RUN_SECTORS = 8;

DeviceStatus SectorGate::keep_ahead(uint64_t first_wanted, uint64_t wanted_end) {
  const uint32_t sector_bytes = device_.sector_size_bytes();
  if (first_wanted != kept_ahead_end_ && wanted_end - first_wanted < FORWARD_RUN_SECTORS) {
    keep_ahead_sectors_ = 0;
    kept_ahead_end_ = wanted_end;
    return DeviceStatus::OK;
  }
  if (first_wanted != kept_ahead_end_) keep_ahead_sectors_ = 0;
  keep_ahead_sectors_ = keep_ahead_sectors_ == 0 ? KEEP_AHEAD_FIRST_BYTES / sector_bytes
                                                 : std::min(keep_ahead_sectors_ * 2,
                                                            KEEP_AHEAD_MOST_BYTES / sector_bytes);
  const uint64_t end = std::min<uint64_t>(wanted_end + keep_ahead_sectors_, device_.sector_count());
  kept_ahead_end_ = wanted_end;
  if (end <= wanted_end) return DeviceStatus::OK;
  std::vector<uint8_t> old_bytes(static_cast<size_t>(end - wanted_end) * sector_bytes);
  const DeviceStatus status =
      device_.read_sectors(wanted_end, static_cast<uint32_t>(end - wanted_end), old_bytes.data());
  if (status != DeviceStatus::OK) return status;
  for (uint64_t sector = wanted_end; sector < end; ++sector) {
    if (!journal_->wants_old_bytes(sector)) continue;
    const uint8_t* bytes =
        old_bytes.data() + static_cast<size_t>(sector - wanted_end) * sector_bytes;
    if (!journal_->record(sector, bytes, nullptr)) return DeviceStatus::IO_ERROR;
  }
  kept_ahead_end_ = end;
  return DeviceStatus::OK;
}

// The undo record of every collected sector, in the order written, with
// the old bytes the journal still wants (a sector written twice in one batch
// has, the second time, the first write's bytes as its old ones), then one sync.
DeviceStatus SectorGate::journal_collected() {
  const uint32_t sector_bytes = device_.sector_size_bytes();
  std::unordered_map<uint64_t, const uint8_t*> written_before;
  std::vector<uint8_t> old_bytes;
  // The last run of sectors whose old bytes were wanted, for keeping ahead.
  std::optional<uint64_t> first_wanted;
  uint64_t wanted_end = 0;
  for (const CollectedRun& run : collected_) {
    bool wanted = false;
    for (uint32_t index = 0; index < run.count; ++index) {
      const uint64_t sector = run.first_sector + index;
      if (!journal_->wants_old_bytes(sector) || written_before.contains(sector)) continue;
      wanted = true;
      if (!first_wanted || sector != wanted_end) first_wanted = sector;
      wanted_end = sector + 1;
    }
    if (wanted) {
      old_bytes.resize(static_cast<size_t>(run.count) * sector_bytes);
      const DeviceStatus status =
          device_.read_sectors(run.first_sector, run.count, old_bytes.data());
      if (status != DeviceStatus::OK) return status;
    }
    for (uint32_t index = 0; index < run.count; ++index) {
      const uint64_t sector = run.first_sector + index;
      const uint8_t* new_bytes = collected_bytes(run) + static_cast<size_t>(index) * sector_bytes;
      const uint8_t* old_sector = nullptr;
      if (journal_->wants_old_bytes(sector)) {
        const auto earlier = written_before.find(sector);
        old_sector = earlier != written_before.end()
                         ? earlier->second
                         : old_bytes.data() + static_cast<size_t>(index) * sector_bytes;
      }
      if (!journal_->record(sector, old_sector, new_bytes)) return DeviceStatus::IO_ERROR;
      written_before[sector] = new_bytes;
    }
  }
  if (first_wanted) {
    const DeviceStatus kept = keep_ahead(*first_wanted, wanted_end);
    if (kept != DeviceStatus::OK) return kept;
  }
  return journal_->make_durable() ? DeviceStatus::OK : DeviceStatus::IO_ERROR;
}

}  // namespace machine::dos
