/*
 * Sends text through DOS and clears the screen through the BIOS.
 */
#include "docpager/dos_console.h"

#include "docpager/page_view.h"

namespace docpager {

void DosConsole::print(const char* text) {
  for (; *text != '\0'; ++text) dos_.display_character(static_cast<uint8_t>(*text));
}

void DosConsole::print_quoted(const char* name) {
  dos_.display_character('"');
  print(name);
  dos_.display_character('"');
}

void DosConsole::new_line() {
  dos_.display_character(0x0D);
  dos_.display_character(0x0A);
}

void DosConsole::beep() {
  // The dollar sign ends a DOS output string and is not itself printed.
  static constexpr uint8_t BELL_TEXT[] = {0x07, '$'};
  dos_.display_string(BELL_TEXT);
}

void DosConsole::clear_screen() {
  // A line count of 0 blanks the whole window; scrolling leaves the cursor alone, so it is homed
  // separately.
  bios_.scroll_window_up(0, 0, 0, 24, 79, SCREEN_ATTRIBUTE);
  bios_.set_cursor_position(0, 0, 0);
}

}  // namespace docpager
