/*
 * Turns one headless run of a program into data a test can query. The run's log lines become
 * sector transfers and its trace lines become screens, both kept in the order they came, and the
 * query methods only read these lists. The key helpers work on scripts alone, so a test can count
 * the keys of a command and then run any leading part of it.
 */
#include "reliability/program_run.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "machine/front/key_script.h"
#include "support/host_run.h"

namespace reliability {
namespace {

std::vector<SectorTransfer> parse_io_log(const std::vector<std::string>& lines) {
  std::vector<SectorTransfer> transfers;
  for (const std::string& line : lines) {
    std::istringstream fields(line);
    std::string kind, who;
    SectorTransfer transfer;
    // A line such as "W 19 1 abs" gives a write of one sector at 19 by an absolute service. A
    // missing last word leaves who empty, so the transfer counts as not absolute.
    fields >> kind >> transfer.first_sector >> transfer.count >> who;
    transfer.write = kind == "W";
    transfer.absolute = who == "abs";
    transfers.push_back(transfer);
  }
  return transfers;
}

// The strings of a JSON array field of 25 strings; only \" and \\ are escaped.
std::vector<std::string> string_array(const std::string& line, const std::string& field) {
  std::vector<std::string> items;
  size_t at = line.find("\"" + field + "\": [");
  if (at == std::string::npos) return items;
  at = line.find('[', at) + 1;
  while (at < line.size() && line[at] != ']') {
    size_t open = line.find('"', at);
    if (open == std::string::npos) break;
    std::string item;
    size_t next = open + 1;
    for (; next < line.size() && line[next] != '"'; ++next) {
      // Steps over the backslash, so that an escaped quote joins the item instead of ending it.
      if (line[next] == '\\' && next + 1 < line.size()) ++next;
      item.push_back(line[next]);
    }
    items.push_back(item);
    // Moves past the closing quote to the next comma or bracket. With neither left, npos ends the
    // loop.
    at = line.find_first_of(",]", next + 1);
    if (at != std::string::npos && line[at] == ',') ++at;
  }
  return items;
}

uint64_t number_field(const std::string& line, const std::string& field) {
  size_t at = line.find("\"" + field + "\": ");
  if (at == std::string::npos) return 0;
  // The 4 covers the two quotes, the colon and the blank: for beeps the number starts 5 + 4 = 9
  // characters after the match.
  return std::strtoull(line.c_str() + at + field.size() + 4, nullptr, 10);
}

std::string hex_bytes(const std::string& hex) {
  std::string bytes;
  // Two digits make one byte, so "4142" gives "AB"; an odd last digit is dropped.
  for (size_t i = 0; i + 1 < hex.size(); i += 2) {
    bytes.push_back(static_cast<char>(std::strtoul(hex.substr(i, 2).c_str(), nullptr, 16)));
  }
  return bytes;
}

TracedScreen parse_trace_line(const std::string& line) {
  TracedScreen screen;
  screen.end = line.find("\"end\": ") != std::string::npos;
  screen.rows = string_array(line, "rows");
  for (const std::string& hex : string_array(line, "chars")) screen.chars.push_back(hex_bytes(hex));
  screen.beeps = number_field(line, "beeps");
  screen.cell_writes = number_field(line, "cell_writes");
  return screen;
}

}  // namespace

bool TracedScreen::shows(const std::string& text) const {
  // A text that reaches column 79 goes on at the start of the next row.
  std::string screen;
  for (const std::string& row : chars) screen += row;
  return screen.find(text) != std::string::npos;
}

std::string TracedScreen::text() const {
  std::string all;
  for (std::string row : rows) {
    // On a row of blanks the search returns npos, and adding 1 wraps it to 0, so the whole row is
    // erased.
    row.erase(row.find_last_not_of(' ') + 1);
    all += row + "\n";
  }
  return all;
}

uint64_t ProgramRun::sector_writes() const {
  uint64_t count = 0;
  for (const SectorTransfer& transfer : transfers) {
    // Adds sectors, not transfers: one write of 3 sectors counts 3.
    if (transfer.write) count += transfer.count;
  }
  return count;
}

bool ProgramRun::showed(const std::string& text) const {
  for (const TracedScreen& screen : screens) {
    if (screen.shows(text)) return true;
  }
  return false;
}

std::string ProgramRun::trace_text() const {
  std::string all;
  for (size_t index = 0; index < screens.size(); ++index) {
    all += (screens[index].end ? "--- end\n" : "--- wait " + std::to_string(index + 1) + "\n") +
           screens[index].text();
  }
  return all;
}

TracedScreen ProgramRun::last_wait() const {
  // Counts down from the size and reads index - 1, because an unsigned index could never fall
  // below 0 to end the loop.
  for (size_t index = screens.size(); index > 0; --index) {
    if (!screens[index - 1].end) return screens[index - 1];
  }
  return {};
}

ProgramRun run_program(const RunSpec& spec, const outside::TempDir& dir) {
  std::vector<std::string> arguments = {"--clock", FIXED_CLOCK};
  arguments.insert(arguments.end(), spec.host_options.begin(), spec.host_options.end());
  if (!spec.image.empty()) arguments.push_back(spec.image);
  host::Outputs outputs;
  outputs.screen = false;
  outputs.trace = spec.trace == Trace::ON;
  outputs.io_log = true;
  outputs.timeout_seconds = spec.timeout_seconds;
  host::Run ran = host::run_program(spec.program, arguments, spec.keys, dir, outputs);
  ProgramRun run;
  run.exit_status = ran.exit_status;
  run.stderr_text = ran.stderr_text;
  run.transfers = parse_io_log(ran.io_log_lines);
  for (const std::string& line : ran.trace_lines) run.screens.push_back(parse_trace_line(line));
  return run;
}

size_t key_count(const std::string& key_script) {
  return machine::front::parse_key_script(key_script).keys.size();
}

std::string key_prefix(const std::string& key_script, size_t count) {
  // Cutting the parsed keys instead of the text keeps a name such as {Enter} whole, as one key.
  // Each key is written again by its two codes in hex, and a count past the end gives the whole
  // script.
  std::vector<platform::KeyWord> keys = machine::front::parse_key_script(key_script).keys;
  std::string prefix;
  char piece[16];
  for (size_t index = 0; index < count && index < keys.size(); ++index) {
    std::snprintf(piece, sizeof piece, "{Key:%02X:%02X}", keys[index].char_code,
                  keys[index].scan_code);
    prefix += piece;
  }
  return prefix;
}

}  // namespace reliability
