/*
 * Walks the merged back-up in memory, using the match table to find each entry's live twin. A
 * matched entry is compared with its twin by type, and a file takes the twin's size; an unmatched
 * one is judged by its start cluster. After that pass the back-up is checked for live entries it
 * would leave behind. A refusal can come after some sizes were already copied into the buffer.
 */
#include "backup/restore_checks.h"

#include <cstring>

#include "disk/volume_geometry.h"

namespace folioglyph {
namespace {

constexpr uint8_t FREE_MARK = 0x00;
constexpr uint16_t DIR_FILE_SIZE_BYTES = 4;

bool is_directory(const uint8_t* entry) {
  return (entry[DIR_ATTRIBUTE] & ATTRIBUTE_DIRECTORY) != 0;
}
bool is_label_or_long_name(const uint8_t* entry) {
  // Long-name pieces have attribute 0x0F, which includes the label bit, so one test catches both.
  return (entry[DIR_ATTRIBUTE] & ATTRIBUTE_VOLUME_LABEL) != 0;
}

// Entries wholly inside length bytes.
uint16_t whole_entries(uint16_t length) {
  return length / DIR_ENTRY_BYTES;
}

bool has_free_entry(const uint8_t* directory, uint16_t length) {
  // A cut-off last entry counts too: with length 40, the byte at 32 is still tested.
  for (uint32_t at = 0; at < length; at += DIR_ENTRY_BYTES) {
    if (directory[at] == FREE_MARK) return true;
  }
  return false;
}

// An in-use live entry that the back-up does not wholly cover.
bool live_runs_past(const uint8_t* live, uint16_t live_length, uint16_t backup_length) {
  for (uint32_t at = 0; at + DIR_ENTRY_BYTES <= live_length; at += DIR_ENTRY_BYTES) {
    const uint8_t* entry = live + at;
    if (entry[0] == FREE_MARK) return false;
    if (entry[0] != DELETED_MARK && at + DIR_ENTRY_BYTES > backup_length) return true;
  }
  return false;
}

}  // namespace

MergedBackup settle_merged_backup(uint8_t* backup, uint16_t backup_length, const uint8_t* live,
                                  uint16_t live_length, const MergeMatches& matches) {
  bool ended = false;
  for (uint16_t index = 0; index < whole_entries(backup_length); ++index) {
    uint8_t* entry = backup + index * DIR_ENTRY_BYTES;
    // Stays set for the rest of the walk, so unmatched leftovers behind the end are passed over.
    if (entry[0] == FREE_MARK) ended = true;
    if (matches[index] == 0) {
      if (ended || entry[0] == DELETED_MARK || is_label_or_long_name(entry)) continue;
      // An empty file has start cluster 0 and may go unmatched.
      if (load_u16(entry, DIR_START_CLUSTER) >= FIRST_DATA_CLUSTER) {
        return MergedBackup::UNFOUND_IN_TARGET;
      }
      continue;
    }
    // Matches count from 1: a 3 means live entry 2, at byte 64.
    const uint8_t* twin = live + (matches[index] - 1) * DIR_ENTRY_BYTES;
    if (is_directory(entry) != is_directory(twin)) return MergedBackup::UNFOUND_IN_TARGET;
    // A long-name piece keeps its characters there.
    if (!is_directory(entry) && !is_label_or_long_name(entry) && !is_label_or_long_name(twin)) {
      std::memcpy(entry + DIR_FILE_SIZE, twin + DIR_FILE_SIZE, DIR_FILE_SIZE_BYTES);
    }
  }
  // A free entry ends the listing and hides what follows. Without one, a 64-byte back-up leaves an
  // in-use live entry at byte 64 visible (64 + 32 > 64).
  if (!has_free_entry(backup, backup_length) && live_runs_past(live, live_length, backup_length)) {
    return MergedBackup::UNFOUND_IN_TARGET;
  }
  return MergedBackup::SOUND;
}

}  // namespace folioglyph
