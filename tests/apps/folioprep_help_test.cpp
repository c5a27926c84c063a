/*
 * Holds the help text to the option and command tables, so that a table entry the text leaves out
 * fails a test. The text is searched as one string, with line breaks, blanks and brackets in the
 * searched words to pin down where a name stands.
 */
#include "apps/folioprep_help.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "apps/folioprep_options.h"

namespace apps {
namespace {

TEST(FolioprepHelp, EveryLineFitsEightyColumns) {
  std::istringstream text(folioprep_help_text());
  for (std::string line; std::getline(text, line);) {
    EXPECT_LE(line.size(), 80u) << line;
    EXPECT_TRUE(line.empty() || line.back() != ' ') << "'" << line << "'";
  }
}

// Each option with help has its row, and each command's usage shows it with
// the value name the usage lines give it.
TEST(FolioprepHelp, ListsEveryOptionAndShowsItInItsCommandsUsage) {
  const std::string text = folioprep_help_text();
  for (const FolioprepOption& option : folioprep_option_table()) {
    if (!option.help.empty()) {
      // The line break ties the match to the start of a row: --help with its short form is sought
      // as two blanks and then "-h, --help".
      std::string row = "\n  ";
      if (option.short_name != '\0') {
        row += '-';
        row += option.short_name;
        row += ", ";
      }
      row += option.name;
      EXPECT_NE(text.find(row), std::string::npos) << option.name;
    }
    if (option.answers) continue;
    // "[--size BYTES]", or one of a choice: "[--run N | --all]".
    std::string item(option.name);
    if (option.takes_value()) {
      item += ' ';
      item += option.shown_in_usage();
    }
    // Alone in its brackets, first in a choice or last in one: this covers choices of up to two.
    const bool shown = text.find("[" + item + "]") != std::string::npos ||
                       text.find("[" + item + " | ") != std::string::npos ||
                       text.find(" | " + item + "]") != std::string::npos;
    EXPECT_TRUE(shown) << item;
  }
}

TEST(FolioprepHelp, EachCommandHasItsUsageLineAndItsRow) {
  const std::string text = folioprep_help_text();
  for (const FolioprepCommand& command : folioprep_commands()) {
    const std::string usage =
        "folioprep " + std::string(command.name) + " " + std::string(command.operands);
    EXPECT_NE(text.find(usage), std::string::npos) << usage;
    // The closing blank keeps a longer command name with the same beginning from matching.
    EXPECT_NE(text.find("\n  " + std::string(command.name) + " "), std::string::npos)
        << command.name;
  }
}

}  // namespace
}  // namespace apps
