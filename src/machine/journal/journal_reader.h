#pragma once
// Reading an undo journal back: its volume, and each run with its sector
// records in the order they were written. Reading stops at the first item
// that is torn or does not check out; everything before it counts.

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
};

struct JournalRun {
  uint64_t time_seconds = 0;  // since 1970, UTC
  std::string program;
  std::string command_line;
  std::vector<SectorRecord> records;
  bool undone = false;
};

struct Journal {
  VolumeIdentity volume;
  std::vector<JournalRun> runs;
  uint64_t valid_bytes = 0;  // where the last sound item ends
  bool torn = false;         // bytes follow that do not make a sound item
};

// True when the journal belongs to the volume: the same size and boot sector
// (or the boot sector the journal's runs last wrote there).
bool journal_belongs_to(const Journal& journal, const VolumeIdentity& volume);

// The journal in bytes; a failure when they hold no journal header.
fat::Result<Journal> parse_journal(const std::vector<uint8_t>& bytes);
// The journal in the file at path (one-line failures name the path).
fat::Result<Journal> read_journal(const std::string& path);

}  // namespace machine::journal
