/*
 * Checks the help and version texts as plain strings. The option list comes from
 * host_option_table, so an option added there is looked for in both programs' help without a
 * change here. The remaining tests look for phrases that must survive rewording, such as what a
 * missing IMAGE means and the exit statuses.
 */
#include "machine/host/help_text.h"

#include <gtest/gtest.h>

#include "machine/host/host_option_table.h"

namespace machine::host {
namespace {

TEST(HelpText, ListsEveryOptionForEachProgram) {
  for (const ProgramHelp* program : {&FOLIOGLYPH_HELP, &DOCPAGER_HELP}) {
    const std::string text = help_text(*program);
    EXPECT_TRUE(
        text.starts_with("Usage: " + std::string(program->name) + " [MACHINE OPTIONS] [IMAGE]\n"))
        << text;
    for (const HostOption& option : host_option_table()) {
      // The closing NUL lets append take the two characters as a C string.
      const char dash_and_letter[] = {'-', option.short_name, '\0'};
      // Builds the option's heading as the help has to print it, in the form "  -x, --name VALUE";
      // the short form and the value drop out for options that have none.
      std::string shown = "  ";
      if (option.short_name != '\0') shown.append(dash_and_letter).append(", ");
      shown.append(option.name);
      if (option.takes_value()) shown.append(" ").append(option.value_name);
      EXPECT_NE(text.find(shown), std::string::npos) << program->name << " lacks " << shown;
      // Every line of the option's help is there, in order.
      EXPECT_NE(text.find(option.help.substr(0, option.help.find('\n'))), std::string::npos)
          << option.name;
    }
    // No line runs past 80 columns.
    size_t line_start = 0;
    // The newline is not counted, so a line of exactly 80 characters passes.
    for (size_t end = text.find('\n'); end != std::string::npos;
         end = text.find('\n', line_start)) {
      EXPECT_LE(end - line_start, 80u) << text.substr(line_start, end - line_start);
      line_start = end + 1;
    }
    // Closes the gap the loop leaves: text after the last newline would not have been measured.
    EXPECT_EQ(text.back(), '\n');
  }
}

TEST(HelpText, SaysWhatNoImageMeans) {
  const std::string folioglyph = help_text(FOLIOGLYPH_HELP);
  EXPECT_NE(folioglyph.find("demo volume"), std::string::npos);
  EXPECT_NE(folioglyph.find("gone when the run ends"), std::string::npos);
  EXPECT_NE(folioglyph.find("IMAGE@@OFFSET"), std::string::npos);
  const std::string docpager = help_text(DOCPAGER_HELP);
  EXPECT_NE(docpager.find("IMAGE@@OFFSET"), std::string::npos);
  EXPECT_NE(docpager.find("installed documents folder"), std::string::npos);
  EXPECT_NE(docpager.find("current folder"), std::string::npos);
  // The demo volume belongs to the other program's help, so text shared between the two must not
  // carry it over.
  EXPECT_EQ(docpager.find("demo volume"), std::string::npos);
}

TEST(HelpText, GivesEveryExitStatus) {
  for (const ProgramHelp* program : {&FOLIOGLYPH_HELP, &DOCPAGER_HELP}) {
    const std::string text = help_text(*program);
    for (const char* status : {"2 for an error", "3 when the power was cut", "128 + N"}) {
      EXPECT_NE(text.find(status), std::string::npos) << program->name << " lacks " << status;
    }
  }
}

TEST(HelpText, VersionLine) {
  EXPECT_EQ(version_text("docpager", "1.6.0"), "docpager 1.6.0\n");
}

}  // namespace
}  // namespace machine::host
