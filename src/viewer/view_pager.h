#pragma once
// The view pager: shows 22 lines of the view buffer on rows 0-21, the status
// rows 22-24 below them, and moves through the buffer with PgDn, PgUp, Down,
// Up and End. When the window reaches REFILL_TOP of a buffer that the input
// has not finished, it hands control back so that the caller shifts the
// buffer and adds input.
//
//   row 22  red bar; in hexadecimal mode the column header over it
//   row 23  "Viewing Directory: " and complete_path, or "FileName: " and the
//           quoted input_name in upper case
//   row 24  "LINES " line_counter and the key help
//
// The window and the status rows are copied into the text memory as cells;
// only the first draw of a view clears the screen.

#include <array>
#include <cstdint>

#include "console/key_reader.h"
#include "console/screen_writer.h"
#include "platform/text_memory.h"
#include "shared/command_state.h"
#include "shared/work_blocks.h"
#include "viewer/view_buffer.h"

namespace folioglyph {

enum class PagerResult : uint8_t {
  PAGER_ESCAPE,     // Esc: the view is over
  PAGER_NEED_MORE,  // shift the buffer, add input, call run_pager again
};

enum class MoveResult : uint8_t { MOVED, REFUSED };

constexpr uint8_t WINDOW_ATTRIBUTE = 0x13;   // cyan on blue
constexpr uint8_t CR_MARK = 0xAE;            // a left guillemet stands for a CR
constexpr uint8_t CR_MARK_ATTRIBUTE = 0x19;  // light blue on blue
constexpr uint8_t BAR_ROW = 22;
constexpr uint8_t NAME_ROW = 23;
constexpr uint8_t LINES_ROW = 24;

// Texts of row 23: the input file's name or the completed target path, each
// 0-ended. Both stay valid for the pager's life.
struct ViewNames {
  const char* input_name;
  const char* complete_path;
};

class ViewPager {
 public:
  ViewPager(ScreenWriter& screen, KeyReader& keys, CommandState& state, WorkBlocks& blocks,
            ViewNames names);
  ViewPager(const ViewPager&) = delete;
  ViewPager& operator=(const ViewPager&) = delete;

  // Shows the window and carries out keys until Esc (PAGER_ESCAPE) or until
  // the window has reached REFILL_TOP while input_exhausted is clear
  // (PAGER_NEED_MORE). Called when the buffer is full or the input has ended;
  // an End run survives PAGER_NEED_MORE and goes on at the next call.
  PagerResult run_pager();

  // The window moves. page_down and line_down are refused at the end of the
  // content once the input has ended; a refused page_down sets end_stop.
  MoveResult page_down();
  void page_up();
  MoveResult line_down();
  void line_up();

  // Rows 22 and 23.
  void draw_status_rows();

 private:
  // The first call of a view: clear the screen, start line_counter, and lay
  // out rows 22 and 23, which stay the same for the whole view.
  void start_view();
  void draw();
  void draw_window();
  void draw_lines_row();
  void compose_name_row();

  ScreenWriter& screen_;
  KeyReader& keys_;
  CommandState& state_;
  WorkBlocks& blocks_;
  ViewNames names_;

  // Row 23 as (character, attribute) pairs, and how many cells it writes.
  std::array<uint8_t, platform::SCREEN_COLUMNS * 2> name_row_{};
  uint16_t name_row_cells_ = 0;
  // The window as pairs, built afresh at every draw.
  std::array<uint8_t, WINDOW_SIZE * 2> window_cells_{};
};

}  // namespace folioglyph
