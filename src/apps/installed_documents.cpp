/*
 * Finds documents by listing folders and comparing file names, keeping no state between calls.
 * Both finders start from the running executable's folder and accept a candidate only if the
 * listing finds a document there. File system errors lead to an empty or shorter result, or to
 * none.
 */
#include "apps/installed_documents.h"

#include <algorithm>
#include <cctype>
#include <string>
#include <string_view>
#include <system_error>

namespace apps {
namespace {

constexpr std::string_view DOCUMENT_NAMES[] = {"READ-ME.DOC", "FOL-GLY.DOC", "IMPROVE.DOC",
                                               "OTH-PGMS.DOC"};

bool is_document_name(std::string name) {
  // The cast to unsigned char matters because toupper is undefined for negative char values.
  // Read-me.doc becomes READ-ME.DOC and matches.
  std::transform(name.begin(), name.end(), name.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return std::find(std::begin(DOCUMENT_NAMES), std::end(DOCUMENT_NAMES), name) !=
         std::end(DOCUMENT_NAMES);
}

}  // namespace

std::vector<std::filesystem::path> documents_in(const std::filesystem::path& folder) {
  std::vector<std::filesystem::path> documents;
  std::error_code error;
  // A failure to open or advance ends the loop with what was found so far. A failed
  // is_regular_file skips just that entry, since increment then overwrites error.
  for (std::filesystem::directory_iterator entry(folder, error), end; !error && entry != end;
       entry.increment(error)) {
    if (entry->is_regular_file(error) && is_document_name(entry->path().filename().string())) {
      documents.push_back(entry->path());
    }
  }
  return documents;
}

bool holds_a_document(const std::filesystem::path& folder) {
  return !documents_in(folder).empty();
}

namespace {

std::optional<std::filesystem::path> program_folder() {
  std::error_code error;
  const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return std::nullopt;
  return program.parent_path();
}

// How far above the program a source tree's root may lie: the build folder
// (build/release/src/apps, or a folder of one's own) sits inside the clone.
constexpr int SOURCE_TREE_LEVELS = 5;

}  // namespace

std::optional<std::filesystem::path> installed_documents_folder() {
  const auto from = program_folder();
  if (!from) return std::nullopt;
  // The dot-dot parts are removed from the text alone, without consulting the disk.
  const std::filesystem::path folder = (*from / FOLIO_DOCUMENTS_FROM_BINDIR).lexically_normal();
  if (!holds_a_document(folder)) return std::nullopt;
  return folder;
}

std::optional<std::filesystem::path> source_tree_documents_folder() {
  const auto from = program_folder();
  if (!from) return std::nullopt;
  std::error_code error;
  std::filesystem::path above = *from;
  // Level 0 is already the parent of the program's folder. From /c/build/release/src/apps, the
  // root /c is reached at level 3.
  for (int level = 0; level <= SOURCE_TREE_LEVELS && above.has_relative_path(); ++level) {
    above = above.parent_path();
    const std::filesystem::path folder = above / "docs";
    if (std::filesystem::is_regular_file(above / "CMakeLists.txt", error) &&
        std::filesystem::is_directory(above / "src" / "apps", error) && holds_a_document(folder)) {
      return folder;
    }
  }
  return std::nullopt;
}

}  // namespace apps
