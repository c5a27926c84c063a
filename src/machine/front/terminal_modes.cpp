#include "machine/front/terminal_modes.h"

#include <curses.h>
#include <langinfo.h>
#include <term.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <cwchar>

namespace machine::front {
namespace {

// The VT100's keypad application and numeric modes (DECKPAM, DECKPNM).
constexpr const char* KEYPAD_APPLICATION = "\x1B=";
constexpr const char* KEYPAD_NUMERIC = "\x1B>";

// The terminal's own keypad string, and DECKPAM/DECKPNM where it leaves the
// keypad out (some entries switch only the cursor keys) or where the entry
// has none: the Linux console's takes DECKPAM but does not name it, and its
// keypad (or a terminal emulator's under TERM=linux) would otherwise send
// plain digits with NumLock on.
void send_keypad_mode(const char* name, const char* vt100_mode) {
  const char* mode = terminal_capability(name);
  if (mode != nullptr) putp(mode);
  if (mode == nullptr || std::strstr(mode, vt100_mode) == nullptr) putp(vt100_mode);
}

}  // namespace

const char* terminal_capability(const char* name) {
  char* value = tigetstr(name);
  return value == nullptr || value == reinterpret_cast<char*>(-1) ? nullptr : value;
}

void enter_keypad_mode() {
  send_keypad_mode("smkx", KEYPAD_APPLICATION);
  std::fflush(stdout);
}

void leave_keypad_mode() {
  send_keypad_mode("rmkx", KEYPAD_NUMERIC);
  std::fflush(stdout);
}

void name_terminfo_sequences(TerminalKeyDecoder& decoder) {
  for (const TerminfoKey& key : terminfo_keys()) {
    if (const char* sequence = terminal_capability(key.capability))
      decoder.name_sequence(sequence, key.key);
  }
  const char* f1 = terminal_capability("kf1");
  if (f1 != nullptr && f1 == CONSOLE_F1) name_console_keypad(decoder);
}

bool locale_is_utf8() {
  const char* codeset = nl_langinfo(CODESET);
  return codeset != nullptr && std::strcmp(codeset, "UTF-8") == 0;
}

bool locale_has(char32_t character) {
  char bytes[MB_LEN_MAX];
  std::mbstate_t state{};
  return std::wcrtomb(bytes, static_cast<wchar_t>(character), &state) != static_cast<size_t>(-1);
}

}  // namespace machine::front
