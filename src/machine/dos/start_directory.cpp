/*
 * Roots the text at '\' and counts its depth part by part, stopping at the first problem, with
 * path then left empty.
 */
#include "machine/dos/start_directory.h"

namespace machine::dos {

StartDirectory read_start_directory_text(std::string_view value) {
  StartDirectory read;
  std::string path(value);
  for (char& c : path) {
    if (c == '/') c = '\\';
  }
  if (path.empty()) {
    read.problem = StartDirectoryProblem::EMPTY;
    return read;
  }
  if (path.size() >= 2 && path[1] == ':') {
    read.problem = StartDirectoryProblem::HAS_DRIVE;
    return read;
  }
  if (path[0] != '\\') path.insert(path.begin(), '\\');
  int depth = 0;
  size_t start = 1;
  while (start <= path.size()) {
    size_t end = path.find('\\', start);
    if (end == std::string::npos) end = path.size();
    const std::string_view part = std::string_view(path).substr(start, end - start);
    // "\A\..\.." counts 1, 0, then fails here; "\A\..\B" passes.
    if (part == "..") {
      if (depth == 0) {
        read.problem = StartDirectoryProblem::CLIMBS_ABOVE_ROOT;
        return read;
      }
      --depth;
    } else if (!part.empty() && part != ".") {
      ++depth;
    }
    start = end + 1;
  }
  // The "." and ".." parts stay in the path: the walk only checks them.
  read.path = std::move(path);
  return read;
}

}  // namespace machine::dos
