/*
 * Tests a volume's geometry against the program's limits in turn and returns the reason for the
 * first one that fails, so a volume that breaks several limits is told of only one.
 */
#include "machine/prep/program_fitness.h"

namespace machine::prep {

std::optional<std::string> program_refusal(const fat::Geometry& geometry) {
  if (geometry.bytes_per_sector != PROGRAM_SECTOR_BYTES) {
    return "its sectors hold " + std::to_string(geometry.bytes_per_sector) +
           " bytes, not the standard 512 bytes per sector";
  }
  if (geometry.root_entry_count < PROGRAM_MIN_ROOT_ENTRIES ||
      geometry.root_entry_count > PROGRAM_MAX_ROOT_ENTRIES) {
    return "its root directory size is not supported (" +
           std::to_string(geometry.root_entry_count) + " entries; 16 to 1600 are)";
  }
  // The data area begins where the root ends, so this holds the root too.
  if (geometry.first_data_sector >= PROGRAM_SECTOR_LIMIT) {
    // The last root sector is one below the data area: with the root at sector 65520 and the data
    // at 65552, the message names sectors 65520 to 65551.
    return "its root directory size is not supported (the root directory, sectors " +
           std::to_string(geometry.first_root_sector) + " to " +
           std::to_string(geometry.first_data_sector - 1) +
           ", and the data area after it must begin below sector 65536)";
  }
  return std::nullopt;
}

}  // namespace machine::prep
