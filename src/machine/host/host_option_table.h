#pragma once
// Every host option in one table: the parser, the --help text and the tests
// all read it, so an option added here is parsed, shown and tested at once.

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "machine/host/host_options.h"

namespace machine::host {

enum class OptionGroup : uint8_t {
  MACHINE,  // how the machine is set up and run
  TESTING,  // knobs that show a failure path
  ANSWER,   // --help and --version: answered whatever else is on the line
};

// Stores the option's value (empty for a flag); returns a one-line message
// when the value is not good.
using ApplyOption = std::optional<std::string> (*)(HostOptions& options, std::string_view value);

struct HostOption {
  std::string_view name;        // "--partition"
  char short_name;              // 'h' for -h; '\0' for none
  std::string_view value_name;  // "N" as shown in --help; empty for a flag
  OptionGroup group;
  std::string_view help;  // one or more lines, each ended by a newline
  ApplyOption apply;

  bool takes_value() const { return !value_name.empty(); }
};

std::span<const HostOption> host_option_table();

// The option of that long name ("--cwd") or short form ("-h"); null for none.
const HostOption* find_host_option(std::string_view name);

}  // namespace machine::host
