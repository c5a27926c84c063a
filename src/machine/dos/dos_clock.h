#pragma once
// The date and time the machine's DOS gives written files: the fixed clock
// of the configuration when there is one, else the host's local time.

#include <cstdint>
#include <optional>

#include "machine/bios/machine_config.h"

namespace machine::dos {

struct DosStamp {
  uint16_t time = 0;  // hours << 11 | minutes << 5 | seconds / 2
  uint16_t date = 0;  // (year - 1980) << 9 | month << 5 | day
};

// Packs a clock reading; years outside 1980-2107 are held at the nearest end.
DosStamp pack_stamp(const DosClock& clock);

// The fixed clock when set, else the host's local time now.
DosStamp stamp_now(const std::optional<DosClock>& fixed_clock);

// The host's local time of a file time (seconds since 1970).
DosStamp stamp_of_host_time(int64_t seconds_since_epoch);

}  // namespace machine::dos
