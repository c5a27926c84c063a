#pragma once
// The trace of a headless folioglyph run, read back: the screen at every key
// wait as character and attribute bytes (from the trace's hex fields), the
// cursor and the count of cell writes.

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace folioglyph::view_test {

struct TracedScreen {
  bool end = false;                     // the closing object, written when the run ended
  std::vector<std::string> rows;        // 25 rows of 80 character bytes
  std::vector<std::string> attributes;  // 25 rows of 80 attribute bytes
  bool cursor_hidden = true;
  unsigned cursor_row = 0;
  unsigned cursor_column = 0;
  uint64_t beeps = 0;
  uint64_t cell_writes = 0;

  uint8_t char_at(unsigned row, unsigned column) const {
    return static_cast<uint8_t>(rows.at(row).at(column));
  }
  uint8_t attribute_at(unsigned row, unsigned column) const {
    return static_cast<uint8_t>(attributes.at(row).at(column));
  }
  std::string row_trimmed(unsigned row) const {
    std::string text = rows.at(row);
    text.erase(text.find_last_not_of(' ') + 1);
    return text;
  }
  std::string lines_text() const { return rows.at(24).substr(0, rows.at(24).find("  PgUp")); }
  // Every row trimmed, joined by newlines: for failure messages.
  std::string text() const {
    std::string all;
    for (unsigned row = 0; row < rows.size(); ++row) all += row_trimmed(row) + "\n";
    return all;
  }
};

namespace trace_detail {

inline std::vector<std::string> hex_rows(const std::string& line, const std::string& field) {
  std::vector<std::string> rows;
  size_t at = line.find("\"" + field + "\": [");
  if (at == std::string::npos) return rows;
  at = line.find('[', at) + 1;
  for (unsigned row = 0; row < 25; ++row) {
    size_t open = line.find('"', at);
    size_t close = line.find('"', open + 1);
    if (open == std::string::npos || close == std::string::npos) break;
    std::string bytes;
    for (size_t i = open + 1; i + 1 < close; i += 2) {
      bytes.push_back(static_cast<char>(std::strtoul(line.substr(i, 2).c_str(), nullptr, 16)));
    }
    rows.push_back(bytes);
    at = close + 1;
  }
  return rows;
}

inline uint64_t number_after(const std::string& line, const std::string& field) {
  size_t at = line.find("\"" + field + "\": ");
  if (at == std::string::npos) return 0;
  return std::strtoull(line.c_str() + at + field.size() + 4, nullptr, 10);
}

}  // namespace trace_detail

inline TracedScreen parse_trace_line(const std::string& line) {
  TracedScreen screen;
  screen.end = line.find("\"end\":") != std::string::npos;
  screen.rows = trace_detail::hex_rows(line, "chars");
  screen.attributes = trace_detail::hex_rows(line, "attrs");
  size_t cursor = line.find("\"cursor\": ");
  if (cursor != std::string::npos && line.compare(cursor + 10, 4, "null") != 0) {
    screen.cursor_hidden = false;
    const char* at = line.c_str() + cursor + 11;
    char* next = nullptr;
    screen.cursor_row = static_cast<unsigned>(std::strtoul(at, &next, 10));
    screen.cursor_column = static_cast<unsigned>(std::strtoul(next + 1, nullptr, 10));
  }
  screen.beeps = trace_detail::number_after(line, "beeps");
  screen.cell_writes = trace_detail::number_after(line, "cell_writes");
  return screen;
}

// The key waits of a run, then its closing object.
inline std::vector<TracedScreen> parse_trace(const std::vector<std::string>& lines) {
  std::vector<TracedScreen> screens;
  for (const std::string& line : lines) screens.push_back(parse_trace_line(line));
  return screens;
}

}  // namespace folioglyph::view_test
