// The volume walk that folioprep's pointer and check share: every chain it
// walks is judged, and a volume with one broken chain is refused by pointer
// (nothing written) and called not usable by check, so that pointer never
// hands out a cluster that a chain still runs through.

#include "machine/prep/cluster_owners.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "machine/prep/pointer_prep.h"
#include "machine_fat/fat_fixtures.h"

namespace fat_test {
namespace {

namespace prep = machine::prep;
using fat::DeviceStatus;

// \DOCS (two clusters of entries), \DOCS\BIG.TXT of five clusters and
// \NOTE.TXT of two, on a 1.44 MB diskette.
MemoryVolume damaged_floppy() {
  // Builds the volume whole, whatever its name suggests. Nothing is broken until a test changes a
  // FAT entry, so a test that skips that step has a sound volume to compare with.
  MemoryVolume made = format_floppy(image::Floppy::SIZE_1440K);
  EXPECT_TRUE(made.builder->make_directory("\\DOCS").ok());
  // A 512-byte cluster holds 16 directory entries of 32 bytes, so twenty files push \DOCS into a
  // second cluster. The cases below use docs[1] and break the directory's chain at both of its
  // clusters.
  for (int index = 0; index < 20; ++index) {
    EXPECT_TRUE(made.builder->add_file("\\DOCS\\F" + std::to_string(index) + ".TXT", "").ok());
  }
  EXPECT_TRUE(made.builder->add_file("\\DOCS\\BIG.TXT", std::string(5 * 512, 'b')).ok());
  EXPECT_TRUE(made.builder->add_file("\\NOTE.TXT", std::string(2 * 512, 'n')).ok());
  return made;
}

// Cluster numbers in chain order: index 0 is the start cluster and the last index is the one
// holding the end mark.
struct Chains {
  std::vector<uint32_t> docs, big, note;
};

// Follows the links as the FAT holds them now, so take the chains before damaging an entry. Each
// path must exist, since the result of find is dereferenced unchecked.
Chains chains_of(MemoryVolume& made) {
  auto start = [&](const char* path) { return made.builder->find(path)->start_cluster; };
  const uint32_t docs = start("\\DOCS"), big = start("\\DOCS\\BIG.TXT"), note = start("\\NOTE.TXT");
  fat::FatVolume& volume = made.volume();
  return {volume.chain_clusters(docs), volume.chain_clusters(big), volume.chain_clusters(note)};
}

// Sets each kind of damage at every position of its chain, the last cluster included, where the
// end mark itself is overwritten. The walk must name the fault, and pointer must refuse with the
// same words and leave the device's bytes alone.
TEST(ClusterOwners, EveryBrokenChainIsNamedAndRefusedAsCheckSaysIt) {
  struct Damage {
    const char* name;
    // The chain damaged, and the link set at its cluster `at`.
    std::function<const std::vector<uint32_t>&(const Chains&)> chain;
    // Worked out from the chains because a loop or a shared cluster needs a real cluster number,
    // known only once the volume is built.
    std::function<uint32_t(const Chains&, size_t at)> link;
    const char* said;
  };
  // The link values are FAT12 ones: 0 is free and 0xFF7 is bad. 0xF00 is 3840, more than the 2880
  // sectors of the diskette, so no cluster has that number. The loop case at the first cluster
  // makes big[0] point to itself.
  const Damage damages[] = {
      {"a file's link read free", [](const Chains& c) -> const auto& { return c.big; },
       [](const Chains&, size_t) { return 0u; }, "the chain of \\DOCS\\BIG.TXT is broken (its"},
      {"a file's link marked bad", [](const Chains& c) -> const auto& { return c.big; },
       [](const Chains&, size_t) { return 0xFF7u; }, "is marked bad"},
      {"a file's link past the end", [](const Chains& c) -> const auto& { return c.big; },
       [](const Chains&, size_t) { return 0xF00u; }, "past the end of the volume"},
      {"a file's chain in a loop", [](const Chains& c) -> const auto& { return c.big; },
       [](const Chains& c, size_t) { return c.big[0]; }, "loop"},
      {"a file run into another file", [](const Chains& c) -> const auto& { return c.note; },
       [](const Chains& c, size_t) { return c.big[2]; }, "shares cluster"},
      {"a file run into a directory", [](const Chains& c) -> const auto& { return c.note; },
       [](const Chains& c, size_t) { return c.docs[1]; }, "shares cluster"},
      {"a directory's link read free", [](const Chains& c) -> const auto& { return c.docs; },
       [](const Chains&, size_t) { return 0u; }, "the chain of \\DOCS is broken"},
  };
  for (const Damage& damage : damages) {
    MemoryVolume probe = damaged_floppy();
    // The chain function returns a reference into the temporary Chains, which lives only to the
    // end of this statement, so just the length is kept.
    const size_t length = damage.chain(chains_of(probe)).size();
    ASSERT_GE(length, 2u) << damage.name;
    for (size_t at = 0; at < length; ++at) {
      SCOPED_TRACE(std::string(damage.name) + ", at cluster " + std::to_string(at + 1));
      // A new volume for each position keeps one damage from adding to the next.
      MemoryVolume made = damaged_floppy();
      const Chains chains = chains_of(made);
      fat::FatVolume& volume = made.volume();
      ASSERT_EQ(volume.set_fat_entry(damage.chain(chains)[at], damage.link(chains, at)),
                DeviceStatus::OK);
      // Taken after the damage, so any later difference is a write by install_pointer.
      const std::vector<uint8_t> before = made.device->bytes();

      auto walked = prep::walk_volume(volume, std::nullopt);
      // A broken chain is a finding of a successful walk, not an error of it.
      ASSERT_TRUE(walked.ok());
      ASSERT_TRUE(walked->broken_chain().has_value());
      EXPECT_NE(walked->broken_chain()->find(damage.said), std::string::npos)
          << *walked->broken_chain();

      auto installed = prep::install_pointer(volume, {});
      ASSERT_FALSE(installed.ok());
      EXPECT_NE(installed.error().find(damage.said), std::string::npos) << installed.error();
      EXPECT_NE(installed.error().find("run fsck.fat first"), std::string::npos);
      EXPECT_TRUE(made.device->bytes() == before) << "pointer wrote to a refused volume";
    }
  }
}

TEST(ClusterOwners, ASoundVolumeTakesPointerAndCheckAgrees) {
  MemoryVolume made = damaged_floppy();
  fat::FatVolume& volume = made.volume();
  auto walked = prep::walk_volume(volume, std::nullopt);
  ASSERT_TRUE(walked.ok());
  EXPECT_FALSE(walked->broken_chain().has_value()) << *walked->broken_chain();
  // 200000 bytes round up to 391 clusters of 512, well within the space left.
  auto installed = prep::install_pointer(volume, {.size_bytes = 200000});
  ASSERT_TRUE(installed.ok()) << installed.error();
  EXPECT_EQ(installed->state, prep::PointerState::READY);
  auto checked = prep::check_pointer(volume);
  ASSERT_TRUE(checked.ok());
  EXPECT_EQ(checked->state, prep::PointerState::READY) << checked->problem;
}

// A ready POINTER on a volume whose other chains broke afterwards: check
// says not usable, as pointer would refuse the volume.
TEST(ClusterOwners, CheckCallsPointerUnusableOnABrokenVolume) {
  MemoryVolume made = damaged_floppy();
  fat::FatVolume& volume = made.volume();
  // Pointer has to go in first, since it would refuse the volume once the chain is broken.
  ASSERT_TRUE(prep::install_pointer(volume, {}).ok());
  const Chains chains = chains_of(made);
  // BIG.TXT's chain now stops after two of its five clusters, while POINTER's own chain is
  // untouched. The verdict must therefore come from the walk over the other chains.
  ASSERT_EQ(volume.set_fat_entry(chains.big[1], 0), DeviceStatus::OK);
  auto checked = prep::check_pointer(volume);
  ASSERT_TRUE(checked.ok());
  EXPECT_EQ(checked->state, prep::PointerState::UNUSABLE);
  EXPECT_NE(checked->problem.find("the chain of \\DOCS\\BIG.TXT is broken"), std::string::npos)
      << checked->problem;
}

}  // namespace
}  // namespace fat_test
