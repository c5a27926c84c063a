/*
 * Turns a program's file name text into a directory list and one packed last name, without asking
 * a drive whether they exist. resolve_path consumes a string_view from the front: drive prefix,
 * leading separator, then one component per pass, with the directory vector as a stack that ".."
 * pops. directory_text goes the other way, and resolve_path also uses it to measure its result.
 */
#include "machine/dos/dos_path.h"

#include <cstring>
#include <string_view>

namespace machine::dos {
namespace {

using platform::DosError;
using platform::DosResult;

bool is_separator(char character) {
  return character == '\\' || character == '/';
}

char upper_ascii(char character) {
  return (character >= 'a' && character <= 'z') ? static_cast<char>(character - 'a' + 'A')
                                                : character;
}

}  // namespace

DosResult<ResolvedPath> resolve_path(const char* text, char drive_letter,
                                     const DirectoryPath& current,
                                     Wildcards last_component_wildcards) {
  using Result = DosResult<ResolvedPath>;
  if (text == nullptr) return Result::failure(DosError::PATH_NOT_FOUND);
  // Looks at one character more than is allowed, so 127 characters pass, while any longer text
  // measures 128 and is refused.
  const size_t length = strnlen(text, MAX_PATH_INPUT_CHARS + 1);
  if (length > MAX_PATH_INPUT_CHARS) return Result::failure(DosError::PATH_NOT_FOUND);
  std::string_view rest(text, length);

  if (rest.size() >= 2 && rest[1] == ':') {
    if (upper_ascii(rest[0]) != upper_ascii(drive_letter)) {
      return Result::failure(DosError::INVALID_DRIVE);
    }
    rest.remove_prefix(2);
  }

  ResolvedPath path;
  path.directory = current;
  // With WORK current, "C:DOCS\A" looks for A in WORK\DOCS, while "C:\DOCS\A" looks for it in DOCS
  // under the root.
  if (!rest.empty() && is_separator(rest.front())) {
    path.directory.clear();
    rest.remove_prefix(1);
  }

  while (!rest.empty()) {
    size_t end = 0;
    while (end < rest.size() && !is_separator(rest[end])) ++end;
    const std::string_view component = rest.substr(0, end);
    const bool is_last = end == rest.size();
    // The separator goes with its component: "A\" leaves nothing and ends the loop with no name,
    // while "A\\B" leaves an empty component and fails.
    rest.remove_prefix(is_last ? end : end + 1);
    if (component.empty()) return Result::failure(DosError::PATH_NOT_FOUND);

    if (is_last) {
      const auto name = pack_component(component, last_component_wildcards);
      if (!name) return Result::failure(DosError::PATH_NOT_FOUND);
      path.name = *name;
      path.has_name = true;
      break;
    }
    if (component == ".") continue;
    if (component == "..") {
      if (path.directory.empty()) return Result::failure(DosError::PATH_NOT_FOUND);
      path.directory.pop_back();
      continue;
    }
    const auto name = pack_component(component, Wildcards::REFUSED);
    if (!name) return Result::failure(DosError::PATH_NOT_FOUND);
    path.directory.push_back(*name);
  }

  // Measured after ".." has been applied and without the last name, so a detour that climbs back
  // does not count.
  if (directory_text(path.directory).size() > MAX_DIRECTORY_CHARS) {
    return Result::failure(DosError::PATH_NOT_FOUND);
  }
  return Result::success(std::move(path));
}

std::string directory_text(const DirectoryPath& directory) {
  std::string text;
  for (const ShortName& name : directory) {
    if (!text.empty()) text += '\\';
    text += display_name(name);
  }
  return text;
}

}  // namespace machine::dos
