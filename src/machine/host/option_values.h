#pragma once
// Readers of the host options' values. Each returns a one-line message that
// names the option when the value is not good.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "machine/bios/machine_config.h"

namespace machine::host {

// The value as shown in a message: 'value'.
std::string quote(std::string_view value);

// A whole decimal (or, with base 16, hex) number of that type; no value for
// anything else, a sign included.
std::optional<uint64_t> parse_unsigned(std::string_view text, int base = 10);

// SECTOR or SECTOR:CODE (CODE in hex, 0x prefix and h suffix allowed).
std::optional<std::string> read_sector_fault(std::string_view name, std::string_view value,
                                             uint16_t default_code,
                                             std::vector<SectorFault>& faults);

// YYYY-MM-DDTHH:MM:SS within DOS's dates (1980 to 2107).
std::optional<std::string> read_clock(std::string_view value, std::optional<DosClock>& clock);

// X.Y; "7.1" is 7.10 as DOS writes it.
std::optional<std::string> read_dos_version(std::string_view value, MachineConfig& machine);

// A DOS path without drive; / is taken for \, and a path without its leading
// backslash is taken from the root. A path whose ".." would climb above the
// root is refused.
std::optional<std::string> read_start_directory(std::string_view value, std::string& directory);

}  // namespace machine::host
