#pragma once
// Reading an undo journal back: its volume, and each run with its sector
// records in the order they were written. A batch counts once its commit
// item checks; a batch with no intact commit at the end of the file is torn
// by a cut (never synced, so none of its writes reached the image) and is
// ignored; a bad item followed by an intact commit is damage, told apart
// and never taken for a cut. A version-1 journal stops at its first bad item.

#include <cstdint>
#include <string>
#include <vector>

#include "machine/fat/result.h"
#include "machine/journal/journal_format.h"

namespace machine::journal {

struct SectorRecord {
  bool written = true;  // false: old bytes kept ahead of a write that may not have come
  uint64_t sector = 0;
  uint64_t new_hash = 0;           // of the bytes the run wrote there
  std::vector<uint8_t> old_bytes;  // what the sector held before; empty when the
                                   // run wrote it before (an earlier record holds them)
  std::vector<uint8_t> new_bytes;  // a change set's: the bytes the write puts there
  BatchOutcome outcome = BatchOutcome::UNKNOWN;  // of the batch the record is in
};

// "Run N was undone": a record of what was done, on which volume. Whether a
// run is undone on an image is read from the image's bytes, not from these.
struct UndoneMark {
  uint64_t time_seconds = 0;
  bool names_volume = false;  // version 1 marks do not
  uint64_t sector_count = 0;
  uint32_t serial = 0;
  uint64_t boot_hash = 0;
};

struct JournalRun {
  uint64_t time_seconds = 0;  // since 1970, UTC
  std::string program;
  std::string command_line;
  bool start_lost = false;  // its run item lies in a damaged part
  std::vector<SectorRecord> records;
  std::vector<UndoneMark> undone_marks;
  bool undone = false;  // some mark says so
};

// Bytes [offset, end) of the file that hold no sound batch although an intact
// commit follows: they were written and synced, and something changed them since.
struct JournalDamage {
  uint64_t offset = 0;     // the first byte that does not check
  uint64_t end = 0;        // where reading goes on
  uint32_t first_run = 0;  // the runs whose records may lie there (from 1)
  uint32_t last_run = 0;
};

// Which sector records a reading keeps.
enum class RecordsKept : uint8_t {
  ALL,
  BOOT_SECTOR,  // only those of sector 0, which journal_belongs_to reads (journal_summary.h)
};

struct Journal {
  uint32_t format_version = JOURNAL_FORMAT_VERSION;
  RecordsKept records_kept = RecordsKept::ALL;
  bool change_set = false;  // a scratch run's writes, to be applied, not undone
  VolumeIdentity volume;
  std::vector<JournalRun> runs;
  uint64_t valid_bytes = 0;  // where the last sound item (version 2: batch) ends
  bool torn = false;         // bytes follow that do not make a sound item or batch
  // The intact sector records of a torn tail (whose run is not known).
  std::vector<SectorRecord> torn_records;
  std::vector<JournalDamage> damage;

  bool damaged() const { return !damage.empty(); }
  // The first damage whose runs include run_number, or null.
  const JournalDamage* damage_touching(uint32_t run_number) const;
};

// True when the journal belongs to the volume: the same size, and a boot
// sector that the volume had at some point of the journal's runs (at the
// start, or as a run found or left it).
bool journal_belongs_to(const Journal& journal, const VolumeIdentity& volume);

// A journal is read whole into memory: no longer than this.
constexpr uint64_t MOST_JOURNAL_BYTES = uint64_t{1} << 30;
constexpr const char* JOURNAL_TOO_LONG = "longer than any undo journal";

// The journal in bytes; a failure when they hold no journal header.
fat::Result<Journal> parse_journal(const std::vector<uint8_t>& bytes);
// The journal in the regular file at path (one-line failures name the path).
fat::Result<Journal> read_journal(const std::string& path);

// Why a change set is not undone (nothing of it is on the image): for messages.
constexpr const char* CHANGE_SET_NOT_UNDONE =
    "a change set, not an undo journal: 'folioprep apply' writes it";

// "damaged at byte N (run K)", for messages.
std::string damage_text(const JournalDamage& damage);

}  // namespace machine::journal
