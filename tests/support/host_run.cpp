#include "support/host_run.h"

#include <fstream>
#include <sstream>

namespace host {
namespace {

std::vector<std::string> read_lines(const std::string& path) {
  std::vector<std::string> lines;
  std::ifstream file(path, std::ios::binary);
  std::string line;
  while (std::getline(file, line)) lines.push_back(line);
  return lines;
}

}  // namespace

std::string program_path(const std::string& name) {
  return std::string(FOLIO_BINARY_DIR) + "/src/apps/" + name;
}

std::string Run::screen_text() const {
  std::string text;
  for (const std::string& row : screen) text += row + "\n";
  return text;
}

Run run_program(const std::string& name, const std::vector<std::string>& arguments,
                const std::string& key_script, const outside::TempDir& dir) {
  const std::string keys = dir.file("keys.txt");
  const std::string screen = dir.file("screen.txt");
  const std::string trace = dir.file("trace.jsonl");
  std::remove(screen.c_str());
  std::remove(trace.c_str());
  outside::write_file_bytes(keys, key_script);
  std::vector<std::string> argv{program_path(name)};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  argv.insert(argv.end(), {"--keys", keys, "--screen", screen, "--trace", trace});
  outside::CommandResult result = outside::run_command(argv);
  Run run;
  run.exit_status = result.exit_status;
  run.stderr_text = result.stderr_text;
  run.screen = read_lines(screen);
  run.trace_lines = read_lines(trace);
  return run;
}

outside::CommandResult run_plain(const std::string& name, const std::vector<std::string>& arguments) {
  std::vector<std::string> argv{program_path(name)};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  return outside::run_command(argv);
}

}  // namespace host
