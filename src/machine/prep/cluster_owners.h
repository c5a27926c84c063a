#pragma once
// Who holds each cluster of a volume: every file and directory reached from
// the root, walked once, with the one entry left out whose chain is being
// judged (the POINTER file's). folioprep walks the whole volume this way
// before it says a POINTER file is usable or writes anything.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "machine/fat/directory_cursor.h"
#include "machine/fat/fat_volume.h"
#include "machine/fat/result.h"

namespace machine::prep {

class ClusterOwners {
 public:
  // The path ("\WORK\TODO.TXT") of the first file or directory found holding
  // the cluster, or none.
  std::optional<std::string> owner(uint32_t cluster) const;
  // The bytes of the largest sub-directory's cluster chain (0 when there is none).
  uint32_t largest_directory_bytes() const { return largest_directory_bytes_; }
  // The first walked chain found unsound ("the chain of \WORK\A.TXT is broken
  // (its cluster 7 is marked free)"), or none: a free, bad or out-of-range
  // link, a loop, or a cluster another file or directory holds. A cluster
  // such a chain runs through may read free, and must not be handed out.
  const std::optional<std::string>& broken_chain() const { return broken_chain_; }

 private:
  // The path of entry (1 + its index in entries_).
  std::string path_of(uint32_t entry) const;

  friend fat::Result<ClusterOwners> walk_volume(fat::FatVolume&,
                                                std::optional<fat::DirectoryLocation>);

  // One entry found: its name and the directory holding it (1 + index into
  // entries_, 0 for the root). Paths are put together only when asked for,
  // so that deep nesting costs memory by the entry, not by the path.
  struct Entry {
    uint32_t parent = 0;
    std::string name;
  };

  std::vector<uint32_t> owner_index_;  // per cluster: 0 none, else 1 + index into entries_
  std::vector<Entry> entries_;
  uint32_t largest_directory_bytes_ = 0;
  std::optional<std::string> broken_chain_;
};

// Walks the root and every sub-directory reached from it (each once, however
// the volume links them), leaving out the entry at `left_out`, and judges
// every chain it walks as chain_problem does. Fails only when a directory
// cannot be read.
fat::Result<ClusterOwners> walk_volume(fat::FatVolume& volume,
                                       std::optional<fat::DirectoryLocation> left_out);

// What is wrong with the chain from `start` for a file that must own it
// alone: a start outside the data area, a link to a free or bad cluster or
// past the volume's end, a loop, or a cluster that `owners` gives to another
// file or directory. None when the chain is sound up to its end mark.
std::optional<std::string> chain_problem(const fat::FatVolume& volume, uint32_t start,
                                         const ClusterOwners& owners);

}  // namespace machine::prep
