#pragma once
// Putting a journal's old bytes back: the last run by default, one chosen
// run, or every run. Several runs are undone as each in turn, newest first:
// each sector must hold what the run left there (or a cut run's earlier
// state), judged against what undoing the newer runs leaves. Whether a run
// is undone already is read from the image: all its sectors hold what they
// held before. Nothing is written unless every check holds (a cut undo left
// some sectors put back: they count as done), so undo is safe to cut and to
// run again. The journal then records the runs as undone, on this volume.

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
  bool all_runs = false;               // every run
  bool force = false;  // put back even sectors changed since, and what damage left intact
};

struct UndoOutcome {
  std::vector<uint32_t> runs;            // undone now, newest first
  std::vector<uint32_t> already_undone;  // their sectors held what they held before
  std::vector<uint32_t> wrote_nothing;   // runs with no sector to put back
  uint64_t sectors_restored = 0;         // sectors written
  uint64_t sectors_forced = 0;           // of them, changed since the run, put back by --force
  // With --force, what could not be put back (damaged records), one line each.
  std::vector<std::string> not_put_back;
};

// device: the volume the journal belongs to (sector 0 its boot sector).
// Fails with one line per refusal (another volume, a damaged journal, a
// sector changed since, no such run), having written nothing.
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
