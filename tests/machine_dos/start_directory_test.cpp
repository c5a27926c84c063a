// The start directory as the user types it, walked as DOS walks it.

#include "machine/dos/start_directory.h"

#include <gtest/gtest.h>

namespace machine::dos {
namespace {

// Each typed value must give either a path with no problem, or a problem with an empty path.
TEST(StartDirectory, PathsAreWalkedAsDosWalksThem) {
  struct Case {
    const char* value;
    const char* path;  // "" where there is a problem
    StartDirectoryProblem problem;
  };
  // Accepted paths keep their . and .. parts. The depth counts at every step: \A\..\..\B goes 1,
  // 0, then above the root, whatever follows. In \A\\..\.. the empty part adds no level; if it
  // did, the two .. would end at the root and pass.
  const Case cases[] = {
      {"\\", "\\", StartDirectoryProblem::NONE},
      {"WORK/DOCS", "\\WORK\\DOCS", StartDirectoryProblem::NONE},
      {"\\A\\..\\B", "\\A\\..\\B", StartDirectoryProblem::NONE},
      {"\\.\\A\\.\\..", "\\.\\A\\.\\..", StartDirectoryProblem::NONE},
      {"..", "", StartDirectoryProblem::CLIMBS_ABOVE_ROOT},
      {"\\..", "", StartDirectoryProblem::CLIMBS_ABOVE_ROOT},
      {"\\A\\..\\..\\B", "", StartDirectoryProblem::CLIMBS_ABOVE_ROOT},
      {"A/./../../B", "", StartDirectoryProblem::CLIMBS_ABOVE_ROOT},
      {"\\A\\\\..\\..", "", StartDirectoryProblem::CLIMBS_ABOVE_ROOT},
      {"C:\\WORK", "", StartDirectoryProblem::HAS_DRIVE},
      {"", "", StartDirectoryProblem::EMPTY},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.value);
    const StartDirectory read = read_start_directory_text(test.value);
    EXPECT_EQ(read.problem, test.problem);
    // Checked for refused values too, so that no partly walked path comes back beside a problem.
    EXPECT_EQ(read.path, test.path);
  }
}

}  // namespace
}  // namespace machine::dos
