#pragma once
// Runs the real host binaries from the tests: folioglyph headless on a key
// script, and folioprep to install the POINTER file. They must be built
// (targets folioglyph and folioprep) in the same build tree as the tests.

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "support/host_run.h"
#include "support/outside_tools.h"

namespace runner {

inline std::string binary(const std::string& name) {
  return host::program_path(name);
}

// Both binaries are there to run.
inline ::testing::AssertionResult binaries_built() {
  for (const char* name : {"folioglyph", "folioprep"}) {
    if (::access(binary(name).c_str(), X_OK) != 0) {
      return ::testing::AssertionFailure()
             << binary(name) << " is missing: build the folioglyph and folioprep targets first";
    }
  }
  return ::testing::AssertionSuccess();
}

struct Run {
  int exit_status = -1;
  std::string screen;  // the last screen, 25 lines of UTF-8
  std::string trace;   // JSON Lines: the screen at every key wait, then the end
  std::string output;  // standard output and error
  // The run ended through the exit path with every key read.
  bool ended_cleanly() const {
    return exit_status == 0 && trace.find("\"end\": \"exit\"") != std::string::npos &&
           trace.find("\"unread\": 0") != std::string::npos;
  }
  // The text was on the screen at some key wait or at the end.
  bool showed(const std::string& text) const { return trace.find(text) != std::string::npos; }
};

// folioglyph on image with the key script; the clock is fixed so that
// written files repeat.
inline Run run_folioglyph(const std::string& image, const std::string& keys,
                          const std::vector<std::string>& options = {}) {
  outside::TempDir dir;
  std::vector<std::string> arguments = {"--clock", "2026-01-01T00:00:00"};
  arguments.insert(arguments.end(), options.begin(), options.end());
  arguments.push_back(image);
  host::Run ran = host::run_program("folioglyph", arguments, keys, dir);
  auto joined = [](const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += line + "\n";
    return text;
  };
  return Run{ran.exit_status, joined(ran.screen), joined(ran.trace_lines),
             ran.stdout_text + ran.stderr_text};
}

// Installs the POINTER file (sized for the largest directory).
inline ::testing::AssertionResult install_pointer(const std::string& image) {
  outside::CommandResult result = outside::run_command({binary("folioprep"), "pointer", image});
  if (result.ok()) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "folioprep pointer: " << result.output();
}

}  // namespace runner
