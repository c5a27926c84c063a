#include "shell/command_key_table.h"

#include <array>

#include "backup/backup_commands.h"
#include "backup/replace_restore.h"
#include "shell/starting_address.h"
#include "viewer/view_command.h"

namespace folioglyph {
namespace {

struct CommandKey {
  uint8_t key;
  Command command;  // nullptr until the command is built: its key does nothing
};

// Searched in this order.
constexpr std::array<CommandKey, 5> command_key_table = {{
    {'V', view_command},              // view a file or directory
    {'S', starting_address_command},  // set the starting address
    {'C', hex_image_command},         // hexadecimal image file of a directory
    {'D', backup_command},            // directory to a back-up file
    {'R', replace_restore_command},   // REPLACE or RESTORE a sub-directory
}};

}  // namespace

Command find_command(uint8_t key) {
  for (const CommandKey& entry : command_key_table) {
    if (entry.key == key) return entry.command;
  }
  return nullptr;
}

}  // namespace folioglyph
