#pragma once
// What a user would see of a volume through the outside tools: every file
// and directory with its contents (mcopy -s), and what fsck.fat -n says.

#include <map>
#include <string>
#include <vector>

#include "reliability/volume_facts.h"

namespace reliability {

// Path ("WORK/DOCS/Letter to the bank.txt", directories end in "/") to
// contents (empty for directories), as mtools copies them out.
using FileTree = std::map<std::string, Bytes>;

// The whole tree of the volume, or only a folder of it ("DST/"); a failed
// copy gives a tree holding only the key "!mcopy failed: <output>".
FileTree file_tree(const std::string& image_path, const std::string& folder = "");

// The differences of two trees (or of two short_name_tree results), one line
// each ("changed WORK/TODO.TXT"), leaving out the paths in `ignored` and
// everything below a path in it that ends in "/".
std::vector<std::string> tree_differences(const FileTree& before, const FileTree& after,
                                          const std::vector<std::string>& ignored = {});
// The same for two sorted listings of names.
std::vector<std::string> listing_differences(const std::vector<std::string>& before,
                                             const std::vector<std::string>& after,
                                             const std::vector<std::string>& ignored = {});

// The names mdir -/ -b -a lists, as tree paths, sorted.
std::vector<std::string> mdir_listing(const std::string& image_path);

struct FsckVerdict {
  bool clean = false;
  // What it reported beyond a clean check that DOS itself leaves after a cut
  // while a file is being written: FATs that differ and clusters not yet in a file.
  bool fats_differ = false;
  uint32_t unused_clusters = 0;
  // Long-name entries whose short entry is gone or changed: what a directory
  // half written over with entries at other places shows.
  uint32_t long_name_complaints = 0;
  // Files whose chains share clusters (fsck.fat -a would truncate one): also
  // among other_complaints, and never explained by a cut.
  std::vector<std::string> shared_clusters;
  std::vector<std::string> other_complaints;  // anything else
  std::string output;
};

FsckVerdict check_with_fsck(const std::string& image_path);

}  // namespace reliability
