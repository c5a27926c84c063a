/*
 * Asks for file names and carries the staged bytes of text_buffer to a DOS file.
 * create_output_file closes any earlier file, then prompts, checks the place and creates;
 * flush_output writes what has been staged since. The handle, its open flag and text_fill are the
 * state these steps share. Failures leave through fail_command or abort_to_main_loop, which
 * abandon the command, so the code after such a call relies on success.
 */
#include "backup/output_file.h"

#include "backup/output_location.h"
#include "console/prompts.h"
#include "console/screen_text.h"
#include "shared/abort.h"

namespace folioglyph {
namespace {

constexpr uint16_t OUTPUT_FILE_ATTRIBUTE = platform::FILE_ATTRIBUTE_ARCHIVE;

// A new line goes through the console at the visible cursor, so every
// piece that another follows keeps the cursor where it ends.
// Each prompt leaves the attribute at 0x0F, in which the typed name echoes.
constexpr auto HEX_OUTPUT_TIP = screen_text(
    ST_NEWLINE, attribute(0x0F),
    " TIP: Use the \"target\" dir name for the base name with \"HEX\" extension", ST_KEEP_CURSOR);
constexpr auto BACKUP_OUTPUT_TIP = screen_text(
    ST_NEWLINE, attribute(0x0C), "IMPORTANT: Do NOT Create file in \"target\" dir", attribute(0x07),
    " (you specify later)", ST_NEWLINE, attribute(0x0F),
    "TIP: Use the \"target\" dir name for the base name with \"DIR\" or \"BU\" extension",
    ST_KEEP_CURSOR);
constexpr auto CREATE_FILE_PROMPT = screen_text(
    ST_NEWLINE, attribute(0x0A), "Create file: FileName > ", attribute(0x0F), ST_KEEP_CURSOR);
constexpr auto BACKUP_INPUT_PROMPT =
    screen_text(ST_NEWLINE, attribute(0x0A), " Enter Dir ", attribute(0x0F), "(backup)",
                attribute(0x0A), " FileName > ", attribute(0x0F), ST_KEEP_CURSOR);
constexpr auto INPUT_PROMPT =
    screen_text(ST_NEWLINE, attribute(0x0A), "FileName > ", attribute(0x0F), ST_KEEP_CURSOR);

constexpr auto ROOT_REFUSED = screen_text(ST_NEWLINE, ST_NEWLINE, attribute(ERROR_ATTRIBUTE),
                                          "Creating file in root dir (current drive) NOT allowed ");
constexpr auto CREATE_FAILED =
    screen_text(ST_NEWLINE, attribute(ERROR_ATTRIBUTE), "ERROR Writing file (path or other pblm) ");
constexpr auto WRITE_FAILED =
    screen_text(ST_NEWLINE, ST_NEWLINE, attribute(ERROR_ATTRIBUTE), "ERROR Writing File ");

}  // namespace

OutputFile::OutputFile(platform::Platform& platform, ScreenWriter& screen, KeyReader& keys,
                       LineInput& line_input, CommandState& state,
                       const ProgramState& program_state, WorkBlocks& blocks, FileNames& names)
    : platform_(platform),
      screen_(screen),
      keys_(keys),
      line_input_(line_input),
      state_(state),
      program_state_(program_state),
      blocks_(blocks),
      names_(names) {}

// The buffer picks the kind of prompt and the command's mode picks its wording: hex_mode for an
// output name, replace_mode for an input name. The name buffer is written only after a line has
// been accepted, so a cancelled prompt leaves the earlier name in place.
void OutputFile::ask_file_name(NameFor buffer) {
  show_esc_hint(screen_);
  if (buffer == NameFor::OUTPUT_FILE) {
    screen_.print_text(is_set(state_.hex_mode) ? HEX_OUTPUT_TIP.data() : BACKUP_OUTPUT_TIP.data());
    screen_.print_text(CREATE_FILE_PROMPT);
  } else {
    screen_.print_text(is_set(state_.replace_mode) ? BACKUP_INPUT_PROMPT.data()
                                                   : INPUT_PROMPT.data());
  }
  if (line_input_.read_line() == LineResult::CANCELLED) {
    show_aborted(screen_);
    abort_to_main_loop();
  }
  FileName& name = buffer == NameFor::OUTPUT_FILE ? names_.output_name : names_.input_name;
  clean_file_name(line_input_.input_line().data(), name);
}

// Compares the cleaned output name with the program's local directory, so output_name must be
// filled first.
void OutputFile::check_output_location() {
  if (output_location(names_.output_name.data(), program_state_.local_dir.data()) ==
      OutputLocation::IN_ROOT) {
    fail_command(keys_, ROOT_REFUSED);
  }
}

void OutputFile::create_output_file() {
  // The reset has closed it already; closing (not only forgetting) keeps
  // the handle from leaking if a caller ever comes here with it open.
  close_output();
  ask_file_name(NameFor::OUTPUT_FILE);
  check_output_location();
  // Creating truncates a file that already has this name, so the location check has to come before
  // it.
  platform::DosResult<uint16_t> created =
      platform_.dos.create_file(names_.output_name.data(), OUTPUT_FILE_ATTRIBUTE);
  if (!created.ok()) fail_command(keys_, CREATE_FAILED);
  output_handle = created.value;
  output_open = FLAG_TRUE;
  // D and C set keep_output_open before they come here, which keeps the handle valid for their
  // later flushes.
  if (!is_set(state_.keep_output_open)) close_output();
}

void OutputFile::flush_output() {
  // Reached when the output ends exactly on a full buffer: 120,000 bytes go out in two writes of
  // 60,000, and the last flush finds nothing and closes. With 130,000 bytes the last flush writes
  // 10,000 and the file stays open for the reset to close.
  if (blocks_.text_fill == 0) {
    close_output();
    return;
  }
  platform::DosResult<uint16_t> written =
      platform_.dos.write_file(output_handle, blocks_.text_fill, blocks_.text_buffer);
  // DOS can report success yet write fewer bytes, as on a full disk, so the count is compared too.
  // The file is closed first because fail_command does not come back.
  if (!written.ok() || written.value != blocks_.text_fill) {
    close_output();
    fail_command(keys_, WRITE_FAILED);
  }
  blocks_.text_fill = 0;
  if (!is_set(state_.keep_output_open)) close_output();
}

void OutputFile::close_output() {
  // output_handle means something only while output_open is set; clearing the flag makes a second
  // call do nothing.
  if (is_set(output_open)) platform_.dos.close_file(output_handle);
  output_open = FLAG_CLEAR;
}

}  // namespace folioglyph
