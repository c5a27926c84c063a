#pragma once
// The fixed list of documents and the walk through it.

#include <cstddef>
#include <cstdint>

namespace docpager {

// The names one after another, each ended by CR, with a 0 after the last.
inline constexpr char DOC_LIST[] = "READ-ME.DOC\rFOL-GLY.DOC\rIMPROVE.DOC\rOTH-PGMS.DOC\r";

// A DOS 8.3 name: at most 12 characters and the terminating 0.
constexpr size_t DOC_NAME_CHARACTERS = 12;
constexpr size_t DOC_NAME_BYTES = DOC_NAME_CHARACTERS + 1;

// Copies the name at doc_cursor into doc_name (0-terminated; characters past
// the 12th are dropped) and moves doc_cursor past its CR. Returns false,
// changing nothing, when the list is done.
bool take_next_name(size_t& doc_cursor, char (&doc_name)[DOC_NAME_BYTES]);

}  // namespace docpager
