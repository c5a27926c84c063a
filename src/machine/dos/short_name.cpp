/*
 * Converts path components to blank-padded 11-byte names and back to text, and classifies and
 * compares the packed form. Both public packers go through pack(), which splits at the dot and has
 * pack_field() check, upper-case and store the two parts; they differ in whether an overlong part
 * is cut or refused. The comparisons rely on that form being upper case and padded.
 */
#include "machine/dos/short_name.h"

#include <algorithm>
#include <utility>

namespace machine::dos {
namespace {

constexpr uint8_t DELETED_MARK = 0xE5;
constexpr uint8_t KEPT_E5_MARK = 0x05;

enum class Truncation { CUT, REFUSE };

bool is_reserved_name_byte(uint8_t byte) {
  if (byte < 0x20 || byte == 0x7F) return true;
  // The wildcards and the dot are listed too, but pack_field() deals with wildcards before asking
  // here, and pack() has already split at the dot.
  constexpr std::string_view RESERVED = "\"*+,./:;<=>?[\\]|";
  return RESERVED.find(static_cast<char>(byte)) != std::string_view::npos;
}

// Fills one field (base or extension) from text; false when a byte is refused.
bool pack_field(std::string_view text, uint8_t* field, size_t field_bytes, Wildcards wildcards,
                Truncation truncation) {
  if (truncation == Truncation::REFUSE && text.size() > field_bytes) return false;
  size_t filled = 0;
  for (char character : text) {
    const auto byte = static_cast<uint8_t>(character);
    if (byte == '*' || byte == '?') {
      if (wildcards == Wildcards::REFUSED) return false;
      if (byte == '*') {
        // The star ends the field: what follows it in the field is ignored.
        std::fill(field + filled, field + field_bytes, static_cast<uint8_t>('?'));
        return true;
      }
      if (filled < field_bytes) field[filled++] = '?';
      continue;
    }
    if (is_reserved_name_byte(byte)) return false;
    // Bytes beyond the field are dropped, but the loop still checks them, so a reserved character
    // in the cut part refuses the name.
    if (filled < field_bytes) field[filled++] = upper_case_name_byte(byte);
  }
  return true;
}

std::optional<ShortName> pack(std::string_view component, Wildcards wildcards,
                              Truncation truncation) {
  ShortName name;
  name.fill(' ');
  // These two need their own case, because splitting at the first dot would leave an empty base,
  // which is refused below.
  if (component == "." || component == "..") {
    std::copy(component.begin(), component.end(), name.begin());
    return name;
  }
  // Without a dot the base is the whole component. A trailing dot gives an empty extension, so
  // "README." packs like "README".
  const size_t dot = component.find('.');
  const std::string_view base = component.substr(0, dot);
  const std::string_view extension =
      dot == std::string_view::npos ? std::string_view{} : component.substr(dot + 1);
  if (base.empty() || base.front() == ' ') return std::nullopt;
  if (extension.find('.') != std::string_view::npos) return std::nullopt;
  if (!pack_field(base, name.data(), SHORT_BASE_BYTES, wildcards, truncation)) return std::nullopt;
  if (!pack_field(extension, name.data() + SHORT_BASE_BYTES, SHORT_EXTENSION_BYTES, wildcards,
                  truncation)) {
    return std::nullopt;
  }
  // This replacement has to follow the field check, which would refuse 05h as a control character.
  if (name[0] == DELETED_MARK) name[0] = KEPT_E5_MARK;
  return name;
}

// The result points into name and must not outlive it. Blanks inside the base stay; a base of
// blanks alone gives an empty view.
std::string_view trimmed_base(const ShortName& name) {
  std::string_view base(reinterpret_cast<const char*>(name.data()), SHORT_BASE_BYTES);
  const size_t last = base.find_last_not_of(' ');
  return last == std::string_view::npos ? std::string_view{} : base.substr(0, last + 1);
}

}  // namespace

uint8_t upper_case_name_byte(uint8_t byte) {
  if (byte >= 'a' && byte <= 'z') return static_cast<uint8_t>(byte - 'a' + 'A');
  // Code page 437 letters with a capital of their own: small, capital.
  constexpr std::pair<uint8_t, uint8_t> CAPITALS[] = {
      {0x81, 0x9A}, {0x82, 0x90}, {0x84, 0x8E}, {0x86, 0x8F},
      {0x87, 0x80}, {0x91, 0x92}, {0x94, 0x99}, {0xA4, 0xA5},
  };
  for (const auto& [small, capital] : CAPITALS) {
    if (byte == small) return capital;
  }
  // A byte without an entry above is returned unchanged.
  return byte;
}

std::optional<ShortName> pack_component(std::string_view component, Wildcards wildcards) {
  return pack(component, wildcards, Truncation::CUT);
}

std::optional<ShortName> pack_exact_component(std::string_view component) {
  return pack(component, Wildcards::REFUSED, Truncation::REFUSE);
}

bool has_wildcards(const ShortName& name) {
  // Looking for '?' is enough: packing turns '*' into '?' and refuses both when wildcards are not
  // allowed.
  return std::find(name.begin(), name.end(), '?') != name.end();
}

bool matches_pattern(const ShortName& name, const ShortName& pattern) {
  for (size_t i = 0; i < SHORT_NAME_BYTES; ++i) {
    if (pattern[i] != '?' && pattern[i] != name[i]) return false;
  }
  return true;
}

bool is_device_name(const ShortName& name) {
  constexpr std::string_view DEVICES[] = {"CON",  "AUX",  "PRN",  "NUL",  "COM1", "COM2",
                                          "COM3", "COM4", "LPT1", "LPT2", "LPT3", "CLOCK$"};
  const std::string_view base = trimmed_base(name);
  // The whole trimmed base must be equal, so "COM1.TXT" is a device name and "COM10" is not.
  return std::find(std::begin(DEVICES), std::end(DEVICES), base) != std::end(DEVICES);
}

bool is_null_device(const ShortName& name) {
  return trimmed_base(name) == "NUL";
}

std::string display_name(const ShortName& name) {
  std::string text(trimmed_base(name));
  // Undoes the replacement made in pack(), so the text shows the byte the name was given with.
  if (!text.empty() && static_cast<uint8_t>(text[0]) == KEPT_E5_MARK) {
    text[0] = static_cast<char>(DELETED_MARK);
  }
  std::string_view extension(reinterpret_cast<const char*>(name.data()) + SHORT_BASE_BYTES,
                             SHORT_EXTENSION_BYTES);
  const size_t last = extension.find_last_not_of(' ');
  // A blank extension adds no dot. "README  TXT" gives "README.TXT", and "README" with five blanks
  // gives "README".
  if (last != std::string_view::npos) {
    text += '.';
    text += extension.substr(0, last + 1);
  }
  return text;
}

}  // namespace machine::dos
