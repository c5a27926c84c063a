#include "shell/command_key_table.h"

#include <array>

#include "backup/backup_commands.h"
#include "backup/replace_restore.h"
#include "shell/program.h"
#include "shell/starting_address.h"
#include "viewer/view_command.h"

namespace folioglyph {
namespace {

struct CommandKey {
  uint8_t key;
  Command command;
};

// Searched in this order.
const std::array<CommandKey, 5> command_key_table = {{
    {'V', ViewerCommand{view_command}},             // view a file or directory
    {'S', ShellCommand{starting_address_command}},  // set the starting address
    {'C', BackupCommand{hex_image_command}},        // hexadecimal image file of a directory
    {'D', BackupCommand{backup_command}},           // directory to a back-up file
    {'R', BackupCommand{replace_restore_command}},  // REPLACE or RESTORE a sub-directory
}};

// Hands each kind of command the record it takes.
struct PartsFor {
  Program& program;
  void operator()(std::monostate) const {}
  void operator()(ShellCommand command) const { command(program.shell_parts); }
  void operator()(ViewerCommand command) const { command(program.viewer_parts); }
  void operator()(BackupCommand command) const { command(program.backup_parts); }
};

}  // namespace

Command find_command(uint8_t key) {
  for (const CommandKey& entry : command_key_table) {
    if (entry.key == key) return entry.command;
  }
  return std::monostate{};
}

void run_command(const Command& command, Program& program) {
  std::visit(PartsFor{program}, command);
}

}  // namespace folioglyph
