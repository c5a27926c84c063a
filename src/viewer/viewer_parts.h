#pragma once
// What the V command works with: the parts of the program it uses, composed
// and handed out by the shell (shell/program.h).

#include "console/key_reader.h"
#include "console/screen_writer.h"
#include "disk/dir_walk.h"
#include "shared/command_state.h"
#include "shared/program_state.h"
#include "shared/work_blocks.h"
#include "viewer/hex_line.h"
#include "viewer/input_source.h"
#include "viewer/output_pump.h"
#include "viewer/view_buffer.h"
#include "viewer/view_pager.h"

namespace folioglyph {

// The main loop's reset, which V runs before each of its views. The shell
// owns it, since it closes the handles of parts that build on the viewer.
class CommandReset {
 public:
  // See Program::reset_command_state.
  virtual void reset_command_state() = 0;

 protected:
  ~CommandReset() = default;
};

struct ViewerParts {
  CommandReset& reset;
  ScreenWriter& screen;
  KeyReader& keys;
  CommandState& command_state;
  const ProgramState& state;
  WorkBlocks& blocks;
  HexLine& hex_line;
  InputSource& input_source;
  OutputPump& output_pump;
  DirWalk& dir_walk;
  ViewBuffer& view_buffer;
  ViewPager& view_pager;
};

}  // namespace folioglyph
