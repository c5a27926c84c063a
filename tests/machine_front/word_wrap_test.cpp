/*
 * Runs a table of texts and widths through wrap_at_words and compares whole lists of rows: runs of
 * blanks between words count as one break, a word wider than a row is cut at the width, and blank
 * text or a width of 0 gives no rows.
 */
#include "machine/front/word_wrap.h"

#include <gtest/gtest.h>

namespace machine::front {
namespace {

TEST(WordWrap, BreaksAtBlanksAndCutsOnlyWordsWiderThanARow) {
  // The tail of a cut word stays open for the next word: at width 4 "ij" and "y" share a row,
  // since 2 + 1 + 1 = 4.
  const struct {
    const char* text;
    size_t width;
    std::vector<std::string> rows;
  } cases[] = {
      {"", 10, {}},
      {"   ", 10, {}},
      {"one", 10, {"one"}},
      {"one two", 7, {"one two"}},
      {"one two", 6, {"one", "two"}},
      {"one  two   three", 9, {"one two", "three"}},
      {" lead and trail ", 8, {"lead and", "trail"}},
      {"abcdefghij", 4, {"abcd", "efgh", "ij"}},
      {"x abcdefghij y", 4, {"x", "abcd", "efgh", "ij y"}},
      {"a b", 0, {}},
      // The front end's notice at 70 columns keeps "80 x 25" and "(this one
      // is 70 x 24)." whole.
      {"This program needs a terminal of at least 80 x 25 cells (this one is 70 x 24).",
       70,
       {"This program needs a terminal of at least 80 x 25 cells (this one is", "70 x 24)."}},
  };
  for (const auto& test : cases) {
    const std::vector<std::string> rows = wrap_at_words(test.text, test.width);
    EXPECT_EQ(rows, test.rows) << "'" << test.text << "' at " << test.width;
    // Holds the width rule apart from the expected rows, so a table row written too wide fails as
    // well.
    for (const std::string& row : rows) EXPECT_LE(row.size(), test.width) << row;
  }
}

}  // namespace
}  // namespace machine::front
