#pragma once
// The 32-byte directory entry, as named byte offsets. Read and write fields
// with load_u16 / store_u16 (bytes.h): `load_u16(entry, DIR_START_CLUSTER)`.

#include <cstdint>

#include "machine/fat/bytes.h"

namespace machine::fat {

constexpr uint32_t DIR_ENTRY_BYTES = 32;

// Short entry.
constexpr uint32_t DIR_NAME = 0;  // 11 bytes: 8 of name, 3 of extension, blank-padded
constexpr uint32_t DIR_NAME_BYTES = 11;
constexpr uint32_t DIR_ATTRIBUTE = 11;
constexpr uint32_t DIR_CASE_FLAGS = 12;
constexpr uint32_t DIR_CREATION_TENTHS = 13;
constexpr uint32_t DIR_CREATION_TIME = 14;
constexpr uint32_t DIR_CREATION_DATE = 16;
constexpr uint32_t DIR_ACCESS_DATE = 18;
constexpr uint32_t DIR_START_CLUSTER_HIGH = 20;  // FAT32 only; 0 here
constexpr uint32_t DIR_TIME = 22;
constexpr uint32_t DIR_DATE = 24;
constexpr uint32_t DIR_START_CLUSTER = 26;
constexpr uint32_t DIR_FILE_SIZE = 28;

// Long-name entry.
constexpr uint32_t LFN_ORDER = 0;  // sequence number 1..20, LFN_LAST_FLAG on the first entry stored
constexpr uint32_t LFN_CHARACTERS_1 = 1;    // 5 UTF-16 units
constexpr uint32_t LFN_ATTRIBUTE = 11;      // always ATTR_LONG_NAME
constexpr uint32_t LFN_TYPE = 12;           // 0
constexpr uint32_t LFN_CHECKSUM = 13;       // of the short name that follows
constexpr uint32_t LFN_CHARACTERS_2 = 14;   // 6 UTF-16 units
constexpr uint32_t LFN_START_CLUSTER = 26;  // 0
constexpr uint32_t LFN_CHARACTERS_3 = 28;   // 2 UTF-16 units
constexpr uint32_t LFN_CHARACTERS_PER_ENTRY = 13;
constexpr uint8_t LFN_LAST_FLAG = 0x40;
constexpr uint8_t LFN_ORDER_MASK = 0x1F;
constexpr uint32_t LFN_MAX_ENTRIES = 20;  // 255 characters

// Attributes.
constexpr uint8_t ATTR_READ_ONLY = 0x01;
constexpr uint8_t ATTR_HIDDEN = 0x02;
constexpr uint8_t ATTR_SYSTEM = 0x04;
constexpr uint8_t ATTR_VOLUME_LABEL = 0x08;
constexpr uint8_t ATTR_DIRECTORY = 0x10;
constexpr uint8_t ATTR_ARCHIVE = 0x20;
constexpr uint8_t ATTR_LONG_NAME = 0x0F;  // read-only + hidden + system + label
constexpr uint8_t ATTR_LONG_NAME_MASK = 0x3F;

// First byte of the name.
constexpr uint8_t DIR_END_MARK = 0x00;  // this slot and all after it are unused
constexpr uint8_t DIR_DELETED_MARK = 0xE5;
constexpr uint8_t DIR_ESCAPED_E5 = 0x05;  // a name that really begins with E5h

inline bool is_end_entry(const uint8_t* entry) {
  return entry[DIR_NAME] == DIR_END_MARK;
}
inline bool is_deleted_entry(const uint8_t* entry) {
  return entry[DIR_NAME] == DIR_DELETED_MARK;
}
inline bool is_long_name_entry(const uint8_t* entry) {
  return (entry[DIR_ATTRIBUTE] & ATTR_LONG_NAME_MASK) == ATTR_LONG_NAME;
}
inline bool is_volume_label_entry(const uint8_t* entry) {
  return !is_long_name_entry(entry) && (entry[DIR_ATTRIBUTE] & ATTR_VOLUME_LABEL) != 0;
}
inline bool is_directory_entry(const uint8_t* entry) {
  return !is_long_name_entry(entry) && (entry[DIR_ATTRIBUTE] & ATTR_DIRECTORY) != 0;
}
inline uint16_t entry_start_cluster(const uint8_t* entry) {
  return load_u16(entry, DIR_START_CLUSTER);
}
inline uint32_t entry_file_size(const uint8_t* entry) {
  return load_u32(entry, DIR_FILE_SIZE);
}

}  // namespace machine::fat
