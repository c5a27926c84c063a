/*
 * Reads the text of single option values into numbers, sector faults, a clock, a DOS version and a
 * start directory. The read_ functions check the whole text first and store their result last, so
 * a refused value leaves the caller's setting as it was. They return the message for the user, or
 * nothing on success. The numbers go through parse_number, which sets the strict rules the readers
 * build on.
 */
#include "machine/host/option_values.h"

#include <charconv>
#include <utility>

#include "machine/dos/start_directory.h"

namespace machine::host {
namespace {

template <typename Number>
std::optional<Number> parse_number(std::string_view text, int base = 10) {
  if (text.empty()) return std::nullopt;
  Number value{};
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
  // from_chars stops at the first character it cannot use, so the end check is what refuses "12x".
  // A number too large for the type, such as 70000 for uint16_t, comes back as an error and not
  // cut down.
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// Both century cases lie within the clock's years: 2000 is a leap year, 2100 is not.
bool is_leap_year(unsigned year) {
  return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

// month must be 1 to 12, or the index leaves DAYS; read_clock tests the month before it calls
// this.
unsigned days_in_month(unsigned year, unsigned month) {
  static constexpr unsigned DAYS[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && is_leap_year(year) ? 29 : DAYS[month - 1];
}

}  // namespace

std::string quote(std::string_view value) {
  std::string quoted;
  quoted.reserve(value.size() + 2);
  quoted += '\'';
  quoted += value;
  quoted += '\'';
  return quoted;
}

std::optional<uint64_t> parse_unsigned(std::string_view text, int base) {
  return parse_number<uint64_t>(text, base);
}

std::optional<std::string> read_sector_fault(std::string_view name, std::string_view value,
                                             uint16_t default_code,
                                             std::vector<SectorFault>& faults) {
  const std::string wrong =
      std::string(name) + " takes SECTOR or SECTOR:CODE (CODE in hex), not " + quote(value);
  const size_t colon = value.find(':');
  // Without a colon, find gave npos and substr takes the whole value.
  auto sector = parse_number<uint32_t>(value.substr(0, colon));
  if (!sector) return wrong;
  uint16_t code = default_code;
  if (colon != std::string_view::npos) {
    std::string_view hex = value.substr(colon + 1);
    // from_chars does not accept a 0x prefix, so it is cut off here: "0x0Ch" becomes "0Ch", then
    // "0C", which is 12. A bare "0x" is left whole and fails as a number.
    if (hex.size() > 2 && hex[0] == '0' && (hex[1] == 'x' || hex[1] == 'X')) hex.remove_prefix(2);
    if (!hex.empty() && (hex.back() == 'h' || hex.back() == 'H')) hex.remove_suffix(1);
    // The limit counts digits, not size: "00010" is refused though its value would fit.
    auto parsed = hex.size() <= 4 ? parse_number<uint16_t>(hex, 16) : std::nullopt;
    if (!parsed) return wrong;
    code = *parsed;
  }
  faults.push_back({*sector, code});
  return std::nullopt;
}

std::optional<std::string> read_clock(std::string_view value, std::optional<DosClock>& clock) {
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
  // The order of the tests matters: days_in_month is reached only with a month already known to be
  // in range.
  if (*year < 1980 || *year > 2107 || *month < 1 || *month > 12 || *day < 1 ||
      *day > days_in_month(*year, *month) || *hour > 23 || *minute > 59 || *second > 59) {
    return wrong;
  }
  clock = DosClock{static_cast<uint16_t>(*year),  static_cast<uint16_t>(*month),
                   static_cast<uint16_t>(*day),   static_cast<uint8_t>(*hour),
                   static_cast<uint8_t>(*minute), static_cast<uint8_t>(*second)};
  return std::nullopt;
}

std::optional<std::string> read_dos_version(std::string_view value, MachineConfig& machine) {
  const std::string wrong =
      "--dos-version takes X.Y, for example 7.10 or 6.22, not " + quote(value);
  const size_t dot = value.find('.');
  if (dot == std::string_view::npos) return wrong;
  const std::string_view minor_text = value.substr(dot + 1);
  auto major = dot <= 2 ? parse_number<unsigned>(value.substr(0, dot)) : std::nullopt;
  auto minor = minor_text.size() <= 2 ? parse_number<unsigned>(minor_text) : std::nullopt;
  if (!major || !minor || *major < 1) return wrong;
  machine.dos_major = static_cast<uint8_t>(*major);
  // A single digit counts as tens: "7.1" and "7.10" both store 10, while "7.01" stores 1. Two
  // digits at most keep both parts below 100, so the casts lose nothing.
  machine.dos_minor = static_cast<uint8_t>(minor_text.size() == 1 ? *minor * 10 : *minor);
  return std::nullopt;
}

std::optional<std::string> read_start_directory(std::string_view value, std::string& directory) {
  dos::StartDirectory read = dos::read_start_directory_text(value);
  switch (read.problem) {
    case dos::StartDirectoryProblem::EMPTY:
      return "--cwd takes a DOS path such as \\WORK\\DOCS";
    case dos::StartDirectoryProblem::HAS_DRIVE:
      return "--cwd takes a path without drive, not " + quote(value);
    case dos::StartDirectoryProblem::CLIMBS_ABOVE_ROOT:
      return "--cwd " + quote(value) + " climbs above the root directory";
    case dos::StartDirectoryProblem::NONE:
      break;
  }
  directory = std::move(read.path);
  return std::nullopt;
}

}  // namespace machine::host
