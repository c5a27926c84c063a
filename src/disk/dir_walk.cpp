/*
 * Asks for a directory path and finds that directory on the disk. The typed line is cleaned,
 * joined with the drive and, if relative, the current directory into complete_path, and then
 * followed from the root one component at a time. For each component pack_component sets the
 * search name, find_entry looks for it in the read buffer, and the POINTER file is diverted to the
 * cluster found so that the next directory can be read through it. The caller is left with the
 * first block of the target loaded and read_position at 0; cancelling or failing abandons the
 * command instead.
 */
#include "disk/dir_walk.h"

#include <optional>

#include "console/prompts.h"
#include "console/screen_text.h"
#include "shared/abort.h"

namespace folioglyph {
namespace {

// pack_component packs straight into the search_name of the sector search, so both sides must
// agree on the number of positions.
static_assert(PACKING_POSITIONS == SEARCH_PACKING_POSITIONS);

// A new line goes through the console at the visible cursor, so every
// piece that another follows keeps the cursor where it ends.
constexpr auto LOCAL_DIR_HEADING = screen_text(attribute(0x07), ST_CLEAR, attribute(0x0D),
                                               " Local Dir: ", attribute(0x0F), ST_KEEP_CURSOR);
constexpr auto CREATING_FILE_NOTE =
    screen_text(ST_NEWLINE, ST_NEWLINE, attribute(0x0B), " NOTE: Creating File > ", attribute(0x0F),
                ST_KEEP_CURSOR);
constexpr auto BACKUP_NAME_NOTE =
    screen_text(ST_NEWLINE, ST_NEWLINE, attribute(0x0B), " NOTE: The", attribute(0x0F), " BackUp",
                attribute(0x0B), " FileName > ", attribute(0x0F), ST_KEEP_CURSOR);
constexpr auto WRITE_BACK_CAUTION =
    screen_text(ST_NEWLINE, ST_NEWLINE, attribute(0x8E), " CAUTION:", attribute(0x0E),
                " You are going to \"REPLACE\" or \"RESTORE\" a sub-directory.", ST_NEWLINE,
                " Make SURE you enter the CORRECT path\\directory name.", ST_KEEP_CURSOR);
constexpr auto PATH_PROMPT =
    screen_text(attribute(0x0F), ST_NEWLINE, ST_NEWLINE, " \"Target\" dir,", attribute(0x0C),
                " Current drive ONLY. Don't include drive.", ST_NEWLINE, attribute(0x0A),
                " Enter Path\\Dir Name > ", attribute(0x0F), ST_KEEP_CURSOR);
constexpr auto COMPLETE_FORMAT = screen_text(ST_NEWLINE, ST_NEWLINE, attribute(0x07),
                                             " Complete Format: ", attribute(0x0F), ST_KEEP_CURSOR);
// This text and the next may end with the cursor hidden: the any-key prompt printed after them
// holds no new line, so it carries on from the writer position.
constexpr auto FORMAT_ERROR =
    screen_text(ST_NEWLINE, ST_NEWLINE, attribute(ERROR_ATTRIBUTE), "Error in the format ");
constexpr auto NOT_LOCATED = screen_text(ST_NEWLINE, ST_NEWLINE, attribute(ERROR_ATTRIBUTE),
                                         "Did NOT located the directory you wanted ");

}  // namespace

DirWalk::DirWalk(platform::Platform& platform, ScreenWriter& screen, KeyReader& keys,
                 LineInput& line_input, CommandState& state, const ProgramState& program_state,
                 WorkBlocks& blocks, SectorIo& sector_io, PointerFile& pointer_file,
                 const FileNames& names)
    : platform_(platform),
      screen_(screen),
      keys_(keys),
      line_input_(line_input),
      state_(state),
      program_state_(program_state),
      blocks_(blocks),
      sector_io_(sector_io),
      pointer_file_(pointer_file),
      names_(names) {}

void DirWalk::ask_target_directory() {
  screen_.print_text(LOCAL_DIR_HEADING);
  screen_.print_upper(program_state_.local_dir.data());
  if (is_set(state_.create_file_mode)) {
    screen_.print_text(CREATING_FILE_NOTE);
    screen_.print_quoted(names_.output_name.data());
  } else if (is_set(state_.replace_mode) || state_.restore_mode != RestoreMode::CLEAR) {
    screen_.print_text(BACKUP_NAME_NOTE);
    screen_.print_quoted(names_.input_name.data());
    screen_.print_text(WRITE_BACK_CAUTION);
  }
  screen_.print_text(PATH_PROMPT);
  if (line_input_.read_line() == LineResult::CANCELLED) abort_to_main_loop();
  clean_path_line(line_input_.input_line().data());

  // A malformed path does not come back here, because resolve_path abandons the command itself;
  // NOT_FOUND means that the path was well formed but one of its components is missing.
  if (resolve_path() == WalkResult::NOT_FOUND) fail_command(keys_, NOT_LOCATED);
  blocks_.read_position = 0;
  // The root is handled as a single block of root_bytes, so end_of_input is set at once to show
  // that nothing follows. The entry count is skipped for it.
  if (is_set(state_.root_target)) {
    state_.end_of_input = FLAG_TRUE;
    blocks_.read_length = sector_io_.geometry.root_bytes;
    return;
  }
  count_entries();
}

WalkResult DirWalk::resolve_path() {
  const uint8_t* line = line_input_.input_line().data();
  // DOS 47h is asked only when the line needs the current directory.
  std::array<char, platform::CURRENT_DIRECTORY_BYTES> current_directory{};
  if (path_is_relative(line)) {
    // DOS numbers the drives from 1 here, with 0 for the default drive, while current_drive starts
    // at 0 for A. Drive C is 2 in current_drive and is passed as 3.
    platform::DosError error = platform_.dos.get_current_directory(
        static_cast<uint8_t>(program_state_.current_drive + 1), current_directory.data());
    if (error != platform::DosError::NONE) fail_command(keys_, FORMAT_ERROR);
  }
  char drive_letter = static_cast<char>('A' + program_state_.current_drive);
  if (build_complete_path(line, drive_letter, current_directory.data(), complete_path) ==
      PathBuild::FORMAT_ERROR) {
    fail_command(keys_, FORMAT_ERROR);
  }
  screen_.print_text(COMPLETE_FORMAT);
  screen_.print_upper(complete_path.data());

  sector_io_.read_geometry();
  // Nothing after the drive prefix means the root itself, which has no entry to search for, so the
  // walk is skipped.
  if (complete_path[DRIVE_PREFIX_LENGTH] == 0) {
    state_.root_target = FLAG_TRUE;
    return WalkResult::FOUND;
  }
  return walk_components();
}

// Needs the geometry read and at least one component in complete_path. For \A\B it finds A in the
// root, opens A, finds B there, closes A and opens B; the cursor then stands on a 0x00 and the
// walk ends. On FOUND the POINTER file stays open with the target's first block in the buffer, on
// NOT_FOUND it is not left open.
WalkResult DirWalk::walk_components() {
  component_cursor = DRIVE_PREFIX_LENGTH;
  pack_component();
  // The root block holds at most 1,600 entries, and read_geometry has
  // refused a larger root.
  std::optional<FoundEntry> found =
      sector_io_.find_entry(sector_io_.geometry.root_bytes, EntryFilter::EVERY_ENTRY);
  if (!found) return WalkResult::NOT_FOUND;
  for (;;) {
    // The entry must be looked at before the buffer is cleared below. The flag is only ever set
    // here, so one deleted directory anywhere along the path marks the whole walk.
    if (DirEntry(blocks_.read_buffer + found->position_bytes).is_deleted()) {
      state_.through_deleted_entry = FLAG_TRUE;
    }
    // Overwritten at each level, so after the walk it holds the cluster of the target directory.
    found_cluster = found->start_cluster;
    pointer_file_.divert_pointer(found_cluster);
    // Every directory entered starts with end_of_input clear, whatever an
    // earlier read of the command left in it.
    state_.end_of_input = FLAG_CLEAR;
    sector_io_.clear_read_buffer();
    if (pointer_file_.open_pointer() == PointerResult::FAILED) abort_to_main_loop();
    pointer_file_.read_pointer_block();
    // Past the terminator of the last component lies the zero fill.
    if (complete_path[component_cursor] == 0) return WalkResult::FOUND;
    pack_component();
    for (;;) {
      // The block is searched before end_of_input is tested, because the read that reached the end
      // may also have brought in the last entries, and the match may be among them.
      found = sector_io_.find_entry(blocks_.read_length, EntryFilter::EVERY_ENTRY);
      if (found) break;
      if (is_set(state_.end_of_input)) {
        pointer_file_.close_pointer();
        return WalkResult::NOT_FOUND;
      }
      pointer_file_.read_pointer_block();
    }
    // DOS takes the start cluster from the entry when the file is opened.
    pointer_file_.close_pointer();
  }
}

void DirWalk::pack_component() {
  // The cursor moves on to the next component, so each call must be followed by the search for the
  // name it packed.
  component_cursor =
      pack_path_component(complete_path.data(), component_cursor, sector_io_.search_name);
}

void DirWalk::count_entries() {
  build_find_pattern(line_input_.input_line().data(), find_pattern);
  platform::Dos& dos = platform_.dos;
  // When DOS finds no entry, entry_count keeps the value it had.
  if (dos.find_first(find_pattern.data(), COUNT_ATTRIBUTE_MASK) != platform::DosError::NONE) {
    return;
  }
  // The count stops short of the 16-bit wrap: 65,536 entries would count 0,
  // which a back-up's matches could equal; 65,535 no back-up can.
  do {
    // The entry from find_first is counted before find_next is asked, and at the limit find_next
    // is not called again.
    ++state_.entry_count;
  } while (state_.entry_count < ENTRY_COUNT_LIMIT && dos.find_next() == platform::DosError::NONE);
}

}  // namespace folioglyph
