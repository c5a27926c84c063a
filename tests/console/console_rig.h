#pragma once
// The console pieces wired together on the recording fake PC.

#include <string>

#include "console/key_reader.h"
#include "console/line_input.h"
#include "console/screen_writer.h"
#include "shared/command_state.h"
#include "support/fake_platform.h"

namespace folioglyph {

struct ConsoleRig {
  explicit ConsoleRig(fake::Adapter adapter = fake::Adapter::VGA) : pc(adapter) {}

  // The character bytes of a row from a column on, as a string.
  std::string row_from(unsigned row, unsigned column, unsigned length) const {
    return pc.bios.row_text(row).substr(column, length);
  }

  fake::FakePlatform pc;
  CommandState state;
  ScreenWriter screen{pc.platform};
  KeyReader keys{screen, pc.platform, state};
  LineInput line{keys, state};
};

}  // namespace folioglyph
