#pragma once
// The terminal's keys as BIOS key pairs, the same pairs a key script types.
//
// The terminal is put in application keypad mode and its escape sequences
// are decoded here, not by curses: with the names terminfo gives for the
// cursor, editing and function keys, and a table of our own for the rest
// (the keypad's ESC O p .. ESC O y and the forms terminals commonly send).
// The keypad gives what a PC keyboard gives with NumLock off: KP8 is Up,
// KP3 PgDn, KP5 00h/4Ch, KP0 Ins, KP. Del, and its Enter, +, -, * and / their
// characters. A terminal that keeps its keypad numeric (sends plain digits)
// types digits, as a PC keyboard does with NumLock on.
//
// An escape sequence not known here is swallowed whole. ESC followed by
// anything that starts no sequence is Esc and then that key: neither program
// takes Alt keys, and Esc typed quickly before a letter must stay two keys.
// A high bit is never read as Meta: bytes above 7Fh are the locale's characters.
//
// What terminals cannot deliver, and so never arrives: Alt combinations
// (they come as Esc and the key), Ctrl with Up, Down, Ins and Del, F11 and
// F12 (not PC keys of this BIOS), and Backspace against Ctrl+H, which many
// terminals send alike: 7Fh is taken for Backspace and 08h for Ctrl+H.

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/bios.h"

namespace machine::front {

enum class TerminalInput : uint8_t { CHARACTER, KEY_CODE };

// value: a character (Unicode) or a curses key code, as wget_wch returns them.
// No value for input the PC keyboard has no key for.
std::optional<platform::KeyWord> decode_terminal_key(TerminalInput kind, uint32_t value);

// A terminfo key capability and the key it names.
struct TerminfoKey {
  const char* capability;  // "kcuu1"
  platform::KeyWord key;
};
std::span<const TerminfoKey> terminfo_keys();

class TerminalKeyDecoder;

// The Linux console's F1, which tells its terminfo entry from others.
constexpr std::string_view CONSOLE_F1 = "\x1B[[A";
// The Linux console's keypad in application mode sends ESC O Q, R and S for
// its /, * and -, where xterm's F2 to F4 are: named on a decoder for a
// terminal whose F1 is the console's.
void name_console_keypad(TerminalKeyDecoder& decoder);

// Turns the characters a terminal sends into key pairs.
class TerminalKeyDecoder {
 public:
  TerminalKeyDecoder();

  // A sequence the terminal's terminfo entry names (it begins with ESC).
  // Sequences of the keypad table keep their meaning over it.
  void name_sequence(std::string_view sequence, platform::KeyWord key);

  // One character as the terminal sent it (decoded from the locale). Keys
  // that are complete are added to keys.
  void feed(char32_t character, std::vector<platform::KeyWord>& keys);

  // True while the start of an escape sequence is held: the caller waits a
  // moment for the rest and calls wait_ran_out when nothing came.
  bool holds_partial() const { return !held_.empty(); }

  // Nothing followed: a lone ESC is Esc, ESC [ and ESC O are Esc and that
  // character, and a longer beginning is dropped.
  void wait_ran_out(std::vector<platform::KeyWord>& keys);

 private:
  void finish(std::vector<platform::KeyWord>& keys);
  // The key a whole sequence names (terminfo's and the keypad's, then the
  // common ones), or none.
  std::optional<platform::KeyWord> named(const std::string& sequence) const;
  // The same, also for the modified forms of a named sequence.
  std::optional<platform::KeyWord> meaning(const std::string& sequence) const;

  std::map<std::string, platform::KeyWord, std::less<>> sequences_;
  std::string held_;  // the sequence so far, from its ESC
};

}  // namespace machine::front
