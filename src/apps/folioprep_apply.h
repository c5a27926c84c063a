#pragma once
// folioprep apply: a scratch run's change set written to its image, in the
// run's own order, after every sector was found as the run found it.

namespace apps {

// argv[1] is "apply"; the return value is the exit status.
int folioprep_apply(int argc, char** argv);

}  // namespace apps
