#pragma once
// The terminal's keys as BIOS key pairs, the same pairs a key script types.
//
// What terminals cannot deliver, and so never arrives: Alt combinations
// (they come as Esc and the key), Ctrl or Shift with the cursor keys, F11 and
// F12 (not PC keys of this BIOS), the keypad's own Enter, +, -, * and /
// (they arrive as the main keys), and Backspace against Ctrl+H, which many
// terminals send alike: 7Fh is taken for Backspace and 08h for Ctrl+H.

#include <cstdint>
#include <optional>

#include "platform/bios.h"

namespace machine::front {

enum class TerminalInput : uint8_t { CHARACTER, KEY_CODE };

// value: a character (Unicode) or a curses key code, as wget_wch returns them.
// No value for input the PC keyboard has no key for.
std::optional<platform::KeyWord> decode_terminal_key(TerminalInput kind, uint32_t value);

}  // namespace machine::front
