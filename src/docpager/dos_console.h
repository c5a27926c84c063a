#pragma once
// docpager's own way of printing: characters through DOS console output, at
// the cursor, keeping the attributes already on the screen.

#include "platform/bios.h"
#include "platform/dos.h"

namespace docpager {

class DosConsole {
 public:
  DosConsole(platform::Dos& dos, platform::Bios& bios) : dos_(dos), bios_(bios) {}

  // Each byte of the 0-terminated text through DOS character output.
  void print(const char* text);
  // A double quote, the name, a double quote.
  void print_quoted(const char* name);
  // CR LF: column 0 of the next row, scrolling from row 24.
  void new_line();
  // The bell, through DOS string output of BEL.
  void beep();
  // Blanks rows 0-24 in attribute 0x07 and puts the cursor at row 0, column 0.
  void clear_screen();

 private:
  platform::Dos& dos_;
  platform::Bios& bios_;
};

}  // namespace docpager
