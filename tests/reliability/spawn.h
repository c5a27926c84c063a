#pragma once
// Starting a program without copying the test process: the reliability tests
// start thousands of runs from a process that holds many images (and, in the
// sanitizer build, a large shadow), where a fork would copy its page tables
// every time. posix_spawn starts the child without that copy.

#include <string>
#include <vector>

#include "support/outside_tools.h"

namespace reliability {

// Runs argv[0] (looked up in PATH, then /usr/sbin and /sbin) with the given
// arguments and extra environment; standard input is /dev/null. Both output
// streams are collected.
outside::CommandResult spawn_command(
    const std::vector<std::string>& argv,
    const std::vector<outside::EnvironmentVariable>& extra_environment = {});

// The same with MTOOLS_SKIP_CHECK=1, for mtools.
outside::CommandResult spawn_mtools(const std::vector<std::string>& argv);

}  // namespace reliability
