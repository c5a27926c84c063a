#pragma once
// folioprep's journal commands: undo puts a journal's old bytes back on its
// image, changes says what each run of a journal changed.

namespace apps {

// argv[1] is "undo" or "changes"; the return value is the exit status.
int folioprep_journal_command(int argc, char** argv);

}  // namespace apps
