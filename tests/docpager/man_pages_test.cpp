// The manual pages render cleanly and carry the sections a reader looks for.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// Runs the command through the shell and returns its standard output; standard error is included
// only where the command itself redirects it with 2>&1.
std::string output_of(const std::string& command) {
  std::string output;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return output;
  char chunk[4096];
  size_t count;
  while ((count = fread(chunk, 1, sizeof chunk, pipe)) > 0) output.append(chunk, count);
  pclose(pipe);
  return output;
}

TEST(ManPages, RenderWithoutWarningsAndHaveTheirSections) {
  if (std::system("command -v groff >/dev/null 2>&1") != 0) GTEST_SKIP() << "groff missing";
  for (const char* page : {"folioglyph", "docpager", "folioprep"}) {
    SCOPED_TRACE(page);
    std::string path = std::string(FOLIO_SOURCE_DIR) + "/docs/man/" + page + ".1";
    // With -z groff formats the page but prints nothing, so the only text that can arrive here is
    // its complaints.
    EXPECT_EQ(output_of("groff -man -Tutf8 -ww -z '" + path + "' 2>&1"), "");
    // The -P-cbou switches turn off colour codes and overstriking, which would otherwise break up
    // a bold heading such as NAME.
    std::string text = output_of("groff -man -Tascii -P-cbou '" + path + "' 2>/dev/null");
    for (const char* section : {"NAME", "SYNOPSIS", "DESCRIPTION", "EXIT STATUS", "FILES"}) {
      EXPECT_NE(text.find(std::string("\n") + section + "\n"), std::string::npos) << section;
    }
  }
}

}  // namespace
