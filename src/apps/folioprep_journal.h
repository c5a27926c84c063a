#pragma once
// folioprep's journal commands: undo puts a journal's old bytes back on its
// image, changes says what each run of a journal changed.

#include "apps/folioprep_command_line.h"

namespace apps {

// Each takes its good command line; the return value is the exit status.
int folioprep_undo(const FolioprepCommandLine& line);
int folioprep_changes(const FolioprepCommandLine& line);

}  // namespace apps
