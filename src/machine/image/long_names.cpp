/*
 * Converts long names between UTF-8, UTF-16 and their directory entries, and makes the short alias
 * that goes with them. For writing, a name is decoded by long_name_from_utf8, given an alias by
 * short_alias and cut into slots by long_name_slots, whose checksum binds them to that alias. For
 * reading, LongNameReader joins the pieces again and checks the same binding. Both directions
 * share PIECE_OFFSETS, so they agree on where characters lie.
 */
#include "machine/image/long_names.h"

#include <cstdio>
#include <cstring>

#include "machine/fat/bytes.h"
#include "machine/fat/directory_entry.h"

namespace machine::image {
namespace {

constexpr uint32_t MAX_LONG_NAME_CHARACTERS = 255;
// The 13 characters lie in three runs of 5, 6 and 2, around the attribute, type and checksum bytes
// at 11 to 13 and the cluster field at 26.
constexpr uint32_t PIECE_OFFSETS[fat::LFN_CHARACTERS_PER_ENTRY] = {1,  3,  5,  7,  9,  14, 16,
                                                                   18, 20, 22, 24, 28, 30};

char16_t ascii_upper(char16_t unit) {
  return unit >= u'a' && unit <= u'z' ? static_cast<char16_t>(unit - u'a' + u'A') : unit;
}

// The first test also keeps 0 away from strchr, which would find the string's terminator and
// report a match.
bool is_long_name_character(char32_t code) {
  if (code < 0x20 || code == 0x7F) return false;
  return code > 0x7F || std::strchr("\"*/:<>?\\|", static_cast<int>(code)) == nullptr;
}

// Stops at the 0000h terminator, so the FFFFh padding behind it is not taken. A completely filled
// piece has no terminator and gives 13 units.
std::u16string piece_of(const uint8_t* entry) {
  std::u16string piece;
  for (uint32_t offset : PIECE_OFFSETS) {
    const char16_t unit = static_cast<char16_t>(fat::load_u16(entry, offset));
    if (unit == 0) break;
    piece.push_back(unit);
  }
  return piece;
}

}  // namespace

// Decodes one character per turn: C3 A9 gives (03h << 6) | 29h = E9h. Leads of four-byte sequences
// are refused, because their characters would need two UTF-16 units.
std::optional<std::u16string> long_name_from_utf8(std::string_view name) {
  std::u16string result;
  size_t index = 0;
  while (index < name.size()) {
    const uint8_t lead = static_cast<uint8_t>(name[index]);
    char32_t code = 0;
    size_t length = 0;
    if (lead < 0x80) {
      code = lead;
      length = 1;
    } else if ((lead & 0xE0) == 0xC0) {
      code = lead & 0x1F;
      length = 2;
    } else if ((lead & 0xF0) == 0xE0) {
      code = lead & 0x0F;
      length = 3;
    } else {
      return std::nullopt;
    }
    if (index + length > name.size()) return std::nullopt;
    for (size_t follow = 1; follow < length; ++follow) {
      const uint8_t byte = static_cast<uint8_t>(name[index + follow]);
      if ((byte & 0xC0) != 0x80) return std::nullopt;
      code = (code << 6) | (byte & 0x3F);
    }
    // Refuses characters coded longer than needed, such as C1 81 for 41h, and the surrogate range,
    // which is no character in UTF-8.
    if ((length == 2 && code < 0x80) || (length == 3 && code < 0x800) ||
        (code >= 0xD800 && code <= 0xDFFF)) {
      return std::nullopt;
    }
    if (!is_long_name_character(code)) return std::nullopt;
    result.push_back(static_cast<char16_t>(code));
    index += length;
  }
  if (result.empty() || result.size() > MAX_LONG_NAME_CHARACTERS) return std::nullopt;
  return result;
}

std::string utf8_from_utf16(const std::u16string& name) {
  std::string result;
  for (char16_t unit : name) {
    if (unit < 0x80) {
      result.push_back(static_cast<char>(unit));
    } else if (unit < 0x800) {
      result.push_back(static_cast<char>(0xC0 | (unit >> 6)));
      result.push_back(static_cast<char>(0x80 | (unit & 0x3F)));
    } else {
      result.push_back(static_cast<char>(0xE0 | (unit >> 12)));
      result.push_back(static_cast<char>(0x80 | ((unit >> 6) & 0x3F)));
      result.push_back(static_cast<char>(0x80 | (unit & 0x3F)));
    }
  }
  return result;
}

// A name of 20 characters needs (20 + 12) / 13 = 2 entries: first order 2 with the last flag,
// holding characters 13 to 19, the terminator and five units of padding, then order 1. A name of
// exactly 13 fills one entry and gets no terminator. An empty name gives no slots.
std::vector<DirectorySlot> long_name_slots(const std::u16string& name,
                                           const fat::ShortName& alias) {
  const uint32_t per_entry = fat::LFN_CHARACTERS_PER_ENTRY;
  const uint32_t count = static_cast<uint32_t>((name.size() + per_entry - 1) / per_entry);
  const uint8_t checksum = fat::long_name_checksum(alias.data());
  std::vector<DirectorySlot> slots;
  for (uint32_t order = count; order >= 1; --order) {
    DirectorySlot slot{};
    slot[fat::LFN_ORDER] = static_cast<uint8_t>(order | (order == count ? fat::LFN_LAST_FLAG : 0));
    slot[fat::LFN_ATTRIBUTE] = fat::ATTR_LONG_NAME;
    slot[fat::LFN_CHECKSUM] = checksum;
    for (uint32_t index = 0; index < per_entry; ++index) {
      const size_t position = (order - 1) * per_entry + index;
      // After the name: one 0000h, then FFFFh padding.
      const uint16_t unit = position < name.size()    ? static_cast<uint16_t>(name[position])
                            : position == name.size() ? 0x0000
                                                      : 0xFFFF;
      fat::store_u16(slot.data(), PIECE_OFFSETS[index], unit);
    }
    slots.push_back(slot);
  }
  return slots;
}

// Each alias gets a tail, starting with ~1. "Long File.text" gives the base LONGFILE and the
// extension TEX, and so LONGFI~1.TEX, or LONGFI~2.TEX if that is taken.
fat::ShortName short_alias(const std::u16string& long_name,
                           const std::function<bool(const fat::ShortName&)>& is_taken) {
  const size_t last_dot = long_name.rfind(u'.');
  // A name's leading dots are dropped, so a dot at 0 starts no extension.
  const bool has_extension = last_dot != std::u16string::npos && last_dot != 0 &&
                             long_name.find_first_not_of(u'.') < last_dot;
  std::string base;
  std::string extension;
  auto take = [](char16_t unit, std::string& part) {
    if (unit == u' ' || unit == u'.') return;
    const char16_t upper = ascii_upper(unit);
    const bool allowed = upper < 0x80 && fat::is_short_name_character(static_cast<uint8_t>(upper));
    part.push_back(allowed ? static_cast<char>(upper) : '_');
  };
  const size_t base_end = has_extension ? last_dot : long_name.size();
  for (size_t index = 0; index < base_end; ++index) take(long_name[index], base);
  if (has_extension) {
    for (size_t index = last_dot + 1; index < long_name.size(); ++index)
      take(long_name[index], extension);
  }
  if (extension.size() > 3) extension.resize(3);
  // A name made of nothing but dots and spaces leaves no base characters.
  if (base.empty()) base.push_back('_');

  fat::ShortName alias;
  for (uint32_t number = 1;; ++number) {
    char tail_text[8];
    const int tail_length = std::snprintf(tail_text, sizeof tail_text, "~%u", number);
    const std::string_view tail(tail_text, static_cast<size_t>(tail_length));
    // The base gives way to the tail: "~1" leaves six characters, "~10" five. The stop at 999999
    // keeps the tail at seven, which with its terminator just fits tail_text.
    const std::string_view cut = std::string_view(base).substr(0, 8 - tail.size());
    alias.fill(' ');
    std::memcpy(alias.data(), cut.data(), cut.size());
    std::memcpy(alias.data() + cut.size(), tail.data(), tail.size());
    std::memcpy(alias.data() + 8, extension.data(), extension.size());
    if (!is_taken(alias) || number == 999999) return alias;
  }
}

// expected_order_ holds the number of the last accepted piece, 0 when no run is under way. Three
// pieces take it through 3, 2 and 1, and just the 1 lets the following short entry have a name. A
// flagged piece starts afresh whatever came before.
void LongNameReader::feed(const uint8_t* entry) {
  if (fat::is_long_name_entry(entry) && !fat::is_deleted_entry(entry) &&
      !fat::is_end_entry(entry)) {
    const uint8_t order = entry[fat::LFN_ORDER] & fat::LFN_ORDER_MASK;
    name_.clear();
    if ((entry[fat::LFN_ORDER] & fat::LFN_LAST_FLAG) != 0) {
      if (order == 0 || order > fat::LFN_MAX_ENTRIES) {
        expected_order_ = 0;
        return;
      }
      pending_ = piece_of(entry);
      checksum_ = entry[fat::LFN_CHECKSUM];
      expected_order_ = order;
      return;
    }
    if (expected_order_ > 1 && order == expected_order_ - 1 &&
        entry[fat::LFN_CHECKSUM] == checksum_) {
      // Pieces arrive last first, so each goes in front of what is gathered.
      pending_ = piece_of(entry) + pending_;
      expected_order_ = order;
    } else {
      expected_order_ = 0;
    }
    return;
  }
  // Deleted slots, long ones included, and end entries also come here and break the run. The
  // checksum rejects a leftover run that now stands before some other short entry.
  const bool complete = expected_order_ == 1 && !fat::is_deleted_entry(entry) &&
                        !fat::is_end_entry(entry) &&
                        fat::long_name_checksum(entry + fat::DIR_NAME) == checksum_;
  name_ = complete ? pending_ : std::u16string{};
  pending_.clear();
  expected_order_ = 0;
}

// Letters outside ASCII must match exactly.
bool same_long_name(const std::u16string& left, const std::u16string& right) {
  if (left.size() != right.size()) return false;
  for (size_t index = 0; index < left.size(); ++index) {
    if (ascii_upper(left[index]) != ascii_upper(right[index])) return false;
  }
  return true;
}

}  // namespace machine::image
