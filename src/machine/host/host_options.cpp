#include "machine/host/host_options.h"

#include <cctype>
#include <charconv>
#include <string_view>

namespace machine::host {
namespace {

struct Failure {
  std::string message;
};

template <typename Number>
std::optional<Number> parse_number(std::string_view text, int base = 10) {
  if (text.empty()) return std::nullopt;
  Number value{};
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// The value as shown in a message: 'value'.
std::string quote(std::string_view value) {
  std::string quoted;
  quoted.reserve(value.size() + 2);
  quoted += '\'';
  quoted += value;
  quoted += '\'';
  return quoted;
}

bool is_leap_year(unsigned year) {
  return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

unsigned days_in_month(unsigned year, unsigned month) {
  static constexpr unsigned DAYS[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && is_leap_year(year) ? 29 : DAYS[month - 1];
}

// Reads the value of one option and stores it; returns an error message.
class OptionReader {
 public:
  explicit OptionReader(HostOptions& options) : options_(options) {}

  std::optional<std::string> apply(std::string_view name, std::string_view value);

 private:
  std::optional<std::string> sector_fault(std::string_view name, std::string_view value,
                                          uint16_t default_code, std::vector<SectorFault>& faults);
  std::optional<std::string> clock(std::string_view value);
  std::optional<std::string> dos_version(std::string_view value);

  HostOptions& options_;
};

std::optional<std::string> OptionReader::sector_fault(std::string_view name, std::string_view value,
                                                      uint16_t default_code,
                                                      std::vector<SectorFault>& faults) {
  const std::string wrong =
      std::string(name) + " takes SECTOR or SECTOR:CODE (CODE in hex), not " + quote(value);
  const size_t colon = value.find(':');
  auto sector = parse_number<uint32_t>(value.substr(0, colon));
  if (!sector) return wrong;
  uint16_t code = default_code;
  if (colon != std::string_view::npos) {
    std::string_view hex = value.substr(colon + 1);
    if (hex.size() > 2 && hex[0] == '0' && (hex[1] == 'x' || hex[1] == 'X')) hex.remove_prefix(2);
    if (!hex.empty() && (hex.back() == 'h' || hex.back() == 'H')) hex.remove_suffix(1);
    auto parsed = hex.size() <= 4 ? parse_number<uint16_t>(hex, 16) : std::nullopt;
    if (!parsed) return wrong;
    code = *parsed;
  }
  faults.push_back({*sector, code});
  return std::nullopt;
}

std::optional<std::string> OptionReader::clock(std::string_view value) {
  const std::string wrong =
      "--clock takes YYYY-MM-DDTHH:MM:SS (DOS dates run from 1980 to 2107), not " + quote(value);
  // Positions of the separators in YYYY-MM-DDTHH:MM:SS.
  if (value.size() != 19 || value[4] != '-' || value[7] != '-' ||
      (value[10] != 'T' && value[10] != 't') || value[13] != ':' || value[16] != ':') {
    return wrong;
  }
  auto year = parse_number<unsigned>(value.substr(0, 4));
  auto month = parse_number<unsigned>(value.substr(5, 2));
  auto day = parse_number<unsigned>(value.substr(8, 2));
  auto hour = parse_number<unsigned>(value.substr(11, 2));
  auto minute = parse_number<unsigned>(value.substr(14, 2));
  auto second = parse_number<unsigned>(value.substr(17, 2));
  if (!year || !month || !day || !hour || !minute || !second) return wrong;
  if (*year < 1980 || *year > 2107 || *month < 1 || *month > 12 || *day < 1 ||
      *day > days_in_month(*year, *month) || *hour > 23 || *minute > 59 || *second > 59) {
    return wrong;
  }
  options_.machine.clock = DosClock{static_cast<uint16_t>(*year),  static_cast<uint16_t>(*month),
                                    static_cast<uint16_t>(*day),   static_cast<uint8_t>(*hour),
                                    static_cast<uint8_t>(*minute), static_cast<uint8_t>(*second)};
  return std::nullopt;
}

std::optional<std::string> OptionReader::dos_version(std::string_view value) {
  const std::string wrong =
      "--dos-version takes X.Y, for example 7.10 or 6.22, not " + quote(value);
  const size_t dot = value.find('.');
  if (dot == std::string_view::npos) return wrong;
  const std::string_view minor_text = value.substr(dot + 1);
  auto major = dot <= 2 ? parse_number<unsigned>(value.substr(0, dot)) : std::nullopt;
  auto minor = minor_text.size() <= 2 ? parse_number<unsigned>(minor_text) : std::nullopt;
  if (!major || !minor || *major < 1) return wrong;
  options_.machine.dos_major = static_cast<uint8_t>(*major);
  // "7.1" is seven and ten hundredths, as DOS writes 7.10.
  options_.machine.dos_minor = static_cast<uint8_t>(minor_text.size() == 1 ? *minor * 10 : *minor);
  return std::nullopt;
}

std::optional<std::string> OptionReader::apply(std::string_view name, std::string_view value) {
  MachineConfig& machine = options_.machine;
  const std::string quoted = quote(value);
  const bool names_file = name == "--keys" || name == "--screen" || name == "--trace" ||
                          name == "--io-log" || name == "--journal";
  if (names_file && value.empty()) return std::string(name) + " takes a file name";
  if (name == "--partition") {
    auto number = parse_number<unsigned>(value);
    if (!number || *number < 1 || *number > MAX_PARTITION_NUMBER) {
      return "--partition takes a partition number from 1 to 4, not " + quoted;
    }
    options_.partition = static_cast<uint8_t>(*number);
  } else if (name == "--cwd") {
    std::string path(value);
    for (char& c : path) {
      if (c == '/') c = '\\';
    }
    if (path.empty()) return "--cwd takes a DOS path such as \\WORK\\DOCS";
    if (path.size() >= 2 && path[1] == ':')
      return "--cwd takes a path without drive, not " + quoted;
    // A path without its leading backslash is taken from the root.
    machine.start_directory = path[0] == '\\' ? path : std::string(1, '\\') + path;
  } else if (name == "--drive") {
    std::string_view letter = value;
    if (letter.size() == 2 && letter[1] == ':') letter.remove_suffix(1);
    if (letter.size() != 1 || !std::isalpha(static_cast<unsigned char>(letter[0]))) {
      return "--drive takes one letter from A to Z, not " + quoted;
    }
    machine.drive_letter = static_cast<char>(std::toupper(static_cast<unsigned char>(letter[0])));
  } else if (name == "--dos-version") {
    return dos_version(value);
  } else if (name == "--adapter") {
    std::string lower(value);
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (lower == "vga") {
      machine.adapter = Adapter::VGA;
    } else if (lower == "cga") {
      machine.adapter = Adapter::CGA;
    } else if (lower == "mono") {
      machine.adapter = Adapter::MONO;
    } else {
      return "--adapter takes vga, cga or mono, not " + quoted;
    }
  } else if (name == "--keys") {
    options_.keys_path = std::string(value);
  } else if (name == "--screen") {
    options_.screen_path = std::string(value);
  } else if (name == "--trace") {
    options_.trace_path = std::string(value);
  } else if (name == "--io-log") {
    options_.io_log_path = std::string(value);
  } else if (name == "--journal") {
    options_.journal_path = std::string(value);
  } else if (name == "--memory-kb") {
    auto kb = parse_number<uint32_t>(value);
    if (!kb || *kb > MAX_MEMORY_KB)
      return "--memory-kb takes a number of KiB from 0 to 640, not " + quoted;
    machine.conventional_memory_kb = *kb;
  } else if (name == "--read-error") {
    return sector_fault(name, value, DEFAULT_READ_ERROR_CODE, machine.read_errors);
  } else if (name == "--write-error") {
    return sector_fault(name, value, DEFAULT_WRITE_ERROR_CODE, machine.write_errors);
  } else if (name == "--cut-after-writes") {
    auto writes = parse_number<uint64_t>(value);
    if (!writes || *writes < 1)
      return "--cut-after-writes takes a count of sector writes from 1, not " + quoted;
    machine.cut_after_writes = *writes;
  } else if (name == "--clock") {
    return clock(value);
  }
  return std::nullopt;
}

constexpr std::string_view VALUE_OPTIONS[] = {
    "--partition",        "--cwd",   "--drive",   "--dos-version", "--adapter",    "--keys",
    "--screen",           "--trace", "--io-log",  "--memory-kb",   "--read-error", "--write-error",
    "--cut-after-writes", "--clock", "--journal",
};

bool takes_value(std::string_view name) {
  for (std::string_view option : VALUE_OPTIONS) {
    if (option == name) return true;
  }
  return false;
}

// Flags without a value; false when name is not one.
bool apply_flag(std::string_view name, HostOptions& options) {
  MachineConfig& machine = options.machine;
  if (name == "--win-enhanced") {
    machine.windows_enhanced_mode = true;
  } else if (name == "--refuse-lock") {
    machine.refuse_lock = true;
  } else if (name == "--refuse-unlock") {
    machine.refuse_unlock = true;
  } else if (name == "--disk-full") {
    machine.disk_full = true;
  } else if (name == "--scratch") {
    options.scratch = true;
  } else {
    return false;
  }
  return true;
}

}  // namespace

ParsedOptions parse_host_options(const std::vector<std::string>& arguments) {
  ParsedOptions parsed;
  HostOptions& options = parsed.options;
  const auto failed = [&parsed](std::string message) -> ParsedOptions& {
    parsed.error = std::move(message);
    return parsed;
  };
  // --help and --version answer whatever else is on the line.
  for (const std::string& argument : arguments) {
    if (argument == "--") break;
    if (argument == "--help" || argument == "-h") {
      options.request = Request::HELP;
      return parsed;
    }
    if (argument == "--version") {
      options.request = Request::VERSION;
      return parsed;
    }
  }

  OptionReader reader(options);
  bool options_ended = false;
  for (size_t index = 0; index < arguments.size(); ++index) {
    const std::string_view argument = arguments[index];
    const bool is_option = !options_ended && argument.size() > 1 && argument[0] == '-';
    if (!is_option) {
      if (options.image_path) {
        return failed("only one IMAGE may be given (" + quote(*options.image_path) + " and " +
                      quote(argument) + ")");
      }
      options.image_path = std::string(argument);
      continue;
    }
    if (argument == "--") {
      options_ended = true;
      continue;
    }
    const size_t equals = argument.find('=');
    const std::string_view name = argument.substr(0, equals);
    if (apply_flag(name, options)) {
      if (equals != std::string_view::npos) return failed(std::string(name) + " takes no value");
      continue;
    }
    if (!takes_value(name)) return failed("unknown option " + quote(name));
    std::string_view value;
    if (equals != std::string_view::npos) {
      value = argument.substr(equals + 1);
    } else if (index + 1 < arguments.size()) {
      value = arguments[++index];
    } else {
      return failed(std::string(name) + " needs a value");
    }
    if (auto error = reader.apply(name, value)) return failed(*error);
  }
  if (options.scratch && options.journal_path) {
    return failed("--scratch and --journal do not go together: a scratch run writes nothing");
  }
  if (options.trace_path && !options.keys_path) {
    return failed("--trace needs --keys: a trace is written only by a run with a key script");
  }
  return parsed;
}

ParsedOptions parse_host_options(int argc, const char* const* argv) {
  std::vector<std::string> arguments;
  for (int index = 1; index < argc; ++index) arguments.emplace_back(argv[index]);
  return parse_host_options(arguments);
}

}  // namespace machine::host
