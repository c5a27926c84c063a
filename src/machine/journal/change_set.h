#pragma once
// Reading a change set for apply: its writes in the run's order, and whether
// an image holds what the run found (apply may write), what it left (applied
// already), or anything else (refused, naming the sectors).

#include <cstdint>
#include <vector>

#include "machine/fat/block_device.h"
#include "machine/fat/result.h"
#include "machine/journal/journal_reader.h"

namespace machine::journal {

// The writes of a change set, each record with its new bytes; a failure
// (one line) when the journal is no whole change set.
fat::Result<std::vector<const SectorRecord*>> change_set_writes(const Journal& change_set);

enum class ImageAgainstChangeSet : uint8_t {
  AS_FOUND,  // every sector holds what the run found there: apply writes it
  APPLIED,   // every sector holds what the run left there: nothing to do
};

// The image against the change set's writes: another volume, or a sector
// that holds neither what the run found nor (everywhere) what it left, is a
// failure naming it (at most a few sectors, with what they are).
fat::Result<ImageAgainstChangeSet> compare_with_change_set(
    const Journal& change_set, const std::vector<const SectorRecord*>& writes,
    fat::BlockDevice& device);

}  // namespace machine::journal
