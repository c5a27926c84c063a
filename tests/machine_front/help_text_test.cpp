#include "machine/host/help_text.h"

#include <gtest/gtest.h>

namespace machine::host {
namespace {

TEST(HelpText, ListsEveryOptionForEachProgram) {
  const char* options[] = {"--partition",        "--cwd",          "--drive",       "--dos-version",
                           "--adapter",          "--keys",         "--screen",      "--trace",
                           "--io-log",           "--win-enhanced", "--memory-kb",   "--refuse-lock",
                           "--refuse-unlock",    "--read-error",   "--write-error", "--disk-full",
                           "--cut-after-writes", "--clock",        "--help",        "--version"};
  for (const ProgramHelp* program : {&FOLIOGLYPH_HELP, &DOCPAGER_HELP}) {
    const std::string text = help_text(*program);
    EXPECT_TRUE(
        text.starts_with("Usage: " + std::string(program->name) + " [MACHINE OPTIONS] [IMAGE]\n"))
        << text;
    for (const char* option : options) {
      EXPECT_NE(text.find(option), std::string::npos) << program->name << " lacks " << option;
    }
    EXPECT_EQ(text.back(), '\n');
  }
}

TEST(HelpText, SaysWhatNoImageMeans) {
  const std::string folioglyph = help_text(FOLIOGLYPH_HELP);
  EXPECT_NE(folioglyph.find("demo volume"), std::string::npos);
  EXPECT_NE(folioglyph.find("gone when the run ends"), std::string::npos);
  const std::string docpager = help_text(DOCPAGER_HELP);
  EXPECT_NE(docpager.find("current folder"), std::string::npos);
  EXPECT_EQ(docpager.find("demo volume"), std::string::npos);
}

TEST(HelpText, VersionLine) {
  EXPECT_EQ(version_text("docpager", "1.6.0"), "docpager 1.6.0\n");
}

}  // namespace
}  // namespace machine::host
