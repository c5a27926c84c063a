#pragma once
// Every folioprep option in one table, in the host table's form: the parser,
// the --help text and the tests all read it, so an option added here is
// parsed, shown and tested at once.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "apps/folioprep_commands.h"
#include "machine/bios/machine_config.h"
#include "machine/host/host_options.h"
#include "machine/journal/undo.h"

namespace apps {

// What a folioprep command line asks for beside its command and files.
struct FolioprepOptions {
  machine::host::Request request = machine::host::Request::RUN;
  std::optional<int> partition;
  std::optional<uint32_t> size_bytes;       // pointer --size
  std::optional<std::string> journal_path;  // pointer and apply --journal
  bool json = false;                        // check and changes --json
  machine::MachineConfig machine;  // --clock and --cut-after-writes, read as the hosts read them
  machine::journal::UndoRequest undo;  // undo --run, --all, --force
};

// Stores the option's value (empty for a flag); returns the one-line
// refusal of a value the option does not take.
using StoreOption = std::optional<std::string> (*)(FolioprepOptions& options,
                                                   std::string_view value);

struct FolioprepOption {
  std::string_view name;        // "--partition"
  char short_name;              // 'h' for -h; '\0' for none
  std::string_view value_name;  // "N" as shown in --help; empty for a flag
  // The usage lines' shorter name where value_name is long ("TIME"); empty
  // where they show value_name.
  std::string_view usage_value_name;
  CommandSet commands;
  // Lines, each ended by a newline; empty for an option told with its
  // command only (undo's own).
  std::string_view help;
  // What the value must be ("--run takes a run number from 1"), where
  // folioprep reads it itself; a refusal begins with it.
  std::string_view rule;
  StoreOption store;
  bool answers = false;  // --help and --version: answered whatever else is on the line

  bool takes_value() const { return !value_name.empty(); }
  std::string_view shown_in_usage() const {
    return usage_value_name.empty() ? value_name : usage_value_name;
  }
};

// The rows, in the order --help lists them.
std::span<const FolioprepOption> folioprep_option_table();

// The option of that long name ("--size") or short form ("-h"); null for none.
const FolioprepOption* find_folioprep_option(std::string_view name);

}  // namespace apps
