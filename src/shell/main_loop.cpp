#include <cstring>

#include "shared/abort.h"
#include "shell/command_key_table.h"
#include "shell/main_menu.h"
#include "shell/program.h"
#include "shell/starting_address.h"

namespace folioglyph {
namespace {

constexpr uint16_t TEXT_BUFFER_BLANK_BYTES = 0xFFF0;
constexpr uint8_t BLANK = 0x20;
constexpr uint8_t TOGGLE_KEY = 'T';
constexpr uint8_t EXIT_KEY = 'X';

}  // namespace

void Program::main_loop() {
  for (;;) {
    // An abandoned command lands here: its whole call chain is dropped, and
    // the next pass starts with the reset.
    try {
      if (run_pass() == MenuOutcome::LEAVE) return;
    } catch (const AbortToMainLoop&) {
    } catch (const LeaveThroughExitPath&) {
      return;
    }
  }
}

Program::MenuOutcome Program::run_pass() {
  reset_command_state();
  screen.set_video_mode(state.saved_video_mode);
  for (;;) {
    draw_main_menu(shell_parts);
    // Showing the address on the menu moved the running address on.
    restart_running_address(shell_parts);
    for (;;) {
      KeyResult key = keys.read_menu_key();
      if (key.kind != KeyKind::KEY_CHAR) continue;
      if (key.char_code == TOGGLE_KEY) {
        state.filtered_text_on = is_set(state.filtered_text_on) ? FLAG_CLEAR : FLAG_TRUE;
        break;  // the menu again, without the reset
      }
      // The reset of this pass has already closed every file and restored the entry.
      if (key.char_code == EXIT_KEY) return MenuOutcome::LEAVE;
      Command command = find_command(key.char_code);
      if (!std::holds_alternative<std::monostate>(command)) {
        run_command(command, *this);
        return MenuOutcome::NEXT_PASS;
      }
    }
  }
}

void Program::reset_command_state() {
  // Every handle is closed before the entry is rewritten.
  close_input();
  close_output();
  close_pointer_rw();
  pointer_file.close_pointer();
  if (is_set(pointer_file.pointer_sector_held) && is_set(pointer_file.pointer_diverted)) {
    pointer_file.restore_pointer();
  }
  std::memset(blocks.text_buffer, BLANK, TEXT_BUFFER_BLANK_BYTES);
  sector_io.clear_read_buffer();
  blocks.read_position = 0;
  blocks.read_length = 0;
  blocks.block_size = DEFAULT_BLOCK_SIZE;
  restart_running_address(shell_parts);
  reset_view_layout();
  command_state = CommandState{};
}

}  // namespace folioglyph
