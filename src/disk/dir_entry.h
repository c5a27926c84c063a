#pragma once
// The 32-byte FAT directory entry, read and written through named byte
// offsets and little-endian helpers (never a host struct laid over disk bytes).
// In directory data the entries lie 32 bytes apart, 16 to a 512-byte sector.

#include <cstdint>
#include <cstring>

namespace folioglyph {

constexpr uint16_t DIR_ENTRY_BYTES = 32;
constexpr uint16_t DIR_NAME = 0;  // 8 name and 3 extension bytes, blank-padded, no dot
constexpr uint16_t DIR_NAME_BYTES = 11;
constexpr uint16_t DIR_ATTRIBUTE = 11;
constexpr uint16_t DIR_SAVED_CLUSTER = 16;  // only in the POINTER entry: its own first cluster
constexpr uint16_t DIR_START_CLUSTER = 26;
constexpr uint16_t DIR_FILE_SIZE = 28;

constexpr uint8_t DELETED_MARK = 0xE5;  // first name byte of a deleted entry
constexpr uint8_t ATTRIBUTE_VOLUME_LABEL = 0x08;
constexpr uint8_t ATTRIBUTE_LONG_NAME = 0x0F;  // read-only, hidden, system and label together
constexpr uint8_t ATTRIBUTE_DIRECTORY = 0x10;

// The names of a sub-directory's first two entries.
inline constexpr uint8_t DOT_NAME[DIR_NAME_BYTES] = {'.', ' ', ' ', ' ', ' ', ' ',
                                                     ' ', ' ', ' ', ' ', ' '};
inline constexpr uint8_t DOT_DOT_NAME[DIR_NAME_BYTES] = {'.', '.', ' ', ' ', ' ', ' ',
                                                         ' ', ' ', ' ', ' ', ' '};

constexpr uint16_t load_u16(const uint8_t* bytes, uint16_t offset) {
  return static_cast<uint16_t>(bytes[offset] | (bytes[offset + 1] << 8));
}
constexpr uint32_t load_u32(const uint8_t* bytes, uint16_t offset) {
  return static_cast<uint32_t>(bytes[offset]) | (static_cast<uint32_t>(bytes[offset + 1]) << 8) |
         (static_cast<uint32_t>(bytes[offset + 2]) << 16) |
         (static_cast<uint32_t>(bytes[offset + 3]) << 24);
}
constexpr void store_u16(uint8_t* bytes, uint16_t offset, uint16_t value) {
  bytes[offset] = static_cast<uint8_t>(value);
  bytes[offset + 1] = static_cast<uint8_t>(value >> 8);
}

// A view of one entry inside directory data; it owns nothing.
class DirEntry {
 public:
  explicit DirEntry(uint8_t* bytes) : bytes_(bytes) {}

  uint8_t* bytes() const { return bytes_; }
  uint8_t attribute() const { return bytes_[DIR_ATTRIBUTE]; }
  uint16_t start_cluster() const { return load_u16(bytes_, DIR_START_CLUSTER); }
  void set_start_cluster(uint16_t cluster) { store_u16(bytes_, DIR_START_CLUSTER, cluster); }
  uint16_t saved_cluster() const { return load_u16(bytes_, DIR_SAVED_CLUSTER); }
  void set_saved_cluster(uint16_t cluster) { store_u16(bytes_, DIR_SAVED_CLUSTER, cluster); }
  // Bytes 0-10 equal the 11 bytes of name.
  bool has_name(const uint8_t* name) const {
    return std::memcmp(bytes_ + DIR_NAME, name, DIR_NAME_BYTES) == 0;
  }
  bool is_deleted() const { return bytes_[DIR_NAME] == DELETED_MARK; }
  // A volume label, or one piece of a long name (whose attribute holds the label bit too).
  bool is_label_or_long_name() const { return (attribute() & ATTRIBUTE_VOLUME_LABEL) != 0; }

 private:
  uint8_t* bytes_;
};

}  // namespace folioglyph
