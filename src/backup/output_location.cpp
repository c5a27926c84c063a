#include "backup/output_location.h"

#include <array>
#include <cstring>
#include <optional>
#include <vector>

#include "disk/dir_entry.h"
#include "disk/path_text.h"
#include "disk/pointer_file.h"
#include "shared/file_names.h"

namespace folioglyph {
namespace {

constexpr char BACKSLASH = '\\';
constexpr char SLASH = '/';
constexpr char COLON = ':';
constexpr char DOT = '.';
// "C:\" before the current directory in local_dir.
constexpr size_t LOCAL_DIR_PREFIX_LENGTH = 3;

bool is_separator(char character) {
  return character == BACKSLASH || character == SLASH;
}

// How many levels a directory component goes up, or none for a name (which
// goes one down): "." stays, ".." goes up one level, and a longer run of
// dots up one level less than its dots, as some DOS versions take it.
std::optional<size_t> levels_up(const char* component, size_t length) {
  size_t dots = 0;
  while (dots < length && component[dots] == DOT) ++dots;
  if (dots != length) return std::nullopt;
  return dots - 1;
}

// Every directory component of text, that is all but what follows its last
// separator, handed to enter(component, length) in order.
template <typename Enter>
void for_each_directory(const char* text, size_t length, Enter enter) {
  size_t start = 0;
  for (size_t at = 0; at < length; ++at) {
    if (!is_separator(text[at])) continue;
    enter(text + start, at - start);
    start = at + 1;
  }
}

// The length of a NUL-ended name in a FILE_NAME_BYTES buffer.
size_t name_length(const char* name) {
  const void* terminator = std::memchr(name, 0, FILE_NAME_BYTES);
  return terminator == nullptr ? FILE_NAME_BYTES
                               : static_cast<size_t>(static_cast<const char*>(terminator) - name);
}

using PackedName = std::array<uint8_t, DIR_NAME_BYTES>;

// The directories from the root, each by its packed name. A name lands in
// the root exactly when its directory resolves to none.
class ResolvedDirectory {
 public:
  // One component, as levels_up takes it (going further up than DOS would
  // only refuses more); above the root stays at the root, as DOS refuses
  // such a name anyway.
  void enter(const char* component, size_t length) {
    if (length == 0) return;
    if (const std::optional<size_t> up = levels_up(component, length)) {
      for (size_t level = 0; level < *up && !names_.empty(); ++level) names_.pop_back();
      return;
    }
    names_.push_back(dos_packed(component, length));
  }
  // A component the walk looked up as it is (it packs "." and ".." to
  // blanks, which no directory holds, so a path it found has none).
  void enter_packed(const PackedName& name) { names_.push_back(name); }
  void enter_directories(const char* text, size_t length) {
    for_each_directory(text, length,
                       [this](const char* component, size_t size) { enter(component, size); });
  }
  // The current directory, which the program never changes: local_dir's
  // path, its last component a directory too.
  void enter_current(const char* local_dir) {
    const char* current = local_dir + LOCAL_DIR_PREFIX_LENGTH;
    const size_t current_length = std::strlen(current);
    enter_directories(current, current_length);
    size_t last_start = current_length;
    while (last_start > 0 && !is_separator(current[last_start - 1])) --last_start;
    enter(current + last_start, current_length - last_start);
  }
  bool is_root() const { return names_.empty(); }
  bool operator==(const ResolvedDirectory& other) const { return names_ == other.names_; }

 private:
  // The name cut to 8.3 as DOS cuts it: 8 characters before the first dot,
  // 3 after it, blank-filled.
  static PackedName dos_packed(const char* component, size_t length) {
    PackedName name;
    name.fill(' ');
    size_t at = 0;
    for (size_t taken = 0; at < length && component[at] != DOT; ++at) {
      if (taken < EXTENSION_POSITION) name[taken++] = static_cast<uint8_t>(component[at]);
    }
    if (at < length) ++at;  // the dot
    for (size_t taken = EXTENSION_POSITION; at < length && component[at] != DOT; ++at) {
      if (taken < DIR_NAME_BYTES) name[taken++] = static_cast<uint8_t>(component[at]);
    }
    return name;
  }

  std::vector<PackedName> names_;
};

}  // namespace

OutputLocation separator_rule(const char* output_name, const char* local_dir) {
  size_t length = name_length(output_name);
  if (length == 0) return OutputLocation::ALLOWED;
  char drive_letter = local_dir[0];
  bool started_in_root = local_dir[LOCAL_DIR_PREFIX_LENGTH] == 0;
  bool names_current_drive = output_name[0] == drive_letter;
  // Backwards from the last character: backslash first, then colon, then
  // the first character.
  for (size_t at = length; at-- > 0;) {
    if (output_name[at] == BACKSLASH) {
      if (at == 0) return OutputLocation::IN_ROOT;
      if (output_name[at - 1] == COLON && names_current_drive) return OutputLocation::IN_ROOT;
      return OutputLocation::ALLOWED;
    }
    if (output_name[at] == COLON) {
      return names_current_drive ? OutputLocation::IN_ROOT : OutputLocation::ALLOWED;
    }
  }
  return started_in_root ? OutputLocation::IN_ROOT : OutputLocation::ALLOWED;
}

OutputLocation resolved_location(const char* output_name, const char* local_dir) {
  size_t length = name_length(output_name);
  if (length == 0) return OutputLocation::ALLOWED;
  const char* path = output_name;
  if (length >= 2 && output_name[1] == COLON) {
    // Another drive is no concern of the current drive's root.
    if (output_name[0] != local_dir[0]) return OutputLocation::ALLOWED;
    path += 2;
    length -= 2;
  }
  ResolvedDirectory directory;
  if (length == 0 || !is_separator(path[0])) directory.enter_current(local_dir);
  directory.enter_directories(path, length);
  return directory.is_root() ? OutputLocation::IN_ROOT : OutputLocation::ALLOWED;
}

bool names_pointer_file(const char* name, const char* local_dir) {
  if (resolved_location(name, local_dir) != OutputLocation::IN_ROOT) return false;
  size_t length = name_length(name);
  size_t start = length;
  while (start > 0 && !is_separator(name[start - 1]) && name[start - 1] != COLON) --start;
  // DOS takes "POINTER." for "POINTER": an empty extension.
  while (length > start && name[length - 1] == DOT) --length;
  // The name without its leading backslash.
  const char* pointer_name = POINTER_FILE_NAME + 1;
  const size_t pointer_length = sizeof(POINTER_FILE_NAME) - 2;
  return length - start == pointer_length &&
         std::memcmp(name + start, pointer_name, pointer_length) == 0;
}

bool output_in_directory(const char* output_name, const char* local_dir,
                         const char* complete_path) {
  size_t length = name_length(output_name);
  const char* path = output_name;
  char drive = local_dir[0];
  if (length >= 2 && output_name[1] == COLON) {
    drive = output_name[0];
    path += 2;
    length -= 2;
  }
  if (length == 0 || drive != complete_path[0]) return false;
  ResolvedDirectory output_directory;
  if (!is_separator(path[0])) output_directory.enter_current(local_dir);
  output_directory.enter_directories(path, length);

  ResolvedDirectory target;
  uint16_t cursor = LOCAL_DIR_PREFIX_LENGTH;
  while (complete_path[cursor] != 0) {
    PackingArea packing;
    const uint16_t next = pack_path_component(complete_path, cursor, packing);
    PackedName name;
    std::memcpy(name.data(), packing.data(), DIR_NAME_BYTES);
    target.enter_packed(name);
    if (complete_path[next - 1] == 0) break;
    cursor = next;
  }
  return output_directory == target;
}

OutputLocation output_location(const char* output_name, const char* local_dir) {
  if (separator_rule(output_name, local_dir) == OutputLocation::IN_ROOT) {
    return OutputLocation::IN_ROOT;
  }
  return resolved_location(output_name, local_dir);
}

}  // namespace folioglyph
