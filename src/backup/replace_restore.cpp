/*
 * Shows the menu for putting a saved directory back and runs the choice: 1 goes to
 * restore_command, 2 to replace_command. The replace path opens the back-up file, walks to the
 * target directory, refuses unsuitable sources and targets, then has replace_directory write the
 * back-up over the target's own clusters. The steps pass their results through the shared
 * BackupParts, and a refusal abandons the command through fail_command, which does not return.
 */
#include "backup/replace_restore.h"

#include "backup/backup_parts.h"
#include "backup/output_location.h"
#include "backup/replace_directory.h"
#include "backup/restore_command.h"
#include "console/prompts.h"
#include "console/screen_text.h"
#include "shared/abort.h"

namespace folioglyph {
namespace {

// Text-mode attributes: the high digit is the background and the low digit the foreground, so 0x0E
// is yellow on black.
constexpr uint8_t CAUTION_TEXT = 0x0E;
constexpr uint8_t KEY_TEXT = 0x0F;
constexpr uint8_t CHOICE_TEXT = 0x0A;

constexpr char SECOND_CAUTION_LINE[] =
    " Do NOT \"Restore/Replace\" a directory if a \"file\" was deleted, added, or renamed after "
    "directory`s BU was created.  Exception: \"REPLACE\" a directory with";
// Longer than a row: the writer wraps it onto the next one.
static_assert(sizeof(SECOND_CAUTION_LINE) - 1 == 153);

// The last blank is black on black, and the cursor is left on it.
constexpr auto CHOICE_SCREEN =
    screen_text(attribute(0x0F), ST_CLEAR, " ", attribute(0x30),
                " \"REPLACE\" or \"RESTORE\" a Sub-Directory (with it`s BackUp (BU)) ", ST_NEWLINE,
                ST_NEWLINE, attribute(0x8E), " CAUTION:", attribute(CAUTION_TEXT),
                " Make SURE input file (directory) is the Back Up for destination.", ST_NEWLINE,
                SECOND_CAUTION_LINE, ST_NEWLINE, " renamed \"files\" is OK.", attribute(0x0F),
                "  \"LFN\" = long filename", ST_NEWLINE, ST_NEWLINE,
                " \"File\" includes \"children\" directories (names).", ST_NEWLINE, ST_NEWLINE,
                attribute(KEY_TEXT), " 1.", attribute(CHOICE_TEXT), " \"RESTORE\" a sub-directory.",
                attribute(0x0C), " \"Target\" dir must not have LFNs.", ST_NEWLINE, attribute(0x07),
                "    Example: UnZipped (Dos mode) directory/files with lost LFNs, etc.", ST_NEWLINE,
                ST_NEWLINE, attribute(KEY_TEXT), " 2.", attribute(CHOICE_TEXT),
                " \"REPLACE\" a sub-directory with it`s Back Up (same cluster pointers, etc.).",
                attribute(0x00), " ", ST_LEFT, ST_KEEP_CURSOR);

// The prompt for the back-up file that follows begins with new lines of its own.
constexpr auto REPLACE_HEADER = screen_text(
    attribute(0x0F), ST_CLEAR, attribute(0x4F), " Replace a Sub-Directory with it`s Back UP ",
    ST_NEWLINE, ST_NEWLINE, attribute(0x8E), " CAUTION:", attribute(CAUTION_TEXT),
    " Use ONLY on the original sub-directory you made a BU of (NOT a copy)", ST_NEWLINE, ST_NEWLINE,
    attribute(0x07), " (Overwrites the same clusters used by destination directory)",
    ST_KEEP_CURSOR);

constexpr auto ROOT_REFUSED = screen_text(ST_NEWLINE, ST_NEWLINE, attribute(ERROR_ATTRIBUTE),
                                          "\"Replacing\" root directory is NOT allowed ");
constexpr auto POINTER_AS_BACKUP = screen_text(ST_NEWLINE, ST_NEWLINE, attribute(ERROR_ATTRIBUTE),
                                               "\"POINTER\" can`t be the BackUp file ");

}  // namespace

void replace_restore_command(BackupParts& parts) {
  parts.screen.print_text(CHOICE_SCREEN);
  // Keys without a meaning here redraw nothing; the loop just waits for the next one. Esc returns
  // before a file is opened or a mode flag set.
  for (;;) {
    KeyResult key = parts.keys.read_menu_key();
    if (key.kind == KeyKind::KEY_ESCAPE) return;
    if (key.kind != KeyKind::KEY_CHAR) continue;
    if (key.char_code == '1') {
      restore_command(parts);
      return;
    }
    if (key.char_code == '2') {
      replace_command(parts);
      return;
    }
  }
}

// Leaves restore_mode untouched and relies on it being CLEAR: only then does replace_directory
// compare the back-up's "." entry with the target's start cluster and report "Replaced".
void replace_command(BackupParts& parts) {
  CommandState& state = parts.command_state;
  // Set ahead of open_input because the file-name prompt picks its wording by this flag.
  state.replace_mode = FLAG_TRUE;
  parts.screen.print_text(REPLACE_HEADER);
  parts.input_source.open_input();
  // Its signature would go over the target, and the directory be lost.
  if (names_pointer_file(parts.file_names.input_name.data(), parts.state.local_dir.data())) {
    fail_command(parts.keys, POINTER_AS_BACKUP);
  }
  parts.dir_walk.ask_target_directory();
  // Tested before the cluster checks, so a root target gets its own message whatever found_cluster
  // holds.
  if (is_set(state.root_target)) {
    fail_command(parts.keys, ROOT_REFUSED);
  }
  // Needs the found_cluster and geometry left by the walk, so it cannot move above
  // ask_target_directory.
  refuse_target_not_safe_to_overwrite(parts);
  // replace_directory opens \POINTER again for reading and writing, and reaches the target's bytes
  // only through the diverted entry.
  parts.pointer_file.close_pointer();  // the entry stays diverted
  // From here on it describes the back-up file, not yet read.
  state.end_of_input = FLAG_CLEAR;
  // Its copy loop stops after a written block once end_of_input is set, so a stale flag could cut
  // the copy short.
  replace_directory(parts);
}

}  // namespace folioglyph
