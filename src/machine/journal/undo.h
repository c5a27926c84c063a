#pragma once
// Putting a journal's old bytes back: the last run by default, one chosen
// run, or every run not undone yet. Nothing is written unless every sector
// to put back still holds what the runs wrote or what it held before (a cut
// run left some unwritten; a cut undo left some put back), so undo is safe
// to cut and to run again. The journal then records the runs as undone.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "machine/fat/block_device.h"
#include "machine/fat/result.h"
#include "machine/journal/journal_reader.h"

namespace machine::journal {

struct UndoRequest {
  std::optional<uint32_t> run_number;  // from 1; none: the last run
  bool all_runs = false;               // every run not undone yet
  bool force = false;                  // put back even sectors changed since
};

struct UndoOutcome {
  std::vector<uint32_t> runs;  // undone now, newest first
  uint64_t sectors_restored = 0;
  uint64_t sectors_forced = 0;  // changed since the run, put back by --force
  std::string note;             // when nothing was to be done, why
};

// device: the volume the journal belongs to (sector 0 its boot sector).
// Fails with one line per refusal (another volume, a sector changed since,
// no such run), having written nothing.
fat::Result<UndoOutcome> undo_runs(const std::string& journal_path, fat::BlockDevice& device,
                                   const UndoRequest& request, uint64_t time_seconds);

// The sectors the chosen runs wrote, each with the bytes it held before the
// first of them, and the hashes that say a sector is still theirs.
struct SectorHistory {
  uint64_t sector = 0;
  std::vector<uint8_t> before;         // what the first chosen run found there
  std::vector<uint64_t> known_hashes;  // of what the runs wrote or found there
  uint32_t last_run = 0;               // the newest chosen run that wrote it (from 1)
  uint64_t last_written_hash = 0;      // what that run left there
};
// In the order first written.
std::vector<SectorHistory> sector_histories(const Journal& journal,
                                            const std::vector<uint32_t>& run_numbers);

}  // namespace machine::journal
