#pragma once
// What each run of a journal changed, sector by sector, decoded: for a FAT
// sector the clusters whose links changed, for a directory sector the
// entries that changed. The text report and the JSON report both render it.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "machine/fat/block_device.h"
#include "machine/fat/result.h"
#include "machine/journal/journal_reader.h"

namespace machine::journal {

struct LinkChange {
  uint32_t cluster = 0;
  std::string before;  // "free", "end", "bad" or the next cluster
  std::string after;
};

struct EntryState {
  uint32_t slot = 0;  // in the sector
  std::string short_name;
  std::string long_name;  // empty without one
  uint8_t attributes = 0;
  uint32_t cluster = 0;
  uint32_t size = 0;
};

enum class EntryChangeKind : uint8_t { ADDED, REMOVED, CHANGED, RENAMED };

struct EntryChange {
  EntryChangeKind kind = EntryChangeKind::CHANGED;
  std::optional<EntryState> before;
  std::optional<EntryState> after;
};

// What a sector holds now, against what the run left there.
enum class SectorState : uint8_t {
  AS_WRITTEN,     // the run's bytes (or, without an image, not known otherwise)
  REFUSED,        // every write of it was refused: it did not reach the image
  UNCHANGED,      // written with the bytes it held
  UNDONE,         // it holds what it held before the run
  CHANGED_SINCE,  // another program's bytes: decoded as they are now
  NOT_READ,       // the image could not show it
};

struct SectorChange {
  uint64_t sector = 0;
  std::string place;  // "root directory", "cluster 57 of \WORK\A.TXT"
  std::string owner;  // "file \WORK\A.TXT", empty outside a file or directory
  uint32_t cluster = 0;
  SectorState state = SectorState::AS_WRITTEN;
  bool decoded = false;  // the bytes it was left with are known
  std::vector<LinkChange> links;
  std::vector<EntryChange> entries;
};

struct RunChanges {
  uint32_t number = 0;  // from 1
  const JournalRun* run = nullptr;
  std::vector<SectorChange> sectors;  // in the order first written
};

struct ChangeModel {
  std::vector<RunChanges> runs;
};

// image: the volume as it is now, or null (see change_report.h). Fails with
// one line when the journal's header describes no volume that can be decoded.
fat::Result<ChangeModel> model_changes(const Journal& journal, fat::BlockDevice* image);

}  // namespace machine::journal
