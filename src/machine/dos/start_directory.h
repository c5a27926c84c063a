#pragma once
// The directory a run starts in, as the user gives it (the host's --cwd, the
// page's "Start in"): '/' taken for '\', a leading '\' added, and ".." walked
// as DOS walks it, so that a path above the root is named for what it is
// rather than refused later as a bad path.

#include <string>
#include <string_view>

namespace machine::dos {

enum class StartDirectoryProblem {
  NONE,
  EMPTY,              // no text at all
  HAS_DRIVE,          // "C:\WORK": the drive is the machine's to choose
  CLIMBS_ABOVE_ROOT,  // a ".." above the root
};

struct StartDirectory {
  std::string path;  // from the root, '\'-separated; set when there is no problem
  StartDirectoryProblem problem = StartDirectoryProblem::NONE;
};

StartDirectory read_start_directory_text(std::string_view value);

}  // namespace machine::dos
