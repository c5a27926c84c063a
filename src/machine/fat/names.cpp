/*
 * Converts names between dotted text and the blank-padded 11-byte field, and computes the checksum
 * of that field. Packing checks each character and can refuse a name; unpacking accepts whatever
 * bytes it is given and only trims the padding.
 */
#include "machine/fat/names.h"

#include <cstring>

#include "machine/fat/directory_entry.h"

namespace machine::fat {

bool is_short_name_character(uint8_t byte) {
  if (byte < 0x21 || byte == 0x7F) return false;
  if (byte >= 0x80) return true;
  // strchr would also match a zero byte, at the end of the list, but zero was already refused
  // above.
  return std::strchr("\"*+,./:;<=>?[\\]|", byte) == nullptr;
}

std::optional<ShortName> pack_short_name(std::string_view name) {
  ShortName packed;
  packed.fill(' ');
  if (name == "." || name == "..") {
    std::memcpy(packed.data(), name.data(), name.size());
    return packed;
  }
  // Splitting at the first dot leaves a second one in the extension: "A.B.C" gives "B.C", which
  // passes the length check but is refused by put.
  const size_t dot = name.find('.');
  const std::string_view base = name.substr(0, dot);
  const std::string_view extension =
      dot == std::string_view::npos ? std::string_view{} : name.substr(dot + 1);
  if (base.empty() || base.size() > 8 || extension.size() > 3) return std::nullopt;
  if (dot != std::string_view::npos && extension.empty()) return std::nullopt;
  auto put = [](std::string_view part, uint8_t* target) {
    for (size_t index = 0; index < part.size(); ++index) {
      uint8_t byte = static_cast<uint8_t>(part[index]);
      if (byte >= 'a' && byte <= 'z') byte = static_cast<uint8_t>(byte - 'a' + 'A');
      if (!is_short_name_character(byte)) return false;
      target[index] = byte;
    }
    return true;
  };
  if (!put(base, packed.data()) || !put(extension, packed.data() + 8)) return std::nullopt;
  // E5h in the first byte would mark the entry as deleted.
  if (packed[0] == DIR_DELETED_MARK) packed[0] = DIR_ESCAPED_E5;
  return packed;
}

std::string unpack_short_name(const uint8_t* name11) {
  std::string base(reinterpret_cast<const char*>(name11), 8);
  std::string extension(reinterpret_cast<const char*>(name11) + 8, 3);
  if (!base.empty() && static_cast<uint8_t>(base[0]) == DIR_ESCAPED_E5) {
    base[0] = static_cast<char>(DIR_DELETED_MARK);
  }
  // For an all-blank part the search returns npos, and npos + 1 wraps to 0, so the whole part is
  // erased.
  base.erase(base.find_last_not_of(' ') + 1);
  extension.erase(extension.find_last_not_of(' ') + 1);
  return extension.empty() ? base : base + "." + extension;
}

uint8_t long_name_checksum(const uint8_t* name11) {
  uint8_t sum = 0;
  for (int index = 0; index < 11; ++index) {
    // Rotates the sum right by one bit, then adds the byte modulo 256: a sum of 01h and a byte of
    // 41h give 80h + 41h = C1h.
    sum = static_cast<uint8_t>(((sum & 1) << 7) + (sum >> 1) + name11[index]);
  }
  return sum;
}

}  // namespace machine::fat
