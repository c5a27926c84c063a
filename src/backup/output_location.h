#pragma once
// The rule that keeps output files out of the root directory of the current
// drive. Both checks work on the cleaned output name.

#include <cstdint>

namespace folioglyph {

enum class OutputLocation : uint8_t { ALLOWED, IN_ROOT };

// The rule on the last path separator (backslash or colon) of the name.
// local_dir is "C:\" and the current directory at start-up. An empty name
// passes (its creation then fails).
OutputLocation separator_rule(const char* output_name, const char* local_dir);

// Where the name really lands: resolved against local_dir with "." and ".."
// (and "/" taken for "\" as DOS does), it is IN_ROOT when its directory is
// the root of the current drive, which also covers \POINTER itself. A name
// on another drive, or an empty one, is ALLOWED here.
OutputLocation resolved_location(const char* output_name, const char* local_dir);

// The name, resolved the same way, is \POINTER itself: its directory is the
// root of the current drive and its last component is POINTER with no
// extension. The name is cleaned (upper case, no blanks).
bool names_pointer_file(const char* name, const char* local_dir);

// The output name's directory is the directory that complete_path (the
// directory walk's completed target path, "C:\WORK\DOCS") names: the same
// drive and, from the root, the same directories, "." and ".." applied. The
// walk's components are packed as the walk packs them, the name's cut to 8.3
// as DOS cuts them, so each side names what it would really reach.
bool output_in_directory(const char* output_name, const char* local_dir,
                         const char* complete_path);

// Both: the rule first, then the resolved directory.
OutputLocation output_location(const char* output_name, const char* local_dir);

}  // namespace folioglyph
