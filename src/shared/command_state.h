#pragma once
// The per-command flags and counters. The main loop clears the whole block at
// the top of every pass (`state = CommandState{}`), so no command sees
// another's leftovers and a member no command sets always reads as clear.

#include <cstdint>

#include "shared/flags.h"

namespace folioglyph {

// Where RESTORE stands. The byte values are a flag's two and a third mark.
enum class RestoreMode : uint8_t {
  CLEAR = FLAG_CLEAR,
  // RESTORE runs: it fills input_name itself, and the target prompt warns.
  RESTORING = FLAG_TRUE,
  // RESTORE feeds the adjusted back-up from spare_buffer.
  RESTORE_FROM_MEMORY = 0x50,
};

struct CommandState {
  // The line editor: bytes typed so far, and set while a line is being read.
  uint16_t input_length = 0;
  Flag line_input_active = FLAG_CLEAR;

  // What the current input is and how the output pump hands it out.
  Flag directory_mode = FLAG_CLEAR;
  Flag hex_mode = FLAG_CLEAR;
  Flag end_of_input = FLAG_CLEAR;
  // Valid bytes (0 to 16) collected in HexLine::line_bytes.
  uint8_t line_byte_count = 0;
  // The output pump: bytes collected for the next hex line, or the next
  // character of the built line while emitting is set.
  uint16_t pump_index = 0;
  Flag emitting = FLAG_CLEAR;
  // RESTORE's write phase: the next byte to copy from spare_buffer, and the
  // valid bytes there.
  uint16_t spare_position = 0;
  uint16_t spare_length = 0;

  // The view pager: the window's first and past-last bytes in text_buffer,
  // the number after "LINES", and its flags (viewer/view_pager.h).
  uint16_t window_top = 0;
  uint16_t window_end = 0;
  uint32_t line_counter = 0;
  Flag pager_started = FLAG_CLEAR;
  Flag input_exhausted = FLAG_CLEAR;
  Flag end_run = FLAG_CLEAR;
  Flag end_stop = FLAG_CLEAR;

  // The output file and the write-back commands.
  Flag create_file_mode = FLAG_CLEAR;
  Flag keep_output_open = FLAG_CLEAR;  // output stays open after creation and each flush
  Flag replace_mode = FLAG_CLEAR;
  RestoreMode restore_mode = RestoreMode::CLEAR;
  // The write-back path: a read of the target came back short (no later
  // block is read before it is written), and a block has been written.
  Flag dest_ended = FLAG_CLEAR;
  Flag write_done = FLAG_CLEAR;

  // Set by the directory walk: the target is the root, and its entry count.
  Flag root_target = FLAG_CLEAR;
  uint16_t entry_count = 0;
  // Set by the directory walk when a component of the path matched a deleted
  // entry, whose clusters the FAT calls free.
  Flag through_deleted_entry = FLAG_CLEAR;
};

}  // namespace folioglyph
