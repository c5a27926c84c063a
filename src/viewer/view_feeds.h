#pragma once
// The two feeds of the V command's views: a file's bytes as text, and the
// output pump's hex lines, each laid out in the view buffer until it is full
// or the input has ended.

#include "console/screen_writer.h"
#include "shared/command_state.h"
#include "shared/work_blocks.h"
#include "viewer/hex_line.h"
#include "viewer/input_source.h"
#include "viewer/output_pump.h"
#include "viewer/view_buffer.h"
#include "viewer/view_command.h"

namespace folioglyph {

// While paging, the cursor is hidden below the screen, and a new line from
// there would start below it too. A block read that fails prints its message
// from the cursor, so for every read the cursor stands at the writer's place
// (after the LINES row), and the message shows on the screen.
class CursorForReads {
 public:
  explicit CursorForReads(ScreenWriter& screen) : screen_(screen) {}
  void before_read() { screen_.move_to(screen_.writer_row(), screen_.writer_col()); }
  void after_read();

 private:
  ScreenWriter& screen_;
};

// The text view: the file's bytes as they are. Taking them from the block in
// runs is fetch_byte over and over, without a call per byte.
class FileTextFeed final : public ViewFeed {
 public:
  FileTextFeed(WorkBlocks& blocks, const CommandState& state, InputSource& input,
               ScreenWriter& screen)
      : blocks_(blocks), state_(state), input_(input), cursor_(screen) {}

  FillResult fill(ViewBuffer& buffer) override;

 private:
  WorkBlocks& blocks_;
  const CommandState& state_;
  InputSource& input_;
  CursorForReads cursor_;
};

// The hexadecimal views: the output pump's HexLine text, one line a row,
// exactly as next_output_byte and append_view_char would lay it out one
// character at a time.
class HexLineFeed final : public ViewFeed {
 public:
  HexLineFeed(const WorkBlocks& blocks, CommandState& state, OutputPump& pump,
              const HexLine& hex_line, ScreenWriter& screen)
      : blocks_(blocks), state_(state), pump_(pump), hex_line_(hex_line), cursor_(screen) {}

  FillResult fill(ViewBuffer& buffer) override;

 private:
  void take_rest_of_line(ViewBuffer& buffer);

  const WorkBlocks& blocks_;
  CommandState& state_;
  OutputPump& pump_;
  const HexLine& hex_line_;
  CursorForReads cursor_;
};

}  // namespace folioglyph
