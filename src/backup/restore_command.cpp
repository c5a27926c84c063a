#include "backup/restore_command.h"

#include <cstring>

#include "backup/backup_parts.h"
#include "backup/replace_directory.h"
#include "backup/restore_checks.h"
#include "console/prompts.h"
#include "console/screen_text.h"
#include "disk/dir_entry.h"
#include "shared/abort.h"

namespace folioglyph {
namespace {

// After a miss the next live entry is searched from the back-up's third
// entry on, past "." and "..".
constexpr uint32_t SEARCH_AFTER_MISS = 2 * DIR_ENTRY_BYTES;
constexpr uint8_t PROCEED_KEY = 'P';

static_assert(RESTORE_MAX <= WORK_BLOCK_BYTES - 2 * DIR_ENTRY_BYTES);

constexpr auto RESTORE_HEADER = screen_text(
    attribute(0x0F), ST_CLEAR, attribute(0x4F),
    " Restore a Sub-Directory (example: copy/duplicate with lost LFNs) ", attribute(0x0E),
    ST_NEWLINE, ST_NEWLINE,
    "Compares file/dirnames (source & destination), then copies the cluster pointers", ST_NEWLINE,
    "(destination) to matched file/dirnames in Back Up (in Memory), then overwrites", ST_NEWLINE,
    "the destination sub-directory with the BU (adjusted cluster pointers).", ST_NEWLINE,
    ST_NEWLINE, attribute(0x07), " (overwrites the same clusters used by destination directory)",
    ST_NEWLINE, ST_NEWLINE, attribute(0x0A), "Enter directory", attribute(0x0F), " BackUp",
    attribute(0x0A), " filename > ", attribute(0x0F), ST_KEEP_CURSOR);

constexpr auto TOO_LONG = screen_text(ST_NEWLINE, ST_NEWLINE, attribute(ERROR_ATTRIBUTE),
                                      "Sorry, the directory is too long (exceeds buffer) ");
constexpr auto ROOT_REFUSED = screen_text(ST_NEWLINE, ST_NEWLINE, attribute(ERROR_ATTRIBUTE),
                                          "\"Restoring\" Root directory is NOT allowed ");
constexpr auto ENTRY_UNFOUND =
    screen_text(ST_NEWLINE, ST_NEWLINE, attribute(ERROR_ATTRIBUTE),
                "A file/s or dir/s in \"target\" dir unfound in file (aborting) ");
constexpr auto BACKUP_ENTRY_UNFOUND =
    screen_text(ST_NEWLINE, ST_NEWLINE, attribute(ERROR_ATTRIBUTE),
                "A file/s or dir/s in file unfound in \"target\" dir (aborting) ");
// Messages of the write path may follow below it, so the cursor stays.
constexpr auto PROCEED_QUESTION = screen_text(
    ST_NEWLINE, ST_NEWLINE, attribute(0x0A), "All files/dirs in \"target\" dir were found in file.",
    ST_NEWLINE, attribute(0x0F), "Esc", attribute(0x0A), " Aborts or", attribute(0x0F), " \"P\"",
    attribute(0x0A), " Proceed to overwrite \"target\" directory", ST_NEWLINE, ST_NEWLINE,
    ST_KEEP_CURSOR);

bool begins_with_dot_entry(const uint8_t* directory, uint16_t length) {
  return length >= DIR_ENTRY_BYTES && std::memcmp(directory, DOT_NAME, sizeof DOT_NAME) == 0;
}

// The typed name as it is: no upper-casing, blanks kept.
void take_typed_name(const uint8_t* typed_line, FileName& name) {
  uint16_t taken = 0;
  for (; taken < RESTORE_NAME_CHARACTERS && typed_line[taken] != 0; ++taken) {
    name[taken] = static_cast<char>(typed_line[taken]);
  }
  name[taken] = 0;
}

// Up to RESTORE_MAX bytes of the open input in one read, then the input is
// closed. Returns the bytes read.
uint16_t read_whole_input(BackupParts& parts) {
  parts.input_source.open_input();
  parts.input_source.read_block();
  parts.input_source.close_input();
  return parts.blocks.read_length;
}

// Esc: back to the main loop with nothing written; P (either case): go on.
void ask_to_proceed(BackupParts& parts) {
  parts.screen.print_text(PROCEED_QUESTION);
  for (;;) {
    KeyResult key = parts.keys.read_menu_key();
    if (key.kind == KeyKind::KEY_ESCAPE) abort_to_main_loop();
    if (key.kind == KeyKind::KEY_CHAR && key.char_code == PROCEED_KEY) return;
  }
}

}  // namespace

uint16_t merge_clusters(uint8_t* backup, uint16_t backup_length, const uint8_t* live,
                        uint16_t live_length, MergeMatches* matches) {
  if (matches != nullptr) matches->fill(0);
  uint16_t match_count = 0;
  uint32_t live_at = 0;
  uint32_t backup_at = 0;
  for (;;) {
    const uint8_t* live_entry = live + live_at;
    if ((live_entry[0] == 0 && live_entry[1] == 0) || live_entry[0] == DELETED_MARK) {
      live_at += DIR_ENTRY_BYTES;
      backup_at = SEARCH_AFTER_MISS;
    } else if (std::memcmp(live_entry + DIR_NAME, backup + backup_at + DIR_NAME, DIR_NAME_BYTES) ==
               0) {
      std::memcpy(backup + backup_at + DIR_START_CLUSTER, live_entry + DIR_START_CLUSTER, 2);
      if (matches != nullptr) {
        (*matches)[backup_at / DIR_ENTRY_BYTES] =
            static_cast<uint16_t>(live_at / DIR_ENTRY_BYTES + 1);
      }
      ++match_count;
      live_at += DIR_ENTRY_BYTES;
      backup_at = 0;
    } else {
      backup_at += DIR_ENTRY_BYTES;
      if (backup_at < backup_length) continue;  // the same live entry, further on
      live_at += DIR_ENTRY_BYTES;
      backup_at = SEARCH_AFTER_MISS;
    }
    if (live_at >= live_length) return match_count;
  }
}

void restore_command(BackupParts& parts) {
  CommandState& state = parts.command_state;
  WorkBlocks& blocks = parts.blocks;
  state.restore_mode = RestoreMode::RESTORING;
  blocks.block_size = RESTORE_MAX;
  parts.screen.print_text(RESTORE_HEADER);
  LineInput& line_input = parts.line_input;
  if (line_input.read_line(RESTORE_NAME_CHARACTERS) == LineResult::CANCELLED) {
    abort_to_main_loop();
  }
  FileName& input_name = parts.file_names.input_name;
  take_typed_name(line_input.input_line().data(), input_name);

  const uint16_t backup_length = read_whole_input(parts);
  if (backup_length == RESTORE_MAX) fail_command(parts.keys, TOO_LONG);
  // The whole block, with the zeros the reset left behind the back-up.
  std::memcpy(blocks.text_buffer, blocks.read_buffer, RESTORE_MAX);

  parts.dir_walk.ask_target_directory();
  if (is_set(state.root_target)) fail_command(parts.keys, ROOT_REFUSED);
  refuse_target_not_safe_to_overwrite(parts);
  parts.pointer_file.close_pointer();
  parts.sector_io.clear_read_buffer();
  static_assert(sizeof(POINTER_FILE_NAME) <= FILE_NAME_BYTES);
  std::memcpy(input_name.data(), POINTER_FILE_NAME, sizeof(POINTER_FILE_NAME));
  const uint16_t live_length = read_whole_input(parts);
  // A file named as the target: DOS counts nothing in it, its bytes match
  // nothing, and 0 of 0 would pass the count check, so P would write the
  // back-up over the file. A sub-directory begins with its "." entry (one that
  // DOS cannot count, past its path limit, then fails the count check below).
  if (state.entry_count == 0 && !begins_with_dot_entry(blocks.read_buffer, live_length)) {
    refuse_with_no_clusters_text(parts);
  }

  MergeMatches matches;
  const uint16_t match_count =
      merge_clusters(blocks.text_buffer, backup_length, blocks.read_buffer, live_length, &matches);
  if (match_count != state.entry_count) fail_command(parts.keys, ENTRY_UNFOUND);
  if (settle_merged_backup(blocks.text_buffer, backup_length, blocks.read_buffer, live_length,
                           matches) != MergedBackup::SOUND) {
    fail_command(parts.keys, BACKUP_ENTRY_UNFOUND);
  }
  ask_to_proceed(parts);

  std::memcpy(blocks.spare_buffer, blocks.text_buffer, backup_length);
  state.restore_mode = RestoreMode::RESTORE_FROM_MEMORY;
  blocks.block_size = DEFAULT_BLOCK_SIZE;
  state.spare_length = backup_length;
  state.spare_position = 0;
  state.end_of_input = FLAG_CLEAR;
  replace_directory(parts);
}

}  // namespace folioglyph
