#pragma once
// The commands of the main menu by their upper-case key. T and X are the
// main loop's own and not in the table.

#include <cstdint>

namespace folioglyph {

class Program;

// A command runs to its end and returns, or leaves through AbortToMainLoop;
// either way the main loop starts a new pass.
using Command = void (*)(Program& program);

// The command of a menu key, or nullptr when the key has none (yet).
Command find_command(uint8_t key);

}  // namespace folioglyph
