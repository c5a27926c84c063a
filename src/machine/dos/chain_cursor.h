#pragma once
// A place in a cluster chain, kept by an open file so that sequential reads
// and writes step one link per cluster instead of walking from the start.
// The chain ends where a chain must end: at an end mark, at a free or bad
// link, at a link outside the volume, and before a cluster already visited.

#include <cstdint>
#include <vector>

#include "machine/fat/fat_volume.h"

namespace machine::dos {

class ChainCursor {
 public:
  // The volume outlives the cursor. A start that is not a data cluster
  // gives an empty chain.
  ChainCursor(const fat::FatVolume& volume, uint32_t start_cluster);

  // Back to the first cluster of the chain from start_cluster.
  void reset(uint32_t start_cluster);
  // False for an empty chain.
  bool on_cluster() const { return cluster_ != 0; }
  uint32_t cluster() const { return cluster_; }
  // Clusters before the current one in the chain.
  uint32_t index() const { return index_; }
  // Moves to the next cluster; false, staying put, where the chain ends.
  bool step();
  // True when the current cluster's link is an end mark: the one place where
  // the chain may be made longer.
  bool at_end_mark() const;
  // Moves to cluster number index of the chain (backwards means from the
  // start); false when the chain is shorter, the cursor then on its last cluster.
  bool seek(uint32_t index);

 private:
  const fat::FatVolume* volume_;
  uint32_t start_cluster_ = 0;
  uint32_t cluster_ = 0;
  uint32_t index_ = 0;
  std::vector<bool> visited_;
};

}  // namespace machine::dos
