/*
 * Walks the slots of one directory and hands out one entry per call of next(), converted by
 * entry_info(). When the gate's absolute-write generation has changed, the cursor is rebuilt and
 * moved past the slots already seen before the walk goes on. The end of the directory or a device
 * error sets finished_, so an error is reported once and later calls give NO_MORE_FILES.
 */
#include "machine/dos/fat_search.h"

#include <cstring>

#include "machine/fat/directory_entry.h"

namespace machine::dos {

using platform::DosError;
using platform::DosResult;

EntryInfo entry_info(const uint8_t* entry32) {
  EntryInfo info;
  std::memcpy(info.name.data(), entry32 + fat::DIR_NAME, info.name.size());
  info.attribute = entry32[fat::DIR_ATTRIBUTE];
  info.time = fat::load_u16(entry32, fat::DIR_TIME);
  info.date = fat::load_u16(entry32, fat::DIR_DATE);
  info.size_bytes = fat::entry_file_size(entry32);
  return info;
}

FatSearch::FatSearch(fat::FatVolume& volume, SectorGate& gate, uint32_t cluster)
    : volume_(volume),
      gate_(gate),
      cluster_(cluster),
      generation_(gate.absolute_write_generation()) {
  cursor_.emplace(volume_, cluster_);
}

DosResult<EntryInfo> FatSearch::next() {
  if (finished_) return DosResult<EntryInfo>::failure(DosError::NO_MORE_FILES);
  if (generation_ != gate_.absolute_write_generation()) {
    generation_ = gate_.absolute_write_generation();
    cursor_.emplace(volume_, cluster_);
    // slots_passed_ also counts deleted and long-name slots: if the last entry came from the fifth
    // slot, five are skipped and the sixth is read next.
    for (uint32_t slot = 0; slot < slots_passed_; ++slot) {
      if (!cursor_->next()) break;
    }
  }
  while (cursor_->next()) {
    ++slots_passed_;
    const uint8_t* entry = cursor_->entry();
    if (fat::is_end_entry(entry)) break;  // DOS looks no further than a never-used slot
    if (fat::is_deleted_entry(entry) || fat::is_long_name_entry(entry)) continue;
    return DosResult<EntryInfo>::success(entry_info(entry));
  }
  finished_ = true;
  if (cursor_->status() != fat::DeviceStatus::OK) {
    return DosResult<EntryInfo>::failure(file_service_error(cursor_->status()));
  }
  return DosResult<EntryInfo>::failure(DosError::NO_MORE_FILES);
}

}  // namespace machine::dos
