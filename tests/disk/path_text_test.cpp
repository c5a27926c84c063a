#include "disk/path_text.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace std::string_literals;

using folioglyph::CompletePath;
using folioglyph::FindPattern;
using folioglyph::PackingArea;
using folioglyph::PathBuild;

std::vector<uint8_t> line_bytes(const std::string& text) {
  std::vector<uint8_t> bytes(text.begin(), text.end());
  bytes.push_back(0);
  return bytes;
}

TEST(PathText, CleaningDropsBlanksAndTabsAndUpperCasesLettersOnly) {
  struct Case {
    std::string typed;
    std::string cleaned;
  };
  const Case cases[] = {
      {"my docs", "MYDOCS"}, {" \tsub\t\\ x ", "SUB\\X"}, {"a:\\dos", "A:\\DOS"},
      {"   ", ""},           {"\x84{}~.", "\x84{}~."},  // only a-z change
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> line = line_bytes(c.typed);
    folioglyph::clean_path_line(line.data());
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(line.data())), c.cleaned) << c.typed;
  }
}

// The current directory as DOS 47h fills its 64 bytes.
std::array<char, 64> dos_directory(const std::string& text) {
  std::array<char, 64> buffer{};
  text.copy(buffer.data(), 63);
  return buffer;
}

TEST(PathText, CompletePathTakesTheCurrentDriveAndDirectory) {
  struct Case {
    std::string current_directory;
    std::string cleaned_line;
    std::string complete_path;  // empty: FORMAT_ERROR
  };
  const std::string long_directory(63, 'D');
  const Case cases[] = {
      {"", "\\", "C:\\"},
      {"WORK", "\\", "C:\\"},
      {"", "C:", "C:\\"},
      {"WORK", "C:", "C:\\WORK\\"},
      {"WORK", "A:\\DOS", "C:\\DOS"},  // a typed drive is dropped, whatever it is
      {"WORK", "Q:DOCS", "C:\\WORK\\DOCS"},
      {"WORK", "DOCS", "C:\\WORK\\DOCS"},
      {"WORK\\DOCS", "..", "C:\\WORK\\DOCS\\.."},
      {"", "SUB\\", "C:\\SUB\\"},
      {"", "SUB", "C:\\SUB"},
      {"", "", "C:\\"},
      {"work", "docs", "C:\\WORK\\DOCS"},  // upper-cased as a whole
      // 77 characters are the most; one more is refused.
      {"", "\\"s + std::string(74, 'A'), "C:\\"s + std::string(74, 'A')},
      {"", "\\"s + std::string(75, 'A'), ""},
      {long_directory, std::string(10, 'B'),
       "C:\\"s + long_directory + "\\"s + std::string(10, 'B')},
      {long_directory, std::string(11, 'B'), ""},
      {"", std::string(159, 'B'), ""},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> line = line_bytes(c.cleaned_line);
    std::array<char, 64> directory = dos_directory(c.current_directory);
    CompletePath path;
    path.fill('?');
    PathBuild built = folioglyph::build_complete_path(line.data(), 'C', directory.data(), path);
    SCOPED_TRACE("current \""s + c.current_directory + "\", line \""s + c.cleaned_line + "\"");
    EXPECT_EQ(built, c.complete_path.empty() ? PathBuild::FORMAT_ERROR : PathBuild::BUILT);
    EXPECT_EQ(std::string(path.data()), c.complete_path);
    // The zero fill stands behind the path: the walk ends on it.
    for (size_t i = c.complete_path.size(); i < path.size(); ++i) ASSERT_EQ(path[i], 0) << i;
  }
}

TEST(PathText, CurrentDirectoryWithoutTerminatorIsAFormatError) {
  std::array<char, 64> directory;
  directory.fill('D');
  std::vector<uint8_t> line = line_bytes("X");
  CompletePath path;
  EXPECT_EQ(folioglyph::build_complete_path(line.data(), 'C', directory.data(), path),
            PathBuild::FORMAT_ERROR);
}

TEST(PathText, ComponentsPackAsStoredNames) {
  struct Case {
    std::string path;    // packed from position 3
    std::string packed;  // the 11 compared positions
    size_t next_cursor;
  };
  const Case cases[] = {
      {"C:\\SUB", "SUB        ", 7},
      {"C:\\SUB\\X", "SUB        ", 7},
      {"C:\\README.TXT", "README  TXT", 14},
      {"C:\\LONGDIRNAM", "LONGDIRNAM ", 14},       // runs on into the extension
      {"C:\\LONGDIRNAMEXTRA", "LONGDIRNAME", 19},  // characters past the 11th not compared
      {"C:\\.", "           ", 5},
      {"C:\\..", "           ", 6},
      {"C:\\\\X", "           ", 4},    // an empty component
      {"C:\\A.B.C", "A       C  ", 9},  // a later dot moves back to the extension
  };
  for (const Case& c : cases) {
    std::vector<char> path(c.path.begin(), c.path.end());
    path.resize(folioglyph::COMPLETE_PATH_BYTES, 0);
    PackingArea packing;
    packing.fill('?');
    uint16_t cursor = folioglyph::pack_path_component(path.data(), 3, packing);
    std::string compared(packing.begin(), packing.begin() + 11);
    EXPECT_EQ(compared, c.packed) << c.path;
    EXPECT_EQ(cursor, c.next_cursor) << c.path;
  }
}

TEST(PathText, PackingStoresNothingPastItsEighteenPositions) {
  // A component of 60 characters and then a dot and an extension: the
  // characters past position 18 are dropped, the dot still moves to 8.
  std::string text = "C:\\"s + std::string(60, 'N') + ".EXT\\NEXT";
  std::vector<char> path(text.begin(), text.end());
  path.resize(folioglyph::COMPLETE_PATH_BYTES, 0);
  struct Guarded {
    PackingArea packing;
    std::array<uint8_t, 16> guard;
  } area;
  area.guard.fill(0xA5);
  uint16_t cursor = folioglyph::pack_path_component(path.data(), 3, area.packing);
  EXPECT_EQ(std::string(area.packing.begin(), area.packing.end()), "NNNNNNNNEXTNNNNNNN");
  EXPECT_EQ(cursor, 3 + 60 + 4 + 1);
  for (uint8_t byte : area.guard) EXPECT_EQ(byte, 0xA5);
}

TEST(PathText, FindPatternIsTheTypedLineWithAllEntries) {
  struct Case {
    std::string cleaned_line;
    std::string pattern;
  };
  const Case cases[] = {
      {"DOCS", "DOCS\\*.*"},
      {"SUB\\", "SUB\\*.*"},
      {"A:\\DOS", "A:\\DOS\\*.*"},  // counted on the typed drive
      {"\\WORK\\DOCS", "\\WORK\\DOCS\\*.*"},
      // Lines that name the current directory count it, not the root.
      {"C:", "C:*.*"},
      {"", "*.*"},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> line = line_bytes(c.cleaned_line);
    FindPattern pattern;
    pattern.fill('?');
    folioglyph::build_find_pattern(line.data(), pattern);
    EXPECT_EQ(std::string(pattern.data()), c.pattern) << c.cleaned_line;
  }
}

TEST(PathText, FindPatternStaysInsideItsBuffer) {
  std::vector<uint8_t> line = line_bytes(std::string(159, 'X'));
  FindPattern pattern;
  folioglyph::build_find_pattern(line.data(), pattern);
  EXPECT_EQ(pattern.back(), 0);
  EXPECT_EQ(std::string(pattern.data()).size(), folioglyph::FIND_PATTERN_BYTES - 1);
}

}  // namespace
