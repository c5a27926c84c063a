#pragma once
// What D, C, REPLACE and RESTORE work with: the parts of the program they
// use, composed and handed out by the shell (shell/program.h).

#include "backup/output_file.h"
#include "backup/replace_directory.h"
#include "console/key_reader.h"
#include "console/line_input.h"
#include "console/screen_writer.h"
#include "disk/dir_walk.h"
#include "disk/pointer_file.h"
#include "disk/sector_io.h"
#include "platform/platform.h"
#include "shared/command_state.h"
#include "shared/file_names.h"
#include "shared/program_state.h"
#include "shared/work_blocks.h"
#include "viewer/input_source.h"
#include "viewer/output_pump.h"

namespace folioglyph {

struct BackupParts {
  platform::Platform& platform;
  ScreenWriter& screen;
  KeyReader& keys;
  LineInput& line_input;
  CommandState& command_state;
  const ProgramState& state;
  WorkBlocks& blocks;
  FileNames& file_names;
  SectorIo& sector_io;
  PointerFile& pointer_file;
  DirWalk& dir_walk;
  InputSource& input_source;
  OutputPump& output_pump;
  OutputFile& output_file;
  PointerRw& pointer_rw;
};

}  // namespace folioglyph
