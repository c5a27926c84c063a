/*
 * Filters a typed line into a file name in one pass.
 */
#include "shared/file_names.h"

#include <cstddef>

#include "shared/to_upper.h"

namespace folioglyph {

void clean_file_name(const uint8_t* typed_line, FileName& name) {
  constexpr uint8_t BLANK = ' ';
  size_t kept = 0;
  // With 159 characters kept, kept + 1 is 160 and copying stops, so index 159 is free for the 0.
  for (const uint8_t* next = typed_line; *next != 0 && kept + 1 < FILE_NAME_BYTES; ++next) {
    if (*next == BLANK) continue;
    name[kept++] = static_cast<char>(to_upper(*next));
  }
  name[kept] = 0;
}

}  // namespace folioglyph
