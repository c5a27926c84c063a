#pragma once
// folioprep's commands in one table: what each takes on its command line,
// its usage line and help, and the words it tells a bad command line in.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace apps {

enum class Command : uint8_t { DEMO, POINTER, CHECK, UNDO, CHANGES, APPLY, UNKNOWN };

// The commands an option goes with.
class CommandSet {
 public:
  template <typename... Commands>
  constexpr explicit CommandSet(Commands... commands) : bits_((bit(commands) | ... | 0)) {}
  constexpr bool contains(Command command) const { return (bits_ & bit(command)) != 0; }

 private:
  static constexpr uint8_t bit(Command command) {
    return static_cast<uint8_t>(1u << static_cast<unsigned>(command));
  }
  uint8_t bits_ = 0;
};

// How a command tells the faults of its command line: demo, pointer and
// check in one way, undo and changes in another, apply in a third, each
// in the words its users and their scripts know.
struct FaultWording {
  // "unknown option '--size' for 'undo'", said at once also of an option of
  // another command; otherwise "that option does not go with 'check'", said
  // once the files are judged.
  bool names_the_command;
  // A missing or refused value is told by the option's rule alone ("--run
  // takes a run number from 1"), not "needs a value" or ", not 'x'".
  bool tells_values_by_rule;
  // "--journal needs a file name" where a file is missing, not "needs a value".
  bool asks_for_a_file_name;
};

// IMAGE (and --partition) named while the command line is read, so that a
// bad IMAGE@@OFFSET is told before an option given to the wrong command.
enum class ImageNamed : uint8_t { WHILE_READ, BY_THE_COMMAND };

struct FolioprepCommand {
  std::string_view name;  // "undo"; empty for a command not in the table
  Command command;
  std::string_view operands;  // "JOURNAL IMAGE", as the usage line shows them
  // The options in the order its usage line shows them, parted by blanks;
  // options that exclude each other are joined by '|' ("--run|--all").
  std::string_view usage_options;
  std::string_view help;  // lines, each ended by a newline
  size_t least_files;
  size_t most_files;
  std::string_view wrong_files;  // said when the files given are fewer or more
  FaultWording wording;
  ImageNamed image_named;
};

// The commands, in the order --help shows them.
std::span<const FolioprepCommand> folioprep_commands();

// The command of that name; one that names no command of the table (the
// words it shares with demo, pointer and check) otherwise.
const FolioprepCommand& find_folioprep_command(std::string_view name);

}  // namespace apps
