#include "machine/dos/write_batch.h"

#include <algorithm>
#include <cstring>
#include <unordered_map>

namespace machine::dos {

using fat::DeviceStatus;

bool WriteBatch::end() {
  if (depth_ > 0) --depth_;
  return depth_ == 0;
}

void WriteBatch::collect(uint64_t first_sector, uint32_t count, const uint8_t* in) {
  const size_t length = static_cast<size_t>(count) * device_.sector_size_bytes();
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

bool WriteBatch::overlaps(uint64_t first_sector, uint64_t count) const {
  return std::any_of(collected_.begin(), collected_.end(), [&](const CollectedRun& run) {
    return first_sector < run.first_sector + run.count && run.first_sector < first_sector + count;
  });
}

const uint8_t* WriteBatch::latest_bytes(uint64_t sector) const {
  for (auto run = collected_.rbegin(); run != collected_.rend(); ++run) {
    if (sector >= run->first_sector && sector - run->first_sector < run->count) {
      return collected_bytes(*run) +
             static_cast<size_t>(sector - run->first_sector) * device_.sector_size_bytes();
    }
  }
  return nullptr;
}

bool WriteBatch::serve(uint64_t first_sector, uint32_t count, uint32_t skip_bytes,
                       uint32_t length, uint8_t* out) const {
  if (count == 0 || collected_.empty()) return false;
  const uint32_t sector_bytes = device_.sector_size_bytes();
  std::vector<const uint8_t*> sectors(count);
  for (uint32_t index = 0; index < count; ++index) {
    sectors[index] = latest_bytes(first_sector + index);
    if (sectors[index] == nullptr) return false;
  }
  // The wanted bytes, sector by sector.
  size_t at = skip_bytes;
  for (uint32_t done = 0; done < length;) {
    const size_t index = at / sector_bytes;
    const size_t inside = at % sector_bytes;
    const uint32_t piece = static_cast<uint32_t>(std::min<size_t>(sector_bytes - inside, length - done));
    std::memcpy(out + done, sectors[index] + inside, piece);
    done += piece;
    at += piece;
  }
  return true;
}

WriteBatch::ReadFrom WriteBatch::before_read(uint64_t first_sector, uint32_t count,
                                             uint32_t skip_bytes, uint32_t length, uint8_t* out,
                                             DeviceStatus& handed) {
  handed = DeviceStatus::OK;
  if (serve(first_sector, count, skip_bytes, length, out)) return ReadFrom::BATCH;
  if (overlaps(first_sector, count)) handed = hand_over();
  return ReadFrom::DEVICE;
}

void WriteBatch::discard() {
  collected_.clear();
  collected_bytes_.clear();
}

DeviceStatus WriteBatch::hand_over() {
  // However it ends, nothing is left collected (the buffers keep their room).
  struct Discard {
    WriteBatch& batch;
    ~Discard() { batch.discard(); }
  } discard_at_end{*this};
  if (collected_.empty()) return DeviceStatus::OK;
  if (journal_ != nullptr) {
    const DeviceStatus journaled = journal_collected();
    if (journaled != DeviceStatus::OK) {
      lost_writes_ = journaled;
      return journaled;
    }
  }
  for (const CollectedRun& run : collected_) {
    const DeviceStatus status =
        device_.write_sectors(run.first_sector, run.count, collected_bytes(run));
    if (status != DeviceStatus::OK) {
      lost_writes_ = status;
      return status;
    }
  }
  return DeviceStatus::OK;
}

// A run that writes forward (a file growing cluster by cluster) would need a
// journal sync for each of its service calls; the journal keeps the old bytes
// of the sectors ahead of it instead, so that most calls need none. The reach
// doubles while the writes keep going forward, from the first to the last.
constexpr uint32_t KEEP_AHEAD_FIRST_BYTES = 1024 * 1024;
constexpr uint32_t KEEP_AHEAD_MOST_BYTES = 4 * 1024 * 1024;
// A run this long is a write going forward from its first call on.
constexpr uint32_t FORWARD_RUN_SECTORS = 8;

DeviceStatus WriteBatch::keep_ahead(uint64_t first_wanted, uint64_t wanted_end) {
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
DeviceStatus WriteBatch::journal_collected() {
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
