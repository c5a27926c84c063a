#pragma once
// The program root: one per run, holding everything the program keeps from
// start-up to exit, and the frame around the commands: start-up, the main
// loop with its reset, and the exit path.
//
// The shell composes the parts and hands each command the record of the parts
// it uses (shell/shell_parts.h, viewer/viewer_parts.h, backup/backup_parts.h;
// see command_key_table.h).

#include "backup/backup_parts.h"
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
#include "shell/shell_parts.h"
#include "viewer/hex_line.h"
#include "viewer/input_source.h"
#include "viewer/output_pump.h"
#include "viewer/view_buffer.h"
#include "viewer/view_pager.h"
#include "viewer/viewer_parts.h"

namespace folioglyph {

enum class StartupResult : uint8_t { MAIN_LOOP, EXIT };

class Program final : public CommandReset {
 public:
  explicit Program(platform::Platform& platform);
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

  // The 13 start-up steps. EXIT: a check failed and its message and "PRESS
  // ANY KEY" have been shown; the caller goes to the exit path.
  StartupResult startup();
  // Pass after pass until the user leaves (X at the menu, or Esc at a restore
  // that keeps failing); the caller then goes to the exit path. The only
  // place where AbortToMainLoop lands once start-up is complete.
  void main_loop();
  // Puts the program back into a known state: closes every handle, restores a
  // diverted POINTER entry, blanks text_buffer, zeroes read_buffer, resets
  // the block counters and the running address, clears CommandState. The view
  // command calls it too.
  void reset_command_state() override;
  // Unlocks the volume if it was locked and clears the screen (or shows that
  // the unlock failed). The caller ends the program with DOS terminate(0).
  void exit_program();
  // Start-up steps 3-4 on their own: shrinks the program's block and takes
  // the three work blocks. False when DOS cannot give all three. (Tests use
  // it to run the main loop without a volume.)
  bool take_work_blocks();

  platform::Platform& platform;
  ProgramState state;
  WorkBlocks blocks;
  CommandState command_state;
  ScreenWriter screen;
  KeyReader keys;
  LineInput line_input;
  HexLine hex_line;
  SectorIo sector_io;
  PointerFile pointer_file;
  FileNames file_names;
  OutputFile output_file;
  InputSource input_source;
  OutputPump output_pump;
  DirWalk dir_walk;
  PointerRw pointer_rw;
  ViewBuffer view_buffer;
  ViewPager view_pager;

  // What the commands are handed: references to the parts above.
  ShellParts shell_parts;
  ViewerParts viewer_parts;
  BackupParts backup_parts;

 private:
  enum class MenuOutcome : uint8_t { NEXT_PASS, LEAVE };
  MenuOutcome run_pass();
  void capture_local_dir();
  // Start-up step 11 under the abort that a failed read raises there.
  PointerResult set_up_pointer();

  // Steps of the reset that belong to parts built on this frame: each closes
  // its part's handle if open (or resets its layout). Empty until the part
  // joins.
  void close_input();
  void close_output();
  void close_pointer_rw();
  void reset_view_layout();
};

// Start-up, the main loop and the exit path, then DOS terminate(0). Returns 0.
int run(platform::Platform& platform);

}  // namespace folioglyph
