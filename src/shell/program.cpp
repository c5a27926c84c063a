/*
 * Wires the parts of the program together and runs them from start-up to DOS terminate.
 */
#include "shell/program.h"

namespace folioglyph {

// Members are built in the order the class declares them, not the order listed here, so a part
// must be declared after those it uses while being built. The view pager is given raw pointers to
// two name buffers; they stay good because the buffers are members and Program cannot be copied.
// The parts records come last, as they refer to everything above.
Program::Program(platform::Platform& services)
    : platform(services),
      screen(services),
      keys(screen, services, command_state),
      line_input(keys, command_state),
      hex_line(command_state),
      sector_io(services, screen, keys, state, blocks),
      pointer_file(services, keys, command_state, blocks, sector_io),
      output_file(services, screen, keys, line_input, command_state, state, blocks, file_names),
      input_source(services, keys, command_state, blocks, file_names, output_file, pointer_file),
      output_pump(command_state, state, hex_line, input_source),
      dir_walk(services, screen, keys, line_input, command_state, state, blocks, sector_io,
               pointer_file, file_names),
      view_buffer(blocks, command_state),
      view_pager(screen, keys, command_state, blocks,
                 ViewNames{file_names.input_name.data(), dir_walk.complete_path.data()}),
      shell_parts{screen, line_input, command_state, state, hex_line},
      viewer_parts{*this,    screen,       keys,        command_state, state,       blocks,
                   hex_line, input_source, output_pump, dir_walk,      view_buffer, view_pager},
      backup_parts{services, screen,       keys,        line_input,  command_state,
                   state,    blocks,       file_names,  sector_io,   pointer_file,
                   dir_walk, input_source, output_pump, output_file, pointer_rw} {}

int run(platform::Platform& platform) {
  Program program(platform);
  // A failed start-up skips only the main loop: the exit path still runs, because the volume may
  // already be locked by then.
  if (program.startup() == StartupResult::MAIN_LOOP) program.main_loop();
  program.exit_program();
  platform.dos.terminate(0);
  return 0;
}

}  // namespace folioglyph
