#include "backup/backup_commands.h"

#include "backup/backup_parts.h"
#include "backup/output_location.h"
#include "console/prompts.h"
#include "console/screen_text.h"
#include "shared/abort.h"

namespace folioglyph {
namespace {

// Centred on the 80-column row.
constexpr uint8_t CREATED_ROW = 12;
constexpr uint8_t CREATED_COLUMN = 32;

// A new line goes through the console at the visible cursor, so every
// piece that another follows keeps the cursor where it ends.
constexpr auto BACKUP_HEADER = screen_text(
    ST_CLEAR, " ", attribute(0x30), " Copy a Directory to a File (Un-Modified BU) ", ST_NEWLINE,
    ST_NEWLINE, attribute(0x0D), " Local Dir: ", attribute(0x0F), ST_KEEP_CURSOR);
constexpr auto HEX_IMAGE_HEADER =
    screen_text(ST_CLEAR, " ", attribute(0x30), " Create a Hexadecimal Image File of a Directory ",
                ST_KEEP_CURSOR);
constexpr auto FILTERED_TEXT_NOTE =
    screen_text(ST_NEWLINE, ST_NEWLINE, attribute(0x0F), " NOTE: Filtered Ascii text will be added",
                ST_KEEP_CURSOR);
constexpr auto OUTPUT_IN_TARGET = screen_text(ST_NEWLINE, ST_NEWLINE, attribute(ERROR_ATTRIBUTE),
                                              "Creating file in \"target\" dir NOT allowed ");
constexpr auto CLEAR_SCREEN = screen_text(ST_CLEAR);
constexpr auto FILE_WAS_CREATED = screen_text(attribute(0x0F), "File was Created");

// The path both commands share once their header is shown: the output file
// first, then the directory, then its bytes through the pump into the file.
void save_directory_to_file(BackupParts& parts) {
  CommandState& state = parts.command_state;
  state.directory_mode = FLAG_TRUE;
  state.create_file_mode = FLAG_TRUE;
  state.keep_output_open = FLAG_TRUE;
  OutputFile& output = parts.output_file;
  output.create_output_file();
  parts.dir_walk.ask_target_directory();
  // A back-up made inside the directory it copies records its own entry with
  // no clusters: a later REPLACE from it would empty it. The empty output
  // stays, as after an Esc at the target prompt.
  // A target reached through a deleted entry is not the directory DOS
  // created the output in, whatever its path.
  if (!is_set(state.root_target) && !is_set(state.through_deleted_entry) &&
      output_in_directory(parts.file_names.output_name.data(), parts.state.local_dir.data(),
                          parts.dir_walk.complete_path.data())) {
    fail_command(parts.keys, OUTPUT_IN_TARGET);
  }

  // Every byte of next_output_byte staged with append_output_byte, taken in
  // runs that end where the staging fills, so the file gets the same writes;
  // whole hex lines go straight into the staging.
  WorkBlocks& blocks = parts.blocks;
  blocks.text_fill = 0;
  OutputPump& pump = parts.output_pump;
  for (;;) {
    const uint16_t room = static_cast<uint16_t>(OUTPUT_FLUSH_SIZE - blocks.text_fill);
    AppendResult staged;
    if (uint16_t written = pump.write_hex_lines(blocks.text_buffer + blocks.text_fill, room)) {
      staged = output.take_staged_bytes(written);
    } else {
      OutputRun run = pump.next_output_run(room);
      if (run.count == 0) break;
      staged = output.append_output_bytes(run.bytes, run.count);
    }
    if (staged == AppendResult::FULL) output.flush_output();
  }
  output.flush_output();

  ScreenWriter& screen = parts.screen;
  screen.print_text(CLEAR_SCREEN);
  screen.move_to(CREATED_ROW, CREATED_COLUMN);
  screen.print_text(FILE_WAS_CREATED);
  short_pause(parts.platform.bios);
  short_pause(parts.platform.bios);
  // The next pass of the main loop closes the file and restores the POINTER entry.
}

}  // namespace

void backup_command(BackupParts& parts) {
  parts.screen.print_text(BACKUP_HEADER);
  parts.screen.print_upper(parts.state.local_dir.data());
  save_directory_to_file(parts);
}

void hex_image_command(BackupParts& parts) {
  parts.command_state.hex_mode = FLAG_TRUE;
  parts.screen.print_text(HEX_IMAGE_HEADER);
  if (is_set(parts.state.filtered_text_on)) parts.screen.print_text(FILTERED_TEXT_NOTE);
  save_directory_to_file(parts);
}

}  // namespace folioglyph
