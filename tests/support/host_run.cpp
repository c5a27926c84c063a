/*
 * Runs a built program as a child process with a key script and collects what it leaves behind.
 * Files with fixed names in the caller's folder carry the data: the script goes in first, the
 * child runs to its end, and the requested output files are then read into the Run. The Run holds
 * copies, so a later run in the same folder replaces the files but not an earlier Run.
 */
#include "support/host_run.h"

#include <fstream>
#include <sstream>

namespace host {
namespace {

// A missing file gives no lines, just as an empty one does. Only the LF is cut off, so a CR before
// it stays in the line.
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
                const std::string& key_script, const outside::TempDir& dir,
                const Outputs& outputs) {
  const std::string keys = dir.file("keys.txt");
  const std::string screen = dir.file("screen.txt");
  const std::string trace = dir.file("trace.jsonl");
  const std::string io_log = dir.file("io.log");
  // Without this, a program that ends before writing its files would seem to have produced those
  // of the run before it.
  for (const std::string& output : {screen, trace, io_log}) std::remove(output.c_str());
  outside::write_file_bytes(keys, key_script);
  std::vector<std::string> argv;
  if (outputs.timeout_seconds != 0) {
    // timeout becomes the started program and the real one its argument; -k 5 kills it if it still
    // runs five seconds after the first signal.
    argv = {"timeout", "-k", "5", std::to_string(outputs.timeout_seconds)};
  }
  argv.push_back(program_path(name));
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  argv.insert(argv.end(), {"--keys", keys});
  if (outputs.screen) argv.insert(argv.end(), {"--screen", screen});
  if (outputs.trace) argv.insert(argv.end(), {"--trace", trace});
  if (outputs.io_log) argv.insert(argv.end(), {"--io-log", io_log});
  outside::CommandResult result = outside::run_command(argv);
  Run run;
  run.exit_status = result.exit_status;
  run.stdout_text = result.stdout_text;
  run.stderr_text = result.stderr_text;
  if (outputs.screen) run.screen = read_lines(screen);
  if (outputs.trace) run.trace_lines = read_lines(trace);
  if (outputs.io_log) run.io_log_lines = read_lines(io_log);
  return run;
}

outside::CommandResult run_plain(const std::string& name,
                                 const std::vector<std::string>& arguments) {
  std::vector<std::string> argv{program_path(name)};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  return outside::run_command(argv);
}

}  // namespace host
