// Every #include of src/ held against the table of layers: folioglyph's
// folders include only themselves and those below them, docpager only
// platform/, and the programs take nothing of the system but the C++
// standard library. The build refuses a machine header in a program file
// already (separate include roots); this names every wrong include, system
// headers too, with its file and line.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace layers_test {
namespace {

namespace fs = std::filesystem;

// folioglyph's layers, bottom first.
const std::vector<std::string> FOLIOGLYPH_LAYERS = {"platform", "shared", "console", "disk",
                                                    "viewer",   "backup", "shell"};

// The C++20 standard library, C++ headers and the <cxxx> forms of C's.
const std::set<std::string> STANDARD_HEADERS = {"algorithm",
                                                "any",
                                                "array",
                                                "atomic",
                                                "barrier",
                                                "bit",
                                                "bitset",
                                                "cassert",
                                                "cctype",
                                                "cerrno",
                                                "cfenv",
                                                "cfloat",
                                                "charconv",
                                                "chrono",
                                                "cinttypes",
                                                "climits",
                                                "clocale",
                                                "cmath",
                                                "codecvt",
                                                "compare",
                                                "complex",
                                                "concepts",
                                                "condition_variable",
                                                "coroutine",
                                                "csetjmp",
                                                "csignal",
                                                "cstdarg",
                                                "cstddef",
                                                "cstdint",
                                                "cstdio",
                                                "cstdlib",
                                                "cstring",
                                                "ctime",
                                                "cuchar",
                                                "cwchar",
                                                "cwctype",
                                                "deque",
                                                "exception",
                                                "execution",
                                                "filesystem",
                                                "format",
                                                "forward_list",
                                                "fstream",
                                                "functional",
                                                "future",
                                                "initializer_list",
                                                "iomanip",
                                                "ios",
                                                "iosfwd",
                                                "iostream",
                                                "istream",
                                                "iterator",
                                                "latch",
                                                "limits",
                                                "list",
                                                "locale",
                                                "map",
                                                "memory",
                                                "memory_resource",
                                                "mutex",
                                                "new",
                                                "numbers",
                                                "numeric",
                                                "optional",
                                                "ostream",
                                                "queue",
                                                "random",
                                                "ranges",
                                                "ratio",
                                                "regex",
                                                "scoped_allocator",
                                                "semaphore",
                                                "set",
                                                "shared_mutex",
                                                "source_location",
                                                "span",
                                                "sstream",
                                                "stack",
                                                "stdexcept",
                                                "stop_token",
                                                "streambuf",
                                                "string",
                                                "string_view",
                                                "syncstream",
                                                "system_error",
                                                "thread",
                                                "tuple",
                                                "type_traits",
                                                "typeindex",
                                                "typeinfo",
                                                "unordered_map",
                                                "unordered_set",
                                                "utility",
                                                "valarray",
                                                "variant",
                                                "vector",
                                                "version"};

// This setting decides angle-bracket includes only. Quoted includes are held to may_include
// whichever value the layer has.
enum class SystemHeaders { STANDARD_LIBRARY, ANY };

// One row of the table. A quoted include is judged by may_include, an angle-bracket one by system
// and then compiler_headers. Rows are written as brace lists in field order, so reordering the
// fields changes what the rows in layer_table mean. The last field has a default, which lets a row
// stop after system.
struct Layer {
  std::string folder;
  // A layer's own folder has to be listed too: check_include makes no exception for it, and a row
  // without it would have its own headers reported.
  std::set<std::string> may_include;  // folders of src/, its own among them
  SystemHeaders system;
  // Beyond the standard library: the compiler's own headers a layer may take.
  std::set<std::string> compiler_headers = {};
};

// Builds the rows afresh for each caller. The folioglyph rows come from one pass over
// FOLIOGLYPH_LAYERS, so the order of that list is the rule itself: moving a name there changes
// what it may include and who may include it. The other three rows stand outside that chain and
// spell out their folders.
std::vector<Layer> layer_table() {
  std::vector<Layer> table;
  std::set<std::string> below;
  for (const std::string& folder : FOLIOGLYPH_LAYERS) {
    // The folder goes in before the row is made, so that each layer may include itself. The row
    // takes a copy of the set as it stands, and later inserts do not widen earlier rows. For
    // "disk", the fourth name, the copy holds platform, shared, console and disk, but not viewer.
    below.insert(folder);
    table.push_back({folder, below, SystemHeaders::STANDARD_LIBRARY});
  }
  // Goes by reference, since a copy of the row would lose the change. Only the folioglyph rows are
  // in the table at this point.
  for (Layer& layer : table) {
    // The view buffer's SSE2 line scan, behind __SSE2__.
    if (layer.folder == "viewer") layer.compiler_headers = {"emmintrin.h"};
  }
  // Although docpager shares platform/ with folioglyph, it does not get shared/ or anything above
  // it, so a helper both programs need has to live in platform/.
  table.push_back({"docpager", {"platform", "docpager"}, SystemHeaders::STANDARD_LIBRARY});
  // The machine may use system headers, but no folder of either program apart from platform/.
  table.push_back({"machine", {"platform", "machine"}, SystemHeaders::ANY});
  // The apps see folioglyph through shell/ alone: viewer/, backup/ and the other inner layers are
  // left out, so an app that includes one of them directly is reported.
  table.push_back(
      {"apps", {"platform", "machine", "shell", "docpager", "apps"}, SystemHeaders::ANY});
  return table;
}

// Returns a pointer into the caller's table, or null for a folder without a row. The pointer holds
// only while that vector lives and is not grown, which is why both tests keep their table in a
// const local.
const Layer* find_layer(const std::vector<Layer>& table, const std::string& folder) {
  auto found = std::find_if(table.begin(), table.end(),
                            [&](const Layer& layer) { return layer.folder == folder; });
  return found == table.end() ? nullptr : &*found;
}

// Why one #include line breaks the table, or nothing when it keeps it.
std::optional<std::string> check_include(const Layer& layer, const std::string& line) {
  // Static, so that the pattern is compiled once and not for each source line. The first group
  // keeps the opening character, which tells the two kinds of include apart, and the second the
  // name between the delimiters. The anchor at the line start keeps out a line such as "//
  // #include is spelled out here", while blanks before and after the # are accepted.
  static const std::regex INCLUDE(R"(^\s*#\s*include\s*([<"])([^>"]+)[>"])");
  std::smatch match;
  // A line without an include gives the same empty answer as an allowed include, so callers can
  // pass every line of a file without sorting them first.
  if (!std::regex_search(line, match, INCLUDE)) return std::nullopt;
  const std::string name = match[2];
  if (match[1] == "<") {
    // Names are compared whole. So <cstdint> passes and <stdint.h> does not, and <emmintrin.h>
    // passes for viewer, whose row lists it, but not for disk.
    if (layer.system == SystemHeaders::ANY || STANDARD_HEADERS.count(name) != 0 ||
        layer.compiler_headers.count(name) != 0) {
      return std::nullopt;
    }
    return "<" + name + ">, not of the C++ standard library";
  }
  // Project headers must be named from src/ down, even when they lie in the same folder:
  // "sector_io.h" is refused inside disk/ because it has no slash. Any ".." is refused as well,
  // since a name like "disk/../machine/machine.h" would otherwise be judged by its first part,
  // disk, and pass.
  const size_t slash = name.find('/');
  if (slash == std::string::npos || name.find("..") != std::string::npos) {
    return "\"" + name + "\", not named from a folder of src/";
  }
  // Only the part before the first slash counts, so "machine/fat/bytes.h" is looked up as
  // "machine" and deeper folders need no rows of their own.
  if (layer.may_include.count(name.substr(0, slash)) == 0) {
    return "\"" + name + "\", which " + layer.folder + "/ may not include";
  }
  return std::nullopt;
}

// Tries the checker on lines whose answer is known. Without this, an empty list of faults in the
// walk over src/ could also mean that check_include never reports anything.
TEST(IncludeLayers, CheckNamesWhatBreaksTheTable) {
  const std::vector<Layer> table = layer_table();
  struct Case {
    const char* folder;
    const char* line;
    bool allowed;
  };
  // The cases come in pairs where they can: a layer looking down and looking up, the same header
  // allowed in one folder and refused in another. A new rule in the table wants one line of each
  // kind here.
  const Case cases[] = {
      {"console", "#include \"machine/fat/bytes.h\"", false},
      {"console", "#include \"shared/flags.h\"", true},
      {"console", "#include \"platform/dos.h\"", true},
      {"shared", "#include \"console/screen_text.h\"", false},
      {"viewer", "#include \"disk/pointer_file.h\"", true},
      {"viewer", "#include \"backup/output_file.h\"", false},
      {"disk", "#include \"viewer/hex_line.h\"", false},
      {"backup", "#include \"shell/program.h\"", false},
      {"shell", "#include \"backup/backup_parts.h\"", true},
      {"shell", "#include \"docpager/docpager.h\"", false},
      {"docpager", "#include \"shared/flags.h\"", false},
      {"disk", "#include \"../machine/machine.h\"", false},
      {"disk", "#include \"sector_io.h\"", false},
      {"shell", "#include <unistd.h>", false},
      {"shell", "#include <stdint.h>", false},
      {"shell", "#  include <cstdint>", true},
      {"viewer", "#include <emmintrin.h>", true},
      {"disk", "#include <emmintrin.h>", false},
      {"machine", "#include <curses.h>", true},
      {"machine", "#include \"shell/program.h\"", false},
      {"apps", "#include \"shell/program.h\"", true},
      {"console", "// #include is spelled out here", true},
  };
  for (const Case& c : cases) {
    const Layer* layer = find_layer(table, c.folder);
    // An assertion that stops the test, because the pointer is dereferenced on the next line.
    ASSERT_NE(layer, nullptr) << c.folder;
    std::optional<std::string> broken = check_include(*layer, c.line);
    // check_include answers with a reason when the line is wrong, so an allowed line is one with
    // no value.
    EXPECT_EQ(!broken.has_value(), c.allowed) << c.folder << ": " << c.line;
  }
}

// Walks src/ and gathers every breach before it judges, so that one run lists them all instead of
// stopping at the first.
TEST(IncludeLayers, EveryIncludeOfSrcKeepsTheTable) {
  const std::vector<Layer> table = layer_table();
  const fs::path src = fs::path(FOLIO_SOURCE_DIR) / "src";
  std::vector<std::string> broken;
  size_t files = 0;
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(src)) {
    const fs::path& path = entry.path();
    // Files with other extensions are passed over and do not count towards files.
    if (!entry.is_regular_file() || (path.extension() != ".h" && path.extension() != ".cpp")) {
      continue;
    }
    const std::string relative = fs::relative(path, src).string();
    // For "machine/fat/bytes.h" this gives "machine". A file directly in src/ has no slash, so
    // find returns npos, substr keeps the whole name, and the next line recognises it by that.
    const std::string folder = relative.substr(0, relative.find('/'));
    if (folder == relative) continue;  // src/ itself holds only the build file
    const Layer* layer = find_layer(table, folder);
    // A new folder under src/ fails the test until it gets a row, so it cannot go unchecked by
    // being forgotten. Each source file in it is reported once, and its includes are not read.
    if (layer == nullptr) {
      broken.push_back("src/" + relative + ": folder " + folder + "/ has no place in the table");
      continue;
    }
    ++files;
    std::ifstream in(path);
    std::string line;
    // Counts from 1, so that the number reported is the one an editor shows.
    for (int number = 1; std::getline(in, line); ++number) {
      if (std::optional<std::string> why = check_include(*layer, line)) {
        // The reason starts with the quoted name, so the entry reads on as a sentence:
        // src/console/a.cpp:12 includes "machine/fat/bytes.h", which console/ may not include.
        broken.push_back("src/" + relative + ":" + std::to_string(number) + " includes " + *why);
      }
    }
  }
  // If the walk met no source file, broken would be empty too and the test would pass without
  // having checked anything.
  EXPECT_GT(files, 0u) << "no sources under " << src;
  std::string listing;
  for (const std::string& item : broken) listing += item + "\n";
  EXPECT_TRUE(broken.empty()) << listing;
}

}  // namespace
}  // namespace layers_test
