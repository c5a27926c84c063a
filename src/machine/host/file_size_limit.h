#pragma once
// A file-size limit (ulimit -f) reached by a write: the kernel's default is to
// kill the process with SIGXFSZ, mid-command, with POINTER left diverted. With
// the signal ignored the write fails with EFBIG instead, and goes through the
// program's own write-error path like any other failed write.

namespace machine::host {

// Called once at the start of every host's main, before anything is written.
void take_file_size_limit_as_write_error();

}  // namespace machine::host
