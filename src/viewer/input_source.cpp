/*
 * Keeps read_buffer supplied with a command's input, one block at a time, from \POINTER, the
 * back-up in spare_buffer or an open DOS file. The shared block counters carry the result: a load
 * sets read_length, and consumers advance read_position until the two meet. Failures give no
 * return value; they end in fail_command, which leaves the command.
 */
#include "viewer/input_source.h"

#include <algorithm>
#include <cstring>

#include "console/prompts.h"
#include "console/screen_text.h"
#include "shared/abort.h"

namespace folioglyph {
namespace {

constexpr auto NOT_FOUND =
    screen_text(ST_NEWLINE, ST_NEWLINE, attribute(ERROR_ATTRIBUTE), "ERROR, file NOT found ");
constexpr auto READ_FAILED = screen_text(ST_NEWLINE, ST_NEWLINE, attribute(ERROR_ATTRIBUTE),
                                         "ERROR Reading file (aborted) ");

}  // namespace

InputSource::InputSource(platform::Platform& platform, KeyReader& keys, CommandState& state,
                         WorkBlocks& blocks, FileNames& names, NamePromptAndOutput& output,
                         PointerFile& pointer_file)
    : platform_(platform),
      keys_(keys),
      state_(state),
      blocks_(blocks),
      names_(names),
      output_(output),
      pointer_file_(pointer_file) {}

void InputSource::open_input() {
  state_.end_of_input = FLAG_CLEAR;
  // Closed by the reset or by RESTORE already; closing keeps a handle from
  // leaking should it ever still be open.
  close_input();
  if (state_.restore_mode == RestoreMode::CLEAR) output_.ask_file_name(NameFor::INPUT_FILE);
  // With both counters at 0 fetch_byte has nothing to give, so a first read_block is needed.
  blocks_.read_position = 0;
  blocks_.read_length = 0;
  blocks_.text_fill = 0;
  platform::DosResult<uint16_t> opened =
      platform_.dos.open_file(names_.input_name.data(), platform::OpenAccess::READ);
  if (!opened.ok()) {
    // Whatever DOS says: a missing file or path, a directory's name, ...
    fail_command(keys_, NOT_FOUND);
  }
  input_handle = opened.value;
  input_open = FLAG_TRUE;
}

void InputSource::read_block() {
  if (is_set(state_.directory_mode)) {
    pointer_file_.read_pointer_block();
    return;
  }
  blocks_.read_length = 0;
  blocks_.read_position = 0;
  uint16_t count = 0;
  if (state_.restore_mode == RestoreMode::RESTORE_FROM_MEMORY) {
    // A position at or past the length counts as nothing left; the plain 16-bit difference would
    // wrap to a huge count.
    uint16_t left = state_.spare_position < state_.spare_length
                        ? static_cast<uint16_t>(state_.spare_length - state_.spare_position)
                        : 0;
    count = std::min(blocks_.block_size, left);
    std::memcpy(blocks_.read_buffer, blocks_.spare_buffer + state_.spare_position, count);
    state_.spare_position = static_cast<uint16_t>(state_.spare_position + count);
  } else {
    platform::DosResult<uint16_t> read =
        platform_.dos.read_file(input_handle, blocks_.block_size, blocks_.read_buffer);
    // fail_read does not return, so read.value is used only after a successful read.
    if (!read.ok()) fail_read();
    count = read.value;
  }
  blocks_.read_length = count;
  // A source that ends exactly on a block boundary sets the flag only on the following call, which
  // loads 0 bytes, so consumers must accept an empty block.
  if (count != blocks_.block_size) state_.end_of_input = FLAG_TRUE;
}

void InputSource::close_input() {
  if (is_set(input_open)) platform_.dos.close_file(input_handle);
  input_open = FLAG_CLEAR;
}

// Both files are closed before the message, because fail_command does not come back here.
void InputSource::fail_read() {
  close_input();
  output_.close_output();
  blocks_.read_length = 0;
  blocks_.text_fill = 0;
  fail_command(keys_, READ_FAILED);
}

}  // namespace folioglyph
