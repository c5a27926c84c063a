#pragma once
// find first / find next over one directory of a FAT volume. The search
// keeps its place as a slot number; after an absolute write it reads the
// directory afresh up to that place, so it never hands out a stale entry.

#include <cstdint>
#include <optional>

#include "machine/dos/drive.h"
#include "machine/dos/sector_gate.h"
#include "machine/fat/directory_cursor.h"

namespace machine::dos {

class FatSearch final : public DirectorySearch {
 public:
  // cluster 0 is the root directory. volume and gate outlive the search.
  FatSearch(fat::FatVolume& volume, SectorGate& gate, uint32_t cluster);

  platform::DosResult<EntryInfo> next() override;

 private:
  fat::FatVolume& volume_;
  SectorGate& gate_;
  uint32_t cluster_;
  std::optional<fat::DirectoryCursor> cursor_;
  uint64_t generation_;
  uint32_t slots_passed_ = 0;
  bool finished_ = false;
};

// What find and open see of a 32-byte entry.
EntryInfo entry_info(const uint8_t* entry32);

}  // namespace machine::dos
