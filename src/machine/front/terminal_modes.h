#pragma once
// What the terminal front end asks of the terminal and its locale beside
// drawing: application keypad mode, the key sequences terminfo names, and
// which characters the locale can write. Call these on the current curses screen.

#include "machine/front/terminal_keys.h"

namespace machine::front {

// Puts the keypad (and the cursor keys) in application mode, so that the
// keypad sends ESC O sequences rather than digits; leave_keypad_mode undoes it.
void enter_keypad_mode();
void leave_keypad_mode();

// A string capability ("cup", "smkx") of the terminal set up now, or null
// where its entry has none.
const char* terminal_capability(const char* name);

// Gives the decoder every key sequence the terminal's terminfo entry names.
void name_terminfo_sequences(TerminalKeyDecoder& decoder);

// Whether the current locale's encoding is UTF-8.
bool locale_is_utf8();
// Whether the current locale can write the character.
bool locale_has(char32_t character);

}  // namespace machine::front
