#pragma once
// The file-name prompt, and the output file of D and C: kept out of the
// root directory, created empty, and filled through text_buffer in writes
// of 60,000 bytes.
//
// Calling order for a command that writes output: create_output_file; once
// the source is resolved, text_fill := 0; append_output_byte for every byte,
// with flush_output each time it reports FULL; one last flush_output. The
// main loop's reset closes the file (close_output).

#include <cstdint>
#include <cstring>

#include "console/key_reader.h"
#include "console/line_input.h"
#include "console/screen_writer.h"
#include "platform/platform.h"
#include "shared/command_state.h"
#include "shared/file_names.h"
#include "shared/program_state.h"
#include "shared/work_blocks.h"
#include "viewer/input_source.h"

namespace folioglyph {

// Staged bytes at which text_buffer is written out.
constexpr uint16_t OUTPUT_FLUSH_SIZE = 60000;

enum class AppendResult : uint8_t { NOT_FULL, FULL };

class OutputFile final : public NamePromptAndOutput {
 public:
  OutputFile(platform::Platform& platform, ScreenWriter& screen, KeyReader& keys,
             LineInput& line_input, CommandState& state, const ProgramState& program_state,
             WorkBlocks& blocks, FileNames& names);
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // Shows the prompt that fits the buffer and the command (hex_mode,
  // replace_mode), reads a line and stores it cleaned in the buffer.
  // Cancelled (Esc, or Enter on an empty line): "  ABORTED  ", a short pause,
  // and the command is abandoned.
  void ask_file_name(NameFor buffer) override;
  // Returns when output_name may be created; otherwise shows the refusal and
  // abandons the command.
  void check_output_location();
  // Asks for the name, checks it and creates (or truncates) the file. Returns
  // only with the file open and empty; abandons the command otherwise.
  void create_output_file();
  // Stages one byte in text_buffer. FULL: text_fill has reached
  // OUTPUT_FLUSH_SIZE and flush_output must come before the next append.
  AppendResult append_output_byte(uint8_t byte);
  // As count append_output_byte calls; count must not take text_fill past
  // OUTPUT_FLUSH_SIZE.
  AppendResult append_output_bytes(const uint8_t* bytes, uint16_t count);
  // As append_output_bytes of the count bytes already put in text_buffer
  // at text_fill.
  AppendResult take_staged_bytes(uint16_t count);
  // Writes the staged bytes with one DOS write and sets text_fill to 0; the
  // file stays open. With nothing staged it closes the file instead. A failed
  // or short write closes the file, shows its message and abandons.
  void flush_output();
  // Closes the file if it is open.
  void close_output() override;

  uint16_t output_handle = 0;
  Flag output_open = FLAG_CLEAR;

 private:
  platform::Platform& platform_;
  ScreenWriter& screen_;
  KeyReader& keys_;
  LineInput& line_input_;
  CommandState& state_;
  const ProgramState& program_state_;
  WorkBlocks& blocks_;
  FileNames& names_;
};

inline AppendResult OutputFile::append_output_byte(uint8_t byte) {
  blocks_.text_buffer[blocks_.text_fill] = byte;
  ++blocks_.text_fill;
  return blocks_.text_fill >= OUTPUT_FLUSH_SIZE ? AppendResult::FULL : AppendResult::NOT_FULL;
}

inline AppendResult OutputFile::append_output_bytes(const uint8_t* bytes, uint16_t count) {
  std::memcpy(blocks_.text_buffer + blocks_.text_fill, bytes, count);
  return take_staged_bytes(count);
}

inline AppendResult OutputFile::take_staged_bytes(uint16_t count) {
  blocks_.text_fill = static_cast<uint16_t>(blocks_.text_fill + count);
  return blocks_.text_fill >= OUTPUT_FLUSH_SIZE ? AppendResult::FULL : AppendResult::NOT_FULL;
}

}  // namespace folioglyph
