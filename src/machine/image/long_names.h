#pragma once
// Long names as they sit on the disk: UTF-16 in 13-character pieces, stored
// last piece first in front of the short entry, each with its sequence number
// and the checksum of the short name.

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "machine/fat/names.h"

namespace machine::image {

using DirectorySlot = std::array<uint8_t, 32>;

// UTF-8 -> UTF-16 (characters of the Basic Multilingual Plane only). None for
// malformed UTF-8, a character beyond U+FFFF, or a name that is not a valid
// long name: empty, over 255 characters, a control character or one of
// " * / : < > ? \ |.
std::optional<std::u16string> long_name_from_utf8(std::string_view name);
std::string utf8_from_utf16(const std::u16string& name);

// The long-name entries for `name` in the order they are stored (the one
// holding the last characters, flagged 40h, first).
std::vector<DirectorySlot> long_name_slots(const std::u16string& name, const fat::ShortName& alias);

// The short alias for a long name: the name upper-cased with what a short name
// cannot hold dropped or made '_', cut to 8.3, and a "~N" tail when anything
// was lost; N counts up until `is_taken` says no.
fat::ShortName short_alias(const std::u16string& long_name,
                           const std::function<bool(const fat::ShortName&)>& is_taken);

// Gathers the long-name entries in front of a short entry, in directory
// order. Feed every slot; at a short entry, name() is its long name when the
// pieces were complete, in sequence and carried its checksum, else empty.
class LongNameReader {
 public:
  void feed(const uint8_t* entry);
  const std::u16string& name() const { return name_; }

 private:
  std::u16string name_;
  std::u16string pending_;
  uint8_t expected_order_ = 0;
  uint8_t checksum_ = 0;
};

// ASCII letters compared without case, as a lookup by long name does.
bool same_long_name(const std::u16string& left, const std::u16string& right);

}  // namespace machine::image
