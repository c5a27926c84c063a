#pragma once
// The host command line shared by every program of the machine:
//
//   PROGRAM [MACHINE OPTIONS] [IMAGE]
//
// Options take their value as the next argument or after "=" (--drive=D);
// "--" ends the options. A bad command line gives one message line, and the
// caller ends with status 2.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "machine/bios/machine_config.h"
#include "machine/front/exit_status.h"
#include "machine/front/session_config.h"

namespace machine::host {

using front::EXIT_HOST_ERROR;
using front::EXIT_POWER_CUT;
constexpr uint32_t MAX_MEMORY_KB = 640;
// 1 to 4 in the MBR, 5 and up the logical partitions of an extended one.
constexpr uint8_t MAX_PARTITION_NUMBER = 255;

enum class Request : uint8_t { RUN, HELP, VERSION };

struct HostOptions {
  Request request = Request::RUN;
  std::optional<std::string> image_path;
  std::optional<uint8_t> partition;            // 1..4 in the MBR, 5.. logical
  std::optional<uint64_t> image_offset_bytes;  // from IMAGE@@OFFSET
  std::optional<std::string> keys_path;        // "-" for standard input; set means headless
  std::optional<std::string> screen_path;
  std::optional<std::string> trace_path;  // only with keys_path
  std::optional<std::string> io_log_path;
  std::optional<std::string> journal_path;  // the undo journal every write is recorded in first
  bool scratch = false;                     // the image read-only, writes kept in memory
  std::optional<std::string> changes_path;  // a scratch run's writes kept as a change set
  MachineConfig machine;

  bool headless() const { return keys_path.has_value(); }
};

struct ParsedOptions {
  HostOptions options;
  std::string error;  // one line, empty when the command line is good

  bool ok() const { return error.empty(); }
};

// arguments: the command line without the program name.
ParsedOptions parse_host_options(const std::vector<std::string>& arguments);
ParsedOptions parse_host_options(int argc, const char* const* argv);

// What the run's session is handed of the options.
front::SessionConfig session_config(const HostOptions& options);

}  // namespace machine::host
