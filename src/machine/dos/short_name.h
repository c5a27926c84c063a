#pragma once
// 8.3 names as DOS packs them: eleven bytes, blank-padded, upper case, the way
// a directory entry stores them. Every name that reaches a drive has passed
// through here, so no drive ever sees a separator, a dot component or a
// character DOS refuses.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace machine::dos {

constexpr size_t SHORT_NAME_BYTES = 11;
constexpr size_t SHORT_BASE_BYTES = 8;
constexpr size_t SHORT_EXTENSION_BYTES = 3;

// Bytes 0-10 of a directory entry. A first byte of E5h is kept as 05h, as
// the directory stores it (E5h there marks a deleted entry).
using ShortName = std::array<uint8_t, SHORT_NAME_BYTES>;

enum class Wildcards { REFUSED, ALLOWED };

// Packs one path component ("readme.txt", "A B.C", "*.DOC") the way DOS
// does: upper-cased (code page 437 letters too), the base cut to 8 and the
// extension to 3 characters, a blank an ordinary character. With wildcards
// allowed, '*' fills the rest of its field with '?'. Returns nothing for a
// name DOS refuses: empty base, a second dot, a control or reserved
// character, a leading blank, or a wildcard where none is allowed. "." and
// ".." pack to the names of a sub-directory's first two entries.
std::optional<ShortName> pack_component(std::string_view component, Wildcards wildcards);

// The same packing without truncation: a name longer than 8.3 gives
// nothing. A host folder's names are seen through this, so that only a name
// that already is 8.3 can be reached.
std::optional<ShortName> pack_exact_component(std::string_view component);

// True when the name has a '?' in it (a packed pattern).
bool has_wildcards(const ShortName& name);

// DOS's find rule: '?' in the pattern matches any byte, blanks included.
bool matches_pattern(const ShortName& name, const ShortName& pattern);

// True for CON, AUX, PRN, NUL, COM1-COM4, LPT1-LPT3 and CLOCK$, whatever the
// extension.
bool is_device_name(const ShortName& name);
bool is_null_device(const ShortName& name);

// "NAME.EXT" (no dot without an extension, 05h shown as E5h), as find
// reports a name and as 47h spells a directory.
std::string display_name(const ShortName& name);

// The upper-case form DOS gives a name byte (ASCII and the code page 437
// letters that have a capital).
uint8_t upper_case_name_byte(uint8_t byte);

}  // namespace machine::dos
