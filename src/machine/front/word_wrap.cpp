/*
 * Fills rows greedily, word by word, joining words with one blank however many the text had.
 */
#include "machine/front/word_wrap.h"

namespace machine::front {

std::vector<std::string> wrap_at_words(std::string_view text, size_t width) {
  std::vector<std::string> rows;
  if (width == 0) return rows;
  std::string row;
  size_t at = 0;
  while (at < text.size()) {
    if (text[at] == ' ') {
      ++at;
      continue;
    }
    size_t end = text.find(' ', at);
    if (end == std::string_view::npos) end = text.size();
    std::string_view word = text.substr(at, end - at);
    at = end;
    // The 1 is the joining blank: at width 7, "ab cdef" fits exactly (2 + 1 + 4), while "abc cdef"
    // takes two rows.
    if (!row.empty() && row.size() + 1 + word.size() > width) {
      rows.push_back(std::move(row));
      row.clear();
    }
    if (!row.empty()) row += ' ';
    // A word wider than a row fills rows of its own.
    while (word.size() > width - row.size()) {
      const size_t fits = width - row.size();
      row.append(word.substr(0, fits));
      word.remove_prefix(fits);
      rows.push_back(std::move(row));
      row.clear();
    }
    // The rest of a cut word stays in the open row, so the next word can follow it.
    row.append(word);
  }
  if (!row.empty()) rows.push_back(std::move(row));
  return rows;
}

}  // namespace machine::front
