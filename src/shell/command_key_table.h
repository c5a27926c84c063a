#pragma once
// The commands of the main menu by their upper-case key. T and X are the
// main loop's own and not in the table.

#include <cstdint>
#include <variant>

namespace folioglyph {

class Program;
struct ShellParts;
struct ViewerParts;
struct BackupParts;

// A command runs to its end and returns, or leaves through AbortToMainLoop;
// either way the main loop starts a new pass. Each takes the parts record of
// its subsystem.
using ShellCommand = void (*)(ShellParts& parts);
using ViewerCommand = void (*)(ViewerParts& parts);
using BackupCommand = void (*)(BackupParts& parts);
// std::monostate: the key has no command.
using Command = std::variant<std::monostate, ShellCommand, ViewerCommand, BackupCommand>;

// The command of a menu key, or std::monostate when the key has none.
Command find_command(uint8_t key);

// Runs a command found by find_command, handing it its parts from program.
// Does nothing for std::monostate.
void run_command(const Command& command, Program& program);

}  // namespace folioglyph
