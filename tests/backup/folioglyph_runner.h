#pragma once
// Runs the real host binaries from the tests: folioglyph headless on a key
// script, and folioprep to install the POINTER file. They must be built
// (targets folioglyph and folioprep) in the same build tree as the tests.

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "support/outside_tools.h"

namespace runner {

inline std::string binary(const std::string& name) {
  return std::string(FOLIO_BINARY_DIR) + "/src/apps/" + name;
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
  std::string key_file = dir.file("keys.txt");
  outside::write_file_bytes(key_file, keys);
  std::vector<std::string> argv = {binary("folioglyph"),
                                   "--keys",
                                   key_file,
                                   "--screen",
                                   dir.file("screen.txt"),
                                   "--trace",
                                   dir.file("trace.jsonl"),
                                   "--clock",
                                   "2026-01-01T00:00:00"};
  argv.insert(argv.end(), options.begin(), options.end());
  argv.push_back(image);
  outside::CommandResult result = outside::run_command(argv);
  std::vector<uint8_t> screen = outside::read_file_bytes(dir.file("screen.txt"));
  std::vector<uint8_t> trace = outside::read_file_bytes(dir.file("trace.jsonl"));
  return Run{result.exit_status, std::string(screen.begin(), screen.end()),
             std::string(trace.begin(), trace.end()), result.output()};
}

// Installs the POINTER file (sized for the largest directory).
inline ::testing::AssertionResult install_pointer(const std::string& image) {
  outside::CommandResult result = outside::run_command({binary("folioprep"), "pointer", image});
  if (result.ok()) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "folioprep pointer: " << result.output();
}

}  // namespace runner
