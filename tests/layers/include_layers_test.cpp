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

// The machine's pieces, bottom first; pieces in one row do not see each other.
const std::vector<std::vector<std::string>> MACHINE_ROWS = {
    {"fat", "bios"}, {"image", "demo_image"},
    {"journal"},     {"dos"},
    {"prep"},        {"front"},
    {"web"},         {"pc"},
    {"host"}};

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

// How a row judges angle-bracket includes. STANDARD_LIBRARY takes a name listed in
// STANDARD_HEADERS or in the row's own compiler_headers; ANY lets every such include through
// without looking at its name. Quoted includes are judged by may_include under either value.
enum class SystemHeaders { STANDARD_LIBRARY, ANY };

// One row of the table. The rows are written as brace lists in the order of these fields, so a new
// field belongs at the end with a default, as compiler_headers has, or the three-value rows below
// change meaning.
struct Layer {
  // The key find_layer compares exactly. It has to be spelled as include_group returns it, without
  // a slash at the end: "viewer", or "machine/fat" for a piece of the machine.
  std::string folder;
  // Held in the same spelling as folder, because check_include looks up the include_group of the
  // included name here. A row that left out its own folder would refuse includes between its own
  // files.
  std::set<std::string> may_include;  // folders of src/, its own among them
  SystemHeaders system;
  // Beyond the standard library: the compiler's own headers a layer may take.
  std::set<std::string> compiler_headers = {};
};

// Builds the rows from the bottom up with sets that grow as it goes. Each row gets a copy of the
// set as it stands at that moment, so the order of FOLIOGLYPH_LAYERS and MACHINE_ROWS is itself
// the rule: moving a name up or down changes what it may include and who may include it.
std::vector<Layer> layer_table() {
  std::vector<Layer> table;
  std::set<std::string> below;
  for (const std::string& folder : FOLIOGLYPH_LAYERS) {
    // Inserted before the row is made, so that a layer may include itself. The third pass, for
    // console, stores {platform, shared, console}; disk, added a pass later, is not in console's
    // copy.
    below.insert(folder);
    table.push_back({folder, below, SystemHeaders::STANDARD_LIBRARY});
  }
  // Goes over the rows by reference, so the change stays in the table. At this point it holds just
  // folioglyph's layers; docpager and the machine's pieces are added afterwards.
  for (Layer& layer : table) {
    // The view buffer's SSE2 line scan, behind __SSE2__.
    if (layer.folder == "viewer") layer.compiler_headers = {"emmintrin.h"};
  }
  // Written out by hand instead of taken from the growing set, since docpager stands beside
  // folioglyph's layers and not on top of them: even shared/ is refused to it.
  table.push_back({"docpager", {"platform", "docpager"}, SystemHeaders::STANDARD_LIBRARY});
  // The machine's pieces: each may include those of the rows below its own.
  std::set<std::string> machine_below = {"platform"};
  // Two passes over each row keep its pieces apart. While the rows are being made, machine_below
  // still holds just the earlier rows, so fat gets {platform, machine/fat} and bios gets
  // {platform, machine/bios}.
  for (const std::vector<std::string>& row : MACHINE_ROWS) {
    for (const std::string& piece : row) {
      // A copy, so that adding the piece itself does not show it to the next piece of the same
      // row.
      std::set<std::string> may_include = machine_below;
      may_include.insert("machine/" + piece);
      table.push_back({"machine/" + piece, may_include, SystemHeaders::ANY});
    }
    // Has to wait until the whole row is in the table. Done inside the loop above, it would let
    // bios include machine/fat, which stands in the same row and before it.
    for (const std::string& piece : row) machine_below.insert("machine/" + piece);
  }
  // After the last row machine_below holds platform and every machine piece. Of folioglyph's
  // layers above platform, apps gets shell alone, so an include of viewer/ or disk/ from apps/ is
  // refused.
  std::set<std::string> everything = machine_below;
  everything.insert({"shell", "docpager", "apps"});
  table.push_back({"apps", everything, SystemHeaders::ANY});
  return table;
}

// Returns a pointer into the caller's table, valid while that vector lives and is not added to, or
// null when no row has this folder. Callers have to handle the null: a folder of src/ that nobody
// entered in the table ends up there.
const Layer* find_layer(const std::vector<Layer>& table, const std::string& folder) {
  auto found = std::find_if(table.begin(), table.end(),
                            [&](const Layer& layer) { return layer.folder == folder; });
  return found == table.end() ? nullptr : &*found;
}

// The row a path of src/ belongs to: machine/<piece> inside the machine, its
// first folder elsewhere ("machine" alone for a file loose in machine/).
std::string include_group(const std::string& path) {
  // By example: "shared/flags.h" gives "shared", "machine/fat/bytes.h" gives "machine/fat", and
  // "machine/machine.h" gives "machine". That last name has no row and is in no may_include set,
  // so a file loose in machine/ can neither be included nor pass the walk over src/.
  const size_t slash = path.find('/');
  // Both callers turn away paths without a slash before they come here, so this return just keeps
  // the function defined for any string.
  if (slash == std::string::npos) return path;
  std::string first = path.substr(0, slash);
  if (first != "machine") return first;
  // The search starts after the first slash, but the cut below starts at 0, so the result keeps
  // its "machine/" prefix and matches the table's keys.
  const size_t second = path.find('/', slash + 1);
  return second == std::string::npos ? first : path.substr(0, second);
}

// Why one #include line breaks the table, or nothing when it keeps it.
std::optional<std::string> check_include(const Layer& layer, const std::string& line) {
  // Static, so the pattern is compiled once and not for each line of src/. It is anchored at the
  // start of the line, which lets "#  include" match but not an #include mentioned after "//".
  // Group 1 is the opening mark, < or ", and group 2 the name between the marks.
  static const std::regex INCLUDE(R"(^\s*#\s*include\s*([<"])([^>"]+)[>"])");
  std::smatch match;
  // A line that is no include keeps the table. Each line is judged alone, with no regard to #if
  // around it, which is why viewer needs its entry for emmintrin.h even though that include is
  // conditional.
  if (!std::regex_search(line, match, INCLUDE)) return std::nullopt;
  const std::string name = match[2];
  if (match[1] == "<") {
    // Names are compared whole: <cstdint> is in the set, while <stdint.h> is not and is refused
    // under STANDARD_LIBRARY.
    if (layer.system == SystemHeaders::ANY || STANDARD_HEADERS.count(name) != 0 ||
        layer.compiler_headers.count(name) != 0) {
      return std::nullopt;
    }
    return "<" + name + ">, not of the C++ standard library";
  }
  const size_t slash = name.find('/');
  // The ".." test has to come before the lookup by folder. A name such as
  // "shared/../machine/fat/bytes.h" has the group "shared" and would otherwise pass as an include
  // of shared/.
  if (slash == std::string::npos || name.find("..") != std::string::npos) {
    return "\"" + name + "\", not named from a folder of src/";
  }
  if (layer.may_include.count(include_group(name)) == 0) {
    return "\"" + name + "\", which " + layer.folder + "/ may not include";
  }
  return std::nullopt;
}

// Tries the table and check_include on made-up lines with known answers, so that a mistake in the
// rules shows here even while the sources of src/ happen to keep them.
TEST(IncludeLayers, CheckNamesWhatBreaksTheTable) {
  const std::vector<Layer> table = layer_table();
  struct Case {
    const char* folder;
    const char* line;
    bool allowed;
  };
  // Pairs worth keeping together when the table changes: the same header allowed to one layer and
  // refused to another (emmintrin.h for viewer and disk), and one boundary tried from both sides
  // (machine/front and machine/host, machine/front and machine/web).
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
      {"machine/front", "#include <curses.h>", true},
      {"machine/dos", "#include \"shell/program.h\"", false},
      {"machine/fat", "#include \"machine/dos/drive.h\"", false},
      {"machine/fat", "#include \"platform/dos_error.h\"", true},
      {"machine/dos", "#include \"machine/fat/block_device.h\"", true},
      {"machine/dos", "#include \"machine/journal/write_ahead_journal.h\"", true},
      {"machine/journal", "#include \"machine/dos/sector_gate.h\"", false},
      {"machine/bios", "#include \"machine/fat/bytes.h\"", false},
      {"machine/front", "#include \"machine/host/host_options.h\"", false},
      {"machine/host", "#include \"machine/front/session.h\"", true},
      {"machine/image", "#include \"machine/demo_image/demo_image_data.h\"", false},
      {"machine/web", "#include \"machine/front/key_script.h\"", true},
      {"machine/front", "#include \"machine/web/page_bridge.h\"", false},
      {"machine/pc", "#include \"machine/machine.h\"", false},
      {"shell", "#include \"machine/pc/machine.h\"", false},
      {"docpager", "#include \"machine/bios/machine_config.h\"", false},
      {"apps", "#include \"shell/program.h\"", true},
      {"apps", "#include \"machine/pc/machine.h\"", true},
      {"console", "// #include is spelled out here", true},
  };
  for (const Case& c : cases) {
    const Layer* layer = find_layer(table, c.folder);
    // Stops the test when a case names a folder without a row, since the pointer is dereferenced
    // next.
    ASSERT_NE(layer, nullptr) << c.folder;
    std::optional<std::string> broken = check_include(*layer, c.line);
    // check_include returns a reason when the line is refused, so an allowed line is one with no
    // value.
    EXPECT_EQ(!broken.has_value(), c.allowed) << c.folder << ": " << c.line;
  }
}

// Walks src/, finds each source file's row by its path and checks its lines one by one. Breaches
// are gathered and reported together at the end, so one run names them all.
TEST(IncludeLayers, EveryIncludeOfSrcKeepsTheTable) {
  const std::vector<Layer> table = layer_table();
  const fs::path src = fs::path(FOLIO_SOURCE_DIR) / "src";
  std::vector<std::string> broken;
  size_t files = 0;
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(src)) {
    const fs::path& path = entry.path();
    // Other kinds of file are passed over without a word; a source with a new extension would have
    // to be added here to be checked.
    if (!entry.is_regular_file() || (path.extension() != ".h" && path.extension() != ".cpp")) {
      continue;
    }
    // Taken relative to src/ so that it has the same form as a quoted include name, and
    // include_group can serve both.
    const std::string relative = fs::relative(path, src).string();
    if (relative.find('/') == std::string::npos) continue;  // src/ holds only the build file
    const std::string folder = include_group(relative);
    const Layer* layer = find_layer(table, folder);
    // A folder without a row is a failure and not a skip, so a new folder has to be given its
    // place in the table. Its files are reported once each, and their lines are not checked.
    if (layer == nullptr) {
      broken.push_back("src/" + relative + ": folder " + folder + "/ has no place in the table");
      continue;
    }
    ++files;
    std::ifstream in(path);
    std::string line;
    // Counts from 1 and goes up with every line read, include or not, so the report gives the line
    // number an editor shows.
    for (int number = 1; std::getline(in, line); ++number) {
      if (std::optional<std::string> why = check_include(*layer, line)) {
        broken.push_back("src/" + relative + ":" + std::to_string(number) + " includes " + *why);
      }
    }
  }
  // With no file checked, broken could be empty and the test would pass having looked at nothing.
  EXPECT_GT(files, 0u) << "no sources under " << src;
  std::string listing;
  for (const std::string& item : broken) listing += item + "\n";
  EXPECT_TRUE(broken.empty()) << listing;
}

}  // namespace
}  // namespace layers_test
