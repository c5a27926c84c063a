#pragma once
// RESTORE: a back-up written over a live sub-directory that holds the same
// names at other clusters (a copy that lost its long names). Each live
// entry's start cluster is copied into the back-up entry of the same name,
// in memory; only when every entry DOS counts in the target was matched, and
// the user says so, is the adjusted back-up written over the target.

#include <array>
#include <cstdint>

#include "disk/dir_entry.h"

namespace folioglyph {

struct BackupParts;

// The back-up and the live directory are each taken with one read of at most
// this many bytes; a back-up that fills it is refused as too long.
constexpr uint16_t RESTORE_MAX = 65000;
// The longest back-up name typed at RESTORE's prompt.
constexpr uint16_t RESTORE_NAME_CHARACTERS = 69;
// Back-up entry index -> 1 + the index of the live entry whose start cluster
// merge_clusters copied into it last; 0 when it copied none.
constexpr uint16_t RESTORE_MAX_ENTRIES = (RESTORE_MAX + DIR_ENTRY_BYTES - 1) / DIR_ENTRY_BYTES;
using MergeMatches = std::array<uint16_t, RESTORE_MAX_ENTRIES>;

// Entered with key 1 of the choice screen. Returns to the main loop, or
// abandons the command after its message; nothing is written before P is
// pressed at the proceed question.
void restore_command(BackupParts& parts);

// For each live entry at L (32 apart, below live_length), searches the
// back-up entry by entry for the same 11 name bytes, compared raw; a match
// gets the live bytes 26-27. Free (first two bytes 0) and deleted (0xE5)
// live entries are not compared. The search starts at the back-up's first
// entry after a match and at its third (past "." and "..") after a miss or
// a skipped entry. Returns match_count, and records each copy in matches
// when given (cleared first).
// backup and live are work blocks: the comparisons may look up to 64 bytes
// past backup_length and 32 past live_length, so both must extend that far.
uint16_t merge_clusters(uint8_t* backup, uint16_t backup_length, const uint8_t* live,
                        uint16_t live_length, MergeMatches* matches = nullptr);

}  // namespace folioglyph
