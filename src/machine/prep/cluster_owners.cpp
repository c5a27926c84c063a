/*
 * Records which file or directory first reached a cluster, and tells whether a chain is sound.
 * walk_volume works through the directories from a list of its own instead of recursion, follows
 * the chain of each entry it takes up and keeps the first fault in broken_chain_. chain_problem
 * then judges one more chain against that record. It suits an entry the walk left out: a walked
 * chain would seem to share its first cluster with itself. Entries are numbered from 1, so 0 can
 * mean no owner, or the root as a parent.
 */
#include "machine/prep/cluster_owners.h"

#include <algorithm>

#include "machine/fat/directory_entry.h"
#include "machine/fat/names.h"

namespace machine::prep {
namespace {

struct PendingDirectory {
  uint32_t cluster;
  uint32_t entry;  // 1 + its index among the entries found, 0 for the root
};

std::string cluster_text(uint32_t cluster) {
  return "cluster " + std::to_string(cluster);
}

// What ends the chain after cluster at link, when it is not its end mark.
std::optional<std::string> link_problem(const fat::FatVolume& volume, uint32_t cluster,
                                        uint32_t link) {
  // The caller must test for the end mark first: that link is no data cluster either, and would be
  // reported here as running past the end of the volume.
  if (link == fat::FREE_CLUSTER) return "its " + cluster_text(cluster) + " is marked free";
  if (link == volume.bad_cluster_mark()) return "its " + cluster_text(cluster) + " is marked bad";
  if (!volume.is_data_cluster(link)) {
    return "its chain runs past the end of the volume after " + cluster_text(cluster);
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> ClusterOwners::owner(uint32_t cluster) const {
  if (cluster >= owner_index_.size() || owner_index_[cluster] == 0) return std::nullopt;
  return path_of(owner_index_[cluster]);
}

std::string ClusterOwners::path_of(uint32_t entry) const {
  std::vector<const std::string*> names;
  // Climbs from the entry to the root, so the names come innermost first and are joined in
  // reverse. If entry 2 is A.TXT and its parent, entry 1, is WORK, names holds A.TXT, WORK and the
  // path is \WORK\A.TXT. The climb ends because a directory is numbered before what it holds.
  for (; entry != 0; entry = entries_[entry - 1].parent) names.push_back(&entries_[entry - 1].name);
  std::string path;
  for (auto name = names.rbegin(); name != names.rend(); ++name) path += "\\" + **name;
  return path;
}

fat::Result<ClusterOwners> walk_volume(fat::FatVolume& volume,
                                       std::optional<fat::DirectoryLocation> left_out) {
  ClusterOwners owners;
  // One more than max_cluster, because cluster numbers index the table directly.
  owners.owner_index_.assign(static_cast<size_t>(volume.max_cluster()) + 1, 0);
  std::vector<bool> directory_seen(owners.owner_index_.size(), false);
  // Per cluster: the entry whose chain last ran through it, so that a loop
  // shows without a fresh set per chain.
  std::vector<uint32_t> visited_by(owners.owner_index_.size(), 0);
  std::vector<PendingDirectory> pending = {{fat::ROOT_DIRECTORY_CLUSTER, 0}};
  while (!pending.empty()) {
    PendingDirectory directory = std::move(pending.back());
    pending.pop_back();
    fat::DirectoryCursor cursor(volume, directory.cluster);
    while (cursor.next()) {
      const uint8_t* entry = cursor.entry();
      if (fat::is_end_entry(entry)) break;
      // The dot entries lead back to the directory itself and to its parent, whose chains would
      // then seem shared.
      if (fat::is_deleted_entry(entry) || fat::is_long_name_entry(entry) ||
          fat::is_volume_label_entry(entry) || entry[fat::DIR_NAME] == '.' ||
          (left_out && cursor.location() == *left_out)) {
        continue;
      }
      const uint32_t start = fat::entry_start_cluster(entry);
      // An empty file has start cluster 0, so it has no chain to walk.
      if (!volume.is_data_cluster(start)) continue;
      const bool is_directory = fat::is_directory_entry(entry);
      // Without this, a directory entry that leads back to a directory above it would be walked
      // without end.
      if (is_directory && directory_seen[start]) continue;
      owners.entries_.push_back({directory.entry, fat::unpack_short_name(entry + fat::DIR_NAME)});
      const auto index = static_cast<uint32_t>(owners.entries_.size());
      uint32_t chain_length = 0;
      std::optional<std::string> problem;
      for (uint32_t cluster = start;;) {
        const uint32_t holder = owners.owner_index_[cluster];
        // Only this entry's own number means a loop; a number left by another entry means sharing,
        // handled below. With links 5 to 6 and 6 to 5, clusters 5 and 6 are counted, then 5 is met
        // again and the walk stops with chain_length 2.
        if (visited_by[cluster] == index) {
          problem = "its chain runs in a loop at " + cluster_text(cluster);
          break;
        }
        visited_by[cluster] = index;
        ++chain_length;
        // The first entry to reach a cluster keeps it. Sharing does not stop the walk, so the
        // clusters further on still get an owner and chain_length still covers them.
        if (holder == 0) {
          owners.owner_index_[cluster] = index;
        } else if (!problem) {
          problem = "its chain shares " + cluster_text(cluster) + " with " + owners.path_of(holder);
        }
        const uint32_t link = volume.next_cluster(cluster);
        if (volume.is_end_of_chain(link)) break;
        if (std::optional<std::string> ended = link_problem(volume, cluster, link)) {
          if (!problem) problem = std::move(ended);
          break;
        }
        cluster = link;
      }
      if (problem && !owners.broken_chain_) {
        owners.broken_chain_ =
            "the chain of " + owners.path_of(index) + " is broken (" + *problem + ")";
      }
      if (!is_directory) continue;
      directory_seen[start] = true;
      // Measured from the chain because a directory's entry records its size as 0: 3 clusters of
      // 512 bytes count as 1536.
      owners.largest_directory_bytes_ = std::max(
          owners.largest_directory_bytes_, chain_length * volume.cluster_size_bytes());
      pending.push_back({start, index});
    }
    // next() also ends the loop when a read fails, and only the status tells that from the end of
    // the directory.
    if (cursor.status() != fat::DeviceStatus::OK) {
      return fat::fail("cannot read the directory " + (directory.entry == 0
                                                           ? std::string("\\")
                                                           : owners.path_of(directory.entry)));
    }
  }
  return owners;
}

std::optional<std::string> chain_problem(const fat::FatVolume& volume, uint32_t start,
                                         const ClusterOwners& owners) {
  if (!volume.is_data_cluster(start)) {
    return "its start " + cluster_text(start) + " is outside the data area";
  }
  // Makes sure the loop below ends: a chain that never meets an end mark or a bad link must come
  // back to a cluster already visited.
  std::vector<bool> visited(static_cast<size_t>(volume.max_cluster()) + 1, false);
  uint32_t cluster = start;
  while (true) {
    if (std::optional<std::string> other = owners.owner(cluster)) {
      return "its chain shares " + cluster_text(cluster) + " with " + *other;
    }
    if (visited[cluster]) return "its chain runs in a loop at " + cluster_text(cluster);
    visited[cluster] = true;
    const uint32_t link = volume.next_cluster(cluster);
    if (volume.is_end_of_chain(link)) return std::nullopt;
    if (std::optional<std::string> ended = link_problem(volume, cluster, link)) return ended;
    cluster = link;
  }
}

}  // namespace machine::prep
