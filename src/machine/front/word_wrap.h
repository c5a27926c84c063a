#pragma once
// Breaking a line of host text (the front end's own notices) into rows of a
// narrow terminal at the blanks between words.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace machine::front {

// Rows of at most `width` characters, broken at blanks (which are dropped at
// the break); a word longer than a row is cut. No rows for blank text.
std::vector<std::string> wrap_at_words(std::string_view text, size_t width);

}  // namespace machine::front
