#pragma once
// The directory walk: turns a typed path into the raw bytes of that
// directory on the current drive. It reads the root directory by absolute
// sector reads, looks each component up among the raw 32-byte entries (a
// file, a directory and a label alike), diverts the POINTER entry to the
// entry's start cluster and reads the next directory through \POINTER.
// DOS itself is asked only for the current directory and for a count of
// the target's entries.

#include <array>
#include <cstdint>

#include "console/key_reader.h"
#include "console/line_input.h"
#include "console/screen_writer.h"
#include "disk/path_text.h"
#include "disk/pointer_file.h"
#include "disk/sector_io.h"
#include "platform/platform.h"
#include "shared/command_state.h"
#include "shared/file_names.h"
#include "shared/program_state.h"
#include "shared/work_blocks.h"

namespace folioglyph {

// Hidden, system and directory entries as well as normal files.
constexpr uint8_t COUNT_ATTRIBUTE_MASK = 0x16;
// Where count_entries stops: more than any back-up of RESTORE_MAX bytes holds.
constexpr uint16_t ENTRY_COUNT_LIMIT = 0xFFFF;

enum class WalkResult : uint8_t { FOUND, NOT_FOUND };

class DirWalk {
 public:
  DirWalk(platform::Platform& platform, ScreenWriter& screen, KeyReader& keys,
          LineInput& line_input, CommandState& state, const ProgramState& program_state,
          WorkBlocks& blocks, SectorIo& sector_io, PointerFile& pointer_file,
          const FileNames& names);
  DirWalk(const DirWalk&) = delete;
  DirWalk& operator=(const DirWalk&) = delete;

  // Shows the target-directory screen with the note that fits the command
  // (create_file_mode; replace_mode or restore_mode), reads and cleans the
  // path, resolves it and counts the target's entries. Returns only on
  // success, with read_position 0 and either
  // - the root: root_target set, read_buffer holding the root block,
  //   read_length = root_bytes, end_of_input set, \POINTER closed; or
  // - a sub-directory: its first block in read_buffer (read_length bytes),
  //   end_of_input set if that was the last, \POINTER open read-only and
  //   diverted to found_cluster, entry_count as DOS counts it, and
  //   through_deleted_entry set when the path went through a deleted entry.
  // Cancelling the prompt abandons the command without a message; every
  // failure abandons it after its message.
  void ask_target_directory();
  // Builds complete_path from the cleaned input_line (showing it) and walks
  // it. Other failures than NOT_FOUND abandon the command after their message.
  WalkResult resolve_path();
  // Packs the component at component_cursor into search_name and moves the
  // cursor past it.
  void pack_component();
  // entry_count := the matches of DOS find first / find next on find_pattern,
  // at most ENTRY_COUNT_LIMIT.
  void count_entries();

  // "C:\WORK\DOCS": the drive prefix and the path, upper case, 0-terminated.
  CompletePath complete_path{};
  uint16_t component_cursor = 0;
  uint16_t found_cluster = 0;
  FindPattern find_pattern{};

 private:
  WalkResult walk_components();

  platform::Platform& platform_;
  ScreenWriter& screen_;
  KeyReader& keys_;
  LineInput& line_input_;
  CommandState& state_;
  const ProgramState& program_state_;
  WorkBlocks& blocks_;
  SectorIo& sector_io_;
  PointerFile& pointer_file_;
  const FileNames& names_;
};

}  // namespace folioglyph
