/*
 * Packs dates and times into the two 16-bit words of a DOS stamp, with the fixed clock and host
 * times both ending in pack_stamp.
 */
#include "machine/dos/dos_clock.h"

#include <algorithm>
#include <ctime>

namespace machine::dos {

DosStamp pack_stamp(const DosClock& clock) {
  // Keeps the year offset within 0 to 127, the seven bits it has.
  const int year = std::clamp<int>(clock.year, 1980, 2107);
  DosStamp stamp;
  // 15 March 1994 gives 14 << 9 | 3 << 5 | 15, which is 1C6Fh.
  stamp.date = static_cast<uint16_t>(((year - 1980) << 9) | ((clock.month & 0x0F) << 5) |
                                     (clock.day & 0x1F));
  stamp.time = static_cast<uint16_t>(((clock.hour & 0x1F) << 11) | ((clock.minute & 0x3F) << 5) |
                                     ((clock.second / 2) & 0x1F));
  return stamp;
}

DosStamp stamp_of_host_time(int64_t seconds_since_epoch) {
  const std::time_t seconds = static_cast<std::time_t>(seconds_since_epoch);
  std::tm local{};
  if (localtime_r(&seconds, &local) == nullptr) return pack_stamp(DosClock{1980, 1, 1, 0, 0, 0});
  DosClock clock;
  // Clamped while still an int, since narrowing first could wrap a distant year into the valid
  // range.
  clock.year = static_cast<uint16_t>(std::clamp(local.tm_year + 1900, 1980, 2107));
  clock.month = static_cast<uint16_t>(local.tm_mon + 1);
  clock.day = static_cast<uint16_t>(local.tm_mday);
  clock.hour = static_cast<uint8_t>(local.tm_hour);
  clock.minute = static_cast<uint8_t>(local.tm_min);
  // A leap second, 60, would be packed as 30, beyond the 0 to 29 that the field normally holds.
  clock.second = static_cast<uint8_t>(std::min(local.tm_sec, 59));
  return pack_stamp(clock);
}

DosStamp stamp_now(const std::optional<DosClock>& fixed_clock) {
  if (fixed_clock) return pack_stamp(*fixed_clock);
  return stamp_of_host_time(static_cast<int64_t>(std::time(nullptr)));
}

}  // namespace machine::dos
