/*
 * Follows a cluster chain one link at a time, marking each cluster it reaches so that a looped
 * chain comes to an end. Cluster 0 stands for an empty chain.
 */
#include "machine/dos/chain_cursor.h"

namespace machine::dos {

ChainCursor::ChainCursor(const fat::FatVolume& volume, uint32_t start_cluster) : volume_(&volume) {
  reset(start_cluster);
}

void ChainCursor::reset(uint32_t start_cluster) {
  start_cluster_ = start_cluster;
  index_ = 0;
  cluster_ = volume_->is_data_cluster(start_cluster) ? start_cluster : 0;
  visited_.assign(volume_->max_cluster() + 1, false);
  if (cluster_ != 0) visited_[cluster_] = true;
}

bool ChainCursor::step() {
  if (cluster_ == 0) return false;
  const auto next = volume_->following_cluster(cluster_);
  if (!next || *next >= visited_.size() || visited_[*next]) return false;
  visited_[*next] = true;
  cluster_ = *next;
  ++index_;
  return true;
}

bool ChainCursor::at_end_mark() const {
  return cluster_ != 0 && volume_->is_end_of_chain(volume_->next_cluster(cluster_));
}

bool ChainCursor::seek(uint32_t index) {
  // Links lead only forward, so going back starts again from the first cluster with the marks
  // cleared.
  if (index < index_) reset(start_cluster_);
  if (cluster_ == 0) return false;
  while (index_ < index) {
    if (!step()) return false;
  }
  return true;
}

}  // namespace machine::dos
