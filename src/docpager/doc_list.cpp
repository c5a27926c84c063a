/*
 * Hands out one name per call from the CR-separated list. The caller's cursor is the only state
 * kept and must start at 0.
 */
#include "docpager/doc_list.h"

namespace docpager {

bool take_next_name(size_t& doc_cursor, char (&doc_name)[DOC_NAME_BYTES]) {
  if (DOC_LIST[doc_cursor] == '\0') return false;
  size_t length = 0;
  while (DOC_LIST[doc_cursor] != '\r' && DOC_LIST[doc_cursor] != '\0') {
    if (length < DOC_NAME_CHARACTERS) doc_name[length++] = DOC_LIST[doc_cursor];
    ++doc_cursor;
  }
  if (DOC_LIST[doc_cursor] == '\r') ++doc_cursor;
  doc_name[length] = '\0';
  return true;
}

}  // namespace docpager
