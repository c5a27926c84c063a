#pragma once
// folioprep apply: a scratch run's change set written to its image, in the
// run's own order, after every sector was found as the run found it.

#include <string>

#include "apps/folioprep_command_line.h"

namespace apps {

// Takes its good command line and that line as a journal records it; the
// return value is the exit status.
int folioprep_apply(const FolioprepCommandLine& line, const std::string& command_line);

}  // namespace apps
