#pragma once
// DOS dates and times as directory entries store them.

#include <cstdint>

namespace machine::fat {

struct DosTimestamp {
  uint16_t year = 2026;  // 1980..2107
  uint8_t month = 1;     // 1..12
  uint8_t day = 1;       // 1..31
  uint8_t hour = 0;
  uint8_t minute = 0;
  uint8_t second = 0;  // stored in 2-second steps

  friend bool operator==(const DosTimestamp&, const DosTimestamp&) = default;
};

// Bits 15-9 year since 1980, 8-5 month, 4-0 day.
inline uint16_t pack_dos_date(const DosTimestamp& stamp) {
  return static_cast<uint16_t>(((stamp.year - 1980) << 9) | (stamp.month << 5) | stamp.day);
}
// Bits 15-11 hour, 10-5 minute, 4-0 seconds / 2.
inline uint16_t pack_dos_time(const DosTimestamp& stamp) {
  return static_cast<uint16_t>((stamp.hour << 11) | (stamp.minute << 5) | (stamp.second / 2));
}
inline DosTimestamp unpack_dos_timestamp(uint16_t date, uint16_t time) {
  DosTimestamp stamp;
  stamp.year = static_cast<uint16_t>(1980 + (date >> 9));
  stamp.month = static_cast<uint8_t>((date >> 5) & 0x0F);
  stamp.day = static_cast<uint8_t>(date & 0x1F);
  stamp.hour = static_cast<uint8_t>(time >> 11);
  stamp.minute = static_cast<uint8_t>((time >> 5) & 0x3F);
  stamp.second = static_cast<uint8_t>((time & 0x1F) * 2);
  return stamp;
}

}  // namespace machine::fat
