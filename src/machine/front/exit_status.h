#pragma once
// The statuses a run ends with beside the program's own code (and 128 + a
// signal's number): the session decides them, the hosts report them.

#include <cstdio>
#include <string_view>

namespace machine::front {

constexpr int EXIT_HOST_ERROR = 2;
constexpr int EXIT_POWER_CUT = 3;

// Writes "NAME: MESSAGE" as one line on standard error.
inline void report_host_error(std::string_view name, std::string_view message) {
  std::fprintf(stderr, "%.*s: %.*s\n", static_cast<int>(name.size()), name.data(),
               static_cast<int>(message.size()), message.data());
}

}  // namespace machine::front
