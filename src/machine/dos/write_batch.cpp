#include "machine/dos/write_batch.h"

#include <algorithm>
#include <cstring>

namespace machine::dos {

using fat::DeviceStatus;

bool WriteBatch::end() {
  if (depth_ > 0) --depth_;
  if (depth_ > 0) return false;
  if (!waits_across_calls_) refusal_.reset();
  whole_ = false;
  return true;
}

void WriteBatch::collect(uint64_t first_sector, uint32_t count, const uint8_t* in) {
  const uint32_t sector_bytes = device_.sector_size_bytes();
  // Room for a bounded batch from the start: growing by doubling would copy
  // what waits and touch fresh pages each time (the room is only address
  // space until written).
  if (collected_bytes_.capacity() == 0) collected_bytes_.reserve(WRITE_BATCH_ROOM_BYTES);
  if (!collected_.empty()) {
    // The last run's bytes end the buffer, so it can take the write in place
    // and grow at its end.
    CollectedRun& last = collected_.back();
    const uint64_t last_end = last.first_sector + last.count;
    if (first_sector >= last.first_sector && first_sector <= last_end) {
      const uint64_t over = std::min<uint64_t>(count, last_end - first_sector);
      const size_t at = last.offset + static_cast<size_t>(first_sector - last.first_sector) *
                                          sector_bytes;
      std::memcpy(collected_bytes_.data() + at, in, static_cast<size_t>(over) * sector_bytes);
      collected_bytes_.insert(collected_bytes_.end(), in + over * sector_bytes,
                              in + static_cast<size_t>(count) * sector_bytes);
      last.count += static_cast<uint32_t>(count - over);
      return;
    }
  }
  const size_t offset = collected_bytes_.size();
  collected_bytes_.insert(collected_bytes_.end(), in, in + static_cast<size_t>(count) * sector_bytes);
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

template <typename BytesOf>
void WriteBatch::copy_wanted(uint32_t skip_bytes, uint32_t length, uint8_t* out,
                             BytesOf bytes_of) const {
  const uint32_t sector_bytes = device_.sector_size_bytes();
  size_t at = skip_bytes;
  for (uint32_t done = 0; done < length;) {
    const size_t index = at / sector_bytes;
    const size_t inside = at % sector_bytes;
    const auto piece =
        static_cast<uint32_t>(std::min<size_t>(sector_bytes - inside, length - done));
    if (const uint8_t* sector = bytes_of(index)) std::memcpy(out + done, sector + inside, piece);
    done += piece;
    at += piece;
  }
}

bool WriteBatch::serve(uint64_t first_sector, uint32_t count, uint32_t skip_bytes,
                       uint32_t length, uint8_t* out) const {
  if (count == 0 || collected_.empty()) return false;
  for (uint32_t index = 0; index < count; ++index) {
    if (latest_bytes(first_sector + index) == nullptr) return false;
  }
  copy_wanted(skip_bytes, length, out,
              [&](size_t index) { return latest_bytes(first_sector + index); });
  return true;
}

void WriteBatch::overlay(uint64_t first_sector, uint32_t count, uint32_t skip_bytes,
                         uint32_t length, uint8_t* out) const {
  if (!overlaps(first_sector, count)) return;
  copy_wanted(skip_bytes, length, out,
              [&](size_t index) { return latest_bytes(first_sector + index); });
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
  DeviceStatus status = journal_ != nullptr ? journal_collected() : DeviceStatus::OK;
  for (auto run = collected_.begin(); run != collected_.end() && status == DeviceStatus::OK;
       ++run) {
    status = device_.write_sectors(run->first_sector, run->count, collected_bytes(*run));
  }
  // The journal is told whether the writes it holds reached the image.
  if (journal_ != nullptr) journal_->handed_over(status == DeviceStatus::OK);
  if (status != DeviceStatus::OK) {
    lost_writes_ = status;
    if (is_open() || waits_across_calls_) refusal_ = status;
  }
  return status;
}

// The device's bytes of collected run at into old_bytes_, unless an earlier
// read there holds them already. One read takes the run and the runs soon
// after it that go on from its end on the disk (a file's clusters, between
// their FAT writes), up to a bound: nothing reaches the device before every
// record is made, so what was read stays what the device holds.
DeviceStatus WriteBatch::read_old_bytes(size_t at) {
  const CollectedRun& run = collected_[at];
  const uint64_t run_end = run.first_sector + run.count;
  if (run.first_sector >= old_first_ && run_end <= old_first_ + old_count_) {
    return DeviceStatus::OK;
  }
  const uint32_t sector_bytes = device_.sector_size_bytes();
  const uint64_t most_sectors = std::max<uint64_t>(run.count, OLD_BYTES_READ_BYTES / sector_bytes);
  uint64_t end = run_end;
  size_t passed = 0;  // runs looked at since the read last grew
  for (size_t next = at + 1; next < collected_.size() && passed < OLD_BYTES_LOOKAHEAD_RUNS;
       ++next) {
    const CollectedRun& later = collected_[next];
    const uint64_t later_end = later.first_sector + later.count;
    if (later.first_sector < run.first_sector || later.first_sector > end || later_end <= end) {
      ++passed;
      continue;
    }
    if (later_end - run.first_sector > most_sectors) break;
    end = later_end;
    passed = 0;
  }
  old_count_ = 0;
  auto read = [&](uint64_t count) {
    old_bytes_.resize(static_cast<size_t>(count) * sector_bytes);
    const DeviceStatus status =
        device_.read_sectors(run.first_sector, static_cast<uint32_t>(count), old_bytes_.data());
    if (status == DeviceStatus::OK) {
      old_first_ = run.first_sector;
      old_count_ = count;
    }
    return status;
  };
  const DeviceStatus status = read(end - run.first_sector);
  // A failure past the run is not the run's: it meets its own sectors alone.
  return status == DeviceStatus::OK || end == run_end ? status : read(run.count);
}

// The undo record of every collected sector, in the order written, with
// the old bytes the journal still wants (a sector written twice in one batch
// has, the second time, the first write's bytes as its old ones), then one sync.
DeviceStatus WriteBatch::journal_collected() {
  const uint32_t sector_bytes = device_.sector_size_bytes();
  // Where each sector's bytes were last written in this batch.
  fat::SectorMap<const uint8_t*>& written_before = written_before_;
  written_before.clear();
  // The device may have changed since the last hand-over read it.
  old_count_ = 0;
  for (size_t at = 0; at < collected_.size(); ++at) {
    const CollectedRun& run = collected_[at];
    bool wanted = false;
    for (uint32_t index = 0; index < run.count && !wanted; ++index) {
      const uint64_t sector = run.first_sector + index;
      wanted = journal_->wants_old_bytes(sector) && !written_before.contains(sector);
    }
    if (wanted) {
      const DeviceStatus status = read_old_bytes(at);
      if (status != DeviceStatus::OK) return status;
    }
    for (uint32_t index = 0; index < run.count; ++index) {
      const uint64_t sector = run.first_sector + index;
      const uint8_t* new_bytes = collected_bytes(run) + static_cast<size_t>(index) * sector_bytes;
      const uint8_t* old_sector = nullptr;
      if (journal_->wants_old_bytes(sector)) {
        const uint8_t* const* earlier = written_before.find(sector);
        old_sector =
            earlier != nullptr
                ? *earlier
                : old_bytes_.data() + static_cast<size_t>(sector - old_first_) * sector_bytes;
      }
      if (!journal_->record(sector, old_sector, new_bytes)) return DeviceStatus::IO_ERROR;
      written_before.set(sector, new_bytes);
    }
  }
  return journal_->make_durable() ? DeviceStatus::OK : DeviceStatus::IO_ERROR;
}

}  // namespace machine::dos
