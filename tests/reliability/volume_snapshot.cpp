/*
 * Turns a disk image into values a test can compare before and after a run, using mtools and
 * fsck.fat as outside judges. Contents come from copying the volume to a temporary folder, names
 * from a bare recursive listing. Both comparisons share one ignore rule and give one text line per
 * difference, so an empty result means equal apart from ignored paths. The checker's output is
 * sorted line by line into kinds of damage.
 */
#include "reliability/volume_snapshot.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <sstream>

#include "support/outside_tools.h"

namespace reliability {
namespace {

bool is_ignored(const std::string& path, const std::vector<std::string>& ignored) {
  for (const std::string& entry : ignored) {
    if (path == entry) return true;
    if (!entry.empty() && entry.back() == '/' && path.rfind(entry, 0) == 0) return true;
  }
  return false;
}

}  // namespace

FileTree file_tree(const std::string& image_path, const std::string& folder) {
  outside::TempDir copy;
  std::string source = "::/" + folder;
  // An empty folder leaves the bare root "::/", three characters long, whose slash must stay;
  // "DST/" becomes "::/DST".
  if (source.size() > 3 && source.back() == '/') source.pop_back();
  outside::CommandResult copied =
      outside::run_command({"mcopy", "-s", "-n", "-i", image_path, source, copy.path() + "/"},
                           {{"MTOOLS_SKIP_CHECK", "1"}});
  FileTree tree;
  if (!copied.ok()) {
    // The failure is kept as a key, so comparing with a good tree reports it as a difference.
    tree["!mcopy failed: " + copied.output()] = {};
    return tree;
  }
  namespace fs = std::filesystem;
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(copy.path())) {
    std::string path = fs::relative(entry.path(), copy.path()).generic_string();
    if (entry.is_directory()) {
      // The added slash keeps a directory apart from a file of the same name; one replaced by the
      // other shows as lost plus new, not as changed.
      tree[path + "/"] = {};
    } else {
      tree[path] = outside::read_file_bytes(entry.path().string());
    }
  }
  return tree;
}

std::vector<std::string> tree_differences(const FileTree& before, const FileTree& after,
                                          const std::vector<std::string>& ignored) {
  std::vector<std::string> differences;
  for (const auto& [path, bytes] : before) {
    if (is_ignored(path, ignored)) continue;
    auto found = after.find(path);
    if (found == after.end()) {
      differences.push_back("lost " + path);
    } else if (found->second != bytes) {
      differences.push_back("changed " + path);
    }
  }
  for (const auto& [path, bytes] : after) {
    if (!is_ignored(path, ignored) && before.count(path) == 0) differences.push_back("new " + path);
  }
  return differences;
}

std::vector<std::string> mdir_listing(const std::string& image_path) {
  outside::CommandResult listing = outside::run_command(
      {"mdir", "-/", "-b", "-a", "-i", image_path, "::/"}, {{"MTOOLS_SKIP_CHECK", "1"}});
  std::vector<std::string> names;
  if (!listing.ok()) return {"!mdir failed: " + listing.output()};
  std::istringstream lines(listing.stdout_text);
  for (std::string line; std::getline(lines, line);) {
    // Dropping the "::/" prefix gives the same path form that the ignore entries use.
    if (line.rfind("::/", 0) == 0) line.erase(0, 3);
    if (!line.empty()) names.push_back(line);
  }
  std::sort(names.begin(), names.end());
  return names;
}

// Both listings must be sorted, since each name is looked up in the other by binary search.
std::vector<std::string> listing_differences(const std::vector<std::string>& before,
                                             const std::vector<std::string>& after,
                                             const std::vector<std::string>& ignored) {
  std::vector<std::string> differences;
  for (const std::string& name : before) {
    if (!is_ignored(name, ignored) && !std::binary_search(after.begin(), after.end(), name)) {
      differences.push_back("lost " + name);
    }
  }
  for (const std::string& name : after) {
    if (!is_ignored(name, ignored) && !std::binary_search(before.begin(), before.end(), name)) {
      differences.push_back("new " + name);
    }
  }
  return differences;
}

FsckVerdict check_with_fsck(const std::string& image_path) {
  outside::CommandResult result = outside::run_command({"fsck.fat", "-n", image_path});
  FsckVerdict verdict;
  // The exit status alone decides this; the text is only sorted into complaints when the status is
  // a failure.
  verdict.clean = result.ok();
  verdict.output = result.output();
  if (verdict.clean) return verdict;
  std::istringstream lines(verdict.output);
  std::string line;
  // Lines holding the image's file name and a colon are skipped as the tool's summary.
  const std::string image_name = std::filesystem::path(image_path).filename().string() + ":";
  while (std::getline(lines, line)) {
    if (line.empty() || line.rfind("fsck.fat ", 0) == 0 ||
        line.find(image_name) != std::string::npos || line == "Leaving filesystem unchanged.") {
      continue;
    }
    // Indented lines go on with the complaint above them.
    if (line.rfind("  ", 0) == 0) continue;
    if (line == "FATs differ but appear to be intact.") {
      verdict.fats_differ = true;
    } else if (line.rfind("Orphaned long file name part", 0) == 0 ||
               line.rfind("Wrong checksum for long file name", 0) == 0) {
      ++verdict.long_name_complaints;
    } else if (line.rfind("Reclaimed ", 0) == 0 &&
               line.find(" unused cluster") != std::string::npos) {
      // Skips the 10 characters of "Reclaimed ", so "Reclaimed 12 unused clusters" adds 12;
      // several such lines sum up.
      verdict.unused_clusters +=
          static_cast<uint32_t>(std::strtoul(line.c_str() + 10, nullptr, 10));
    } else {
      if (line.find(" share clusters") != std::string::npos) {
        verdict.shared_clusters.push_back(line);
      }
      verdict.other_complaints.push_back(line);
    }
  }
  return verdict;
}

}  // namespace reliability
