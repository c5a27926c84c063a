#pragma once
// Where docpager finds the four documents when it is started without a
// folder or image: the current folder when it holds any of them, otherwise
// the folder that cmake --install filled beside the programs, and for a
// program run from its build folder the documents of the source tree.

#include <filesystem>
#include <optional>
#include <vector>

namespace apps {

// The files of the four documents in the folder (names in any letter case,
// as the machine's folder drive finds them).
std::vector<std::filesystem::path> documents_in(const std::filesystem::path& folder);
// Whether the folder holds at least one of them.
bool holds_a_document(const std::filesystem::path& folder);

// The installed documents folder, found from where this program lies
// (bin/../share/doc/folioglyph for the usual layout); none when the program
// does not run from an installation that holds a document.
std::optional<std::filesystem::path> installed_documents_folder();

// The docs/ folder of the source tree the program was built in, found by
// looking up from where it lies for the tree's root (its CMakeLists.txt and
// src/apps); none when no such folder above holds a document.
std::optional<std::filesystem::path> source_tree_documents_folder();

}  // namespace apps
