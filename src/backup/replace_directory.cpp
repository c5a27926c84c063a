#include "backup/replace_directory.h"

#include <cstring>

#include "backup/backup_parts.h"
#include "console/prompts.h"
#include "console/screen_text.h"
#include "disk/dir_entry.h"
#include "shared/abort.h"

namespace folioglyph {
namespace {

constexpr uint8_t DONE_ROW = 12;
// Both notices are 45 characters long, so from column 18 either one ends at column 62.
constexpr uint8_t DONE_COLUMN = 18;

constexpr auto NO_CLUSTERS =
    screen_text(ST_NEWLINE, ST_NEWLINE, attribute(ERROR_ATTRIBUTE),
                "\"Target\" has no clusters to overwrite (NOT a sub-directory) ");
constexpr auto ACCESS_DENIED =
    screen_text(ST_CLEAR, ST_NEWLINE, ST_NEWLINE, attribute(ERROR_ATTRIBUTE),
                " Access Denied (Read Only or other reason?) ");
constexpr auto TARGET_READ_FAILED = screen_text(ST_NEWLINE, ST_NEWLINE, attribute(ERROR_ATTRIBUTE),
                                                "Error Reading destination \"target\" directory ");
constexpr auto OVERWRITE_FAILED = screen_text(ST_NEWLINE, ST_NEWLINE, attribute(ERROR_ATTRIBUTE),
                                              "Error, can't OverWrite sub-directory ");
constexpr auto BACKUP_OF_ANOTHER_DIRECTORY =
    screen_text(ST_NEWLINE, ST_NEWLINE, attribute(ERROR_ATTRIBUTE),
                "\"BackUp\" file isn`t of the \"target\" dir ");
// The message of an empty source follows it from the top.
constexpr auto CLEAR_SCREEN = screen_text(attribute(0x07), ST_CLEAR, ST_KEEP_CURSOR);
constexpr auto NOTHING_WRITTEN = screen_text(
    ST_NEWLINE, ST_NEWLINE, attribute(ERROR_ATTRIBUTE),
    "ERROR: Could NOT \"Replace/Restore\" sub-directory (may be Read Only?)", ST_NEWLINE);
constexpr auto REPLACED =
    screen_text(attribute(0x0F), "{{{{{{{ Directory has been \"Replaced\" }}}}}}}");
constexpr auto RESTORED =
    screen_text(attribute(0x0F), "{{{{{{{ Directory has been \"Restored\" }}}}}}}");
static_assert(REPLACED.size() == 2 + 45 + 1 && RESTORED.size() == 2 + 45 + 1);

// REPLACE writes its back-up unchanged, so the back-up must be of this very
// directory: whole entries, a "." entry holding the target's own start
// cluster (the one the walk found), then "..". Anything else (another
// directory's back-up, the root's, a hex image, a file) would leave entries
// pointing at clusters that other files own. The first block is in
// read_buffer; the back-up's length is asked of DOS. The live directory is
// not looked at: it may be the damage being repaired.
void refuse_backup_of_another_directory(BackupParts& parts, uint16_t first_block_length) {
  platform::Dos& dos = parts.platform.dos;
  const uint16_t input = parts.input_source.input_handle;
  platform::DosResult<uint32_t> here =
      dos.move_file_pointer(input, platform::SeekMethod::FROM_CURRENT, 0);
  platform::DosResult<uint32_t> length =
      dos.move_file_pointer(input, platform::SeekMethod::FROM_END, 0);
  const bool back = here.ok() && length.ok() &&
                    dos.move_file_pointer(input, platform::SeekMethod::FROM_START,
                                          static_cast<int32_t>(here.value))
                        .ok();
  const uint8_t* backup = parts.blocks.read_buffer;
  const bool of_target =
      back && length.value % DIR_ENTRY_BYTES == 0 && first_block_length >= 2 * DIR_ENTRY_BYTES &&
      std::memcmp(backup + DIR_NAME, DOT_NAME, DIR_NAME_BYTES) == 0 &&
      load_u16(backup, DIR_START_CLUSTER) == parts.dir_walk.found_cluster &&
      std::memcmp(backup + DIR_ENTRY_BYTES + DIR_NAME, DOT_DOT_NAME, DIR_NAME_BYTES) == 0;
  if (!of_target) fail_command(parts.keys, BACKUP_OF_ANOTHER_DIRECTORY);
}

// One pass of the copy loop per block of the source, until a block comes back
// empty or the source has ended.
void copy_backup_over_target(BackupParts& parts) {
  platform::Dos& dos = parts.platform.dos;
  CommandState& state = parts.command_state;
  WorkBlocks& blocks = parts.blocks;
  PointerRw& pointer_rw = parts.pointer_rw;
  for (;;) {
    parts.input_source.read_block();
    const uint16_t block_length = blocks.read_length;
    if (block_length == 0) return;
    if (state.restore_mode == RestoreMode::CLEAR && !is_set(state.write_done)) {
      refuse_backup_of_another_directory(parts, block_length);
    }

    // A position DOS cannot tell or take is a block that cannot be put
    // where it belongs.
    platform::DosResult<uint32_t> position =
        dos.move_file_pointer(pointer_rw.handle, platform::SeekMethod::FROM_CURRENT, 0);
    if (!position.ok()) fail_command(parts.keys, OVERWRITE_FAILED);
    pointer_rw.block_position = position.value;

    if (!is_set(state.dest_ended)) {
      platform::DosResult<uint16_t> read =
          dos.read_file(pointer_rw.handle, block_length, blocks.text_buffer);
      if (!read.ok()) fail_command(parts.keys, TARGET_READ_FAILED);
      if (read.value < block_length) state.dest_ended = FLAG_TRUE;
    }

    std::memcpy(blocks.text_buffer, blocks.read_buffer, block_length);
    platform::DosResult<uint32_t> moved =
        dos.move_file_pointer(pointer_rw.handle, platform::SeekMethod::FROM_START,
                              static_cast<int32_t>(pointer_rw.block_position));
    if (!moved.ok()) fail_command(parts.keys, OVERWRITE_FAILED);
    platform::DosResult<uint16_t> written =
        dos.write_file(pointer_rw.handle, block_length, blocks.text_buffer);
    if (!written.ok() || written.value < block_length) fail_command(parts.keys, OVERWRITE_FAILED);
    state.write_done = FLAG_TRUE;

    if (is_set(state.end_of_input)) return;
  }
}

}  // namespace

// The flag makes a second call harmless, and keeps the initial handle value 0, which is standard
// input in DOS, from being closed when nothing was opened.
void PointerRw::close(platform::Dos& dos) {
  if (is_set(open)) dos.close_file(handle);
  open = FLAG_CLEAR;
}

void refuse_target_not_safe_to_overwrite(BackupParts& parts) {
  const uint16_t target_cluster = parts.dir_walk.found_cluster;
  if (!parts.sector_io.data_area.holds_cluster(target_cluster) ||
      is_set(parts.command_state.through_deleted_entry) ||
      target_cluster == parts.pointer_file.own_cluster()) {
    refuse_with_no_clusters_text(parts);
  }
}

void refuse_with_no_clusters_text(BackupParts& parts) {
  fail_command(parts.keys, NO_CLUSTERS);
}

void replace_directory(BackupParts& parts) {
  platform::DosResult<uint16_t> opened =
      parts.platform.dos.open_file(POINTER_FILE_NAME, platform::OpenAccess::READ_WRITE_DENY_NONE);
  if (!opened.ok()) fail_command(parts.keys, ACCESS_DENIED);
  parts.pointer_rw.handle = opened.value;
  // Set before the copy, so that when a failure in it abandons the command, the reset knows there
  // is a handle to close.
  parts.pointer_rw.open = FLAG_TRUE;

  copy_backup_over_target(parts);

  ScreenWriter& screen = parts.screen;
  screen.print_text(CLEAR_SCREEN);
  // Reached with write_done clear just when the source was empty, since a failed read, seek or
  // write has already abandoned the command.
  if (!is_set(parts.command_state.write_done)) fail_command(parts.keys, NOTHING_WRITTEN);
  screen.move_to(DONE_ROW, DONE_COLUMN);
  // REPLACE leaves restore_mode CLEAR, while RESTORE arrives here with RESTORE_FROM_MEMORY.
  screen.print_text(parts.command_state.restore_mode == RestoreMode::CLEAR ? REPLACED.data()
                                                                           : RESTORED.data());
  short_pause(parts.platform.bios);
  short_pause(parts.platform.bios);
  // pointer_rw stays open: the next pass's reset closes it, then restores the entry.
}

}  // namespace folioglyph
