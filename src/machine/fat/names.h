#pragma once
// 8.3 names in their 11-byte directory form, and the long-name checksum.
// These pack names that are already valid; DOS's own rules for cutting and
// upper-casing what a program typed belong to the DOS services.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace machine::fat {

using ShortName = std::array<uint8_t, 11>;

// "NAME.EXT" -> "NAME    EXT". Lower-case ASCII letters are upper-cased;
// "." and ".." pack as themselves. None when the base is empty or longer than
// 8, the extension longer than 3, there is a second dot, or a character is not
// allowed in a short name (control characters, blank, " * + , / : ; < = > ? [ \ ] |).
// A leading E5h byte is stored as 05h.
std::optional<ShortName> pack_short_name(std::string_view name);

// "NAME    EXT" -> "NAME.EXT" ("NAME" without an extension; 05h shown as E5h).
std::string unpack_short_name(const uint8_t* name11);

// True for a byte DOS allows in a short name.
bool is_short_name_character(uint8_t byte);

// The checksum a long-name entry holds of the short name that follows it.
uint8_t long_name_checksum(const uint8_t* name11);

}  // namespace machine::fat
