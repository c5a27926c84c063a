#pragma once
// What a session is handed by its host: the key script, the files the run
// writes, and the signals a test raises. The session reads no command line;
// the host turns its own options into this (host::session_config).

#include <optional>
#include <string>
#include <vector>

#include "machine/bios/machine_config.h"

namespace machine::front {

struct SessionConfig {
  std::optional<std::string> keys_path;  // "-" for standard input; set means headless
  std::optional<std::string> screen_path;
  std::optional<std::string> trace_path;     // only with keys_path
  std::vector<RaisedSignal> raised_signals;  // in-process only

  bool headless() const { return keys_path.has_value(); }
};

}  // namespace machine::front
