/*
 * Ignores SIGXFSZ for the whole process, a setting fork and exec pass on.
 */
#include "machine/host/file_size_limit.h"

#include <csignal>

namespace machine::host {

void take_file_size_limit_as_write_error() {
  std::signal(SIGXFSZ, SIG_IGN);
}

}  // namespace machine::host
