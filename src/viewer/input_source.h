#pragma once
// The input sources: every command that consumes bytes reads them one block
// at a time into read_buffer and takes them from there one byte at a time.
// The source is a named file, a directory (its first block loaded by the
// directory walk, the rest read through \POINTER), or RESTORE's adjusted
// back-up in spare_buffer. directory_mode and restore_mode choose it.
//
// A file: open_input, read_block, then fetch_byte until none; after none,
// read_block again unless end_of_input is set. The main loop's reset closes
// the file (close_input). A directory: ask_target_directory loads the first
// block, then fetch_byte and read_block work as for a file.

#include <cstdint>
#include <optional>

#include "console/key_reader.h"
#include "console/screen_writer.h"
#include "disk/pointer_file.h"
#include "platform/platform.h"
#include "shared/command_state.h"
#include "shared/file_names.h"
#include "shared/work_blocks.h"

namespace folioglyph {

// What the input source needs of the output file (backup/output_file.h),
// which builds on it: the file-name prompt that fills input_name, and the
// close that a failed read does to the output as well.
class NamePromptAndOutput {
 public:
  // Shows the prompt for the buffer, reads the name into it; a cancel
  // abandons the command.
  virtual void ask_file_name(NameFor buffer) = 0;
  // Closes the output file if it is open.
  virtual void close_output() = 0;

 protected:
  ~NamePromptAndOutput() = default;
};

class InputSource {
 public:
  InputSource(platform::Platform& platform, KeyReader& keys, CommandState& state,
              WorkBlocks& blocks, FileNames& names, NamePromptAndOutput& output,
              PointerFile& pointer_file);
  InputSource(const InputSource&) = delete;
  InputSource& operator=(const InputSource&) = delete;

  // Opens input_name read-only, asking for it first unless restore_mode is
  // set (RESTORE has put it there). Clears end_of_input; read_position,
  // read_length and text_fill become 0. Returns only with the file open;
  // otherwise shows "ERROR, file NOT found " (or the prompt's "ABORTED") and
  // abandons the command.
  void open_input();
  // Loads the next block of the current source at the start of read_buffer:
  // read_position := 0, read_length := the bytes loaded (maybe 0), and
  // end_of_input set after a short block (never cleared here). A failed file
  // read closes the input and output files, shows its message and abandons.
  void read_block();
  // The next byte of the current block; none once it is used up, until the
  // next block is loaded.
  std::optional<uint8_t> fetch_byte();
  // Closes the input file if it is open.
  void close_input();
  // The block counters and read_buffer, for consumers that take a block's
  // bytes in runs instead of one fetch_byte at a time.
  WorkBlocks& blocks() { return blocks_; }

  uint16_t input_handle = 0;
  Flag input_open = FLAG_CLEAR;

 private:
  [[noreturn]] void fail_read();

  platform::Platform& platform_;
  KeyReader& keys_;
  CommandState& state_;
  WorkBlocks& blocks_;
  FileNames& names_;
  NamePromptAndOutput& output_;
  PointerFile& pointer_file_;
};

inline std::optional<uint8_t> InputSource::fetch_byte() {
  if (blocks_.read_position < blocks_.read_length) {
    return blocks_.read_buffer[blocks_.read_position++];
  }
  return std::nullopt;
}

}  // namespace folioglyph
