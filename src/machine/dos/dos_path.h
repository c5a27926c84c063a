#pragma once
// DOS path names resolved to a place on the drive: the drive prefix checked,
// relative names joined to the current directory, "." and ".." taken out of
// the directory part, every component packed as 8.3.

#include <string>
#include <vector>

#include "machine/dos/short_name.h"
#include "platform/dos_error.h"

namespace machine::dos {

// A directory as its names from the root; empty for the root. Never holds
// "." or "..".
using DirectoryPath = std::vector<ShortName>;

// DOS keeps a path in a 128-byte buffer: a longer name is refused.
constexpr size_t MAX_PATH_INPUT_CHARS = 127;
// A directory must fit the 64 bytes of 47h (without drive and leading
// backslash, 0-ended), or DOS could not report it as the current one.
constexpr size_t MAX_DIRECTORY_CHARS = 63;

struct ResolvedPath {
  DirectoryPath directory;  // where the last component is looked up
  ShortName name{};         // the last component; "." and ".." stay literal names
  bool has_name = false;    // false for "\", "C:" or a name ending in a separator
};

// Resolves text ('\' or '/' as separators, an optional "X:" prefix) against
// current. The last component may hold wildcards only when allowed. Errors:
// INVALID_DRIVE for a prefix other than drive_letter's; PATH_NOT_FOUND for a
// refused character or name, an empty component, ".." above the root, or a
// path past DOS's length limits.
platform::DosResult<ResolvedPath> resolve_path(const char* text, char drive_letter,
                                               const DirectoryPath& current,
                                               Wildcards last_component_wildcards);

// The 47h spelling: "WORK\DOCS", empty for the root.
std::string directory_text(const DirectoryPath& directory);

}  // namespace machine::dos
