#pragma once
// What the shell's own screens work with: the main menu, S, and the
// running address they show. Program composes it with the other records.

#include "console/line_input.h"
#include "console/screen_writer.h"
#include "shared/command_state.h"
#include "shared/program_state.h"
#include "viewer/hex_line.h"

namespace folioglyph {

struct ShellParts {
  ScreenWriter& screen;
  LineInput& line_input;
  CommandState& command_state;
  ProgramState& state;
  HexLine& hex_line;
};

}  // namespace folioglyph
