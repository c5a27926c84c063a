#pragma once
// The two ways out of a running command. Only the main loop catches them
// (and start-up, which ends the program instead, since no main loop runs
// yet); nothing else may, and nothing catches (...).

namespace folioglyph {

// The running command is abandoned at once, wherever it is; the main loop
// starts a new pass with its reset.
struct AbortToMainLoop {};

// The user chose to leave the program at a pointer-sector restore that keeps
// failing: the main loop goes to the exit path without trying the restore
// again (the next start repairs the entry). Not a kind of abort: an abort's
// next pass begins with the reset, whose first act is that same restore, so
// the user could never get out; and not the end of the run, since the exit
// path (unlock, exit code) must still run.
struct LeaveThroughExitPath {};

// Callers show their message and "PRESS ANY KEY" first, or nothing when a
// prompt was cancelled.
[[noreturn]] inline void abort_to_main_loop() {
  throw AbortToMainLoop{};
}

}  // namespace folioglyph
