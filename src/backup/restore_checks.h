#pragma once
// What RESTORE checks of the merged back-up before it asks to proceed, once
// every entry DOS counts in the target was matched: the write must not leave
// an entry that points at clusters the live directory no longer owns, nor a
// size that disagrees with its chain, nor live entries beside the restored
// ones.

#include <cstdint>

#include "backup/restore_command.h"
#include "disk/dir_entry.h"

namespace folioglyph {

enum class MergedBackup : uint8_t { SOUND, UNFOUND_IN_TARGET };

// Copies each matched file's size (bytes 28-31) from its live twin, so that
// the restored size agrees with the live chain. UNFOUND_IN_TARGET when
// - a back-up entry before the back-up's first free entry (first byte 0),
//   not deleted, not a long-name piece or label, with a start cluster of 2
//   or more, got no live start cluster (its clusters may belong to another
//   file by now; a name twice in the back-up leaves its second unmatched);
// - a file was matched to a directory, or a directory to a file;
// - the back-up has no free entry and the live directory has in-use entries
//   (before its own first free entry) not wholly covered by the back-up,
//   which would stay visible beside the restored ones.
MergedBackup settle_merged_backup(uint8_t* backup, uint16_t backup_length, const uint8_t* live,
                                  uint16_t live_length, const MergeMatches& matches);

}  // namespace folioglyph
