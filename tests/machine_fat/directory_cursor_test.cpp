// Walking directory slots: where each slot lives, across sectors and
// clusters, and safely over broken chains.

#include "machine/fat/directory_cursor.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>

#include "machine/fat/directory_entry.h"
#include "machine_fat/fat_fixtures.h"

namespace fat_test {
namespace {

using fat::DeviceStatus;

// A device that fails reads of one sector.
class FailingReads final : public fat::BlockDevice {
 public:
  // Keeps a reference to the base device and does not own it, so the base must outlive this
  // object. Everything but the failing reads is passed on to it.
  FailingReads(fat::BlockDevice& base, uint64_t bad_sector)
      : base_(base), bad_sector_(bad_sector) {}
  uint32_t sector_size_bytes() const override { return base_.sector_size_bytes(); }
  uint64_t sector_count() const override { return base_.sector_count(); }
  bool is_read_only() const override { return base_.is_read_only(); }
  DeviceStatus read_sectors(uint64_t first, uint32_t count, uint8_t* out) override {
    // Tests the half-open range from first to first + count, so a request for several sectors
    // fails as a whole if the bad one is among them, and out is left untouched.
    if (bad_sector_ >= first && bad_sector_ < first + count) return DeviceStatus::IO_ERROR;
    return base_.read_sectors(first, count, out);
  }
  DeviceStatus write_sectors(uint64_t first, uint32_t count, const uint8_t* in) override {
    return base_.write_sectors(first, count, in);
  }

 private:
  fat::BlockDevice& base_;
  uint64_t bad_sector_;
};

// Collects the place of every slot the cursor visits, and its cluster too if the caller passes a
// vector. It expects the walk to end with status OK, so it does not suit walks that should stop on
// a device error.
std::vector<fat::DirectoryLocation> walk(fat::FatVolume& volume, uint32_t first_cluster,
                                         std::vector<uint32_t>* clusters = nullptr) {
  std::vector<fat::DirectoryLocation> locations;
  fat::DirectoryCursor cursor(volume, first_cluster);
  // The cursor starts before the first slot, so next() has to succeed before location() or
  // cluster() is asked.
  while (cursor.next()) {
    EXPECT_EQ(cursor.slot_index(), locations.size());
    locations.push_back(cursor.location());
    if (clusters != nullptr) clusters->push_back(cursor.cluster());
  }
  // next() returns false both at the end and on an error; only the status tells the two apart.
  EXPECT_EQ(cursor.status(), DeviceStatus::OK);
  return locations;
}

TEST(DirectoryCursor, RootSlotsLieInTheRootRegion) {
  for (uint32_t sector_bytes : {512u, 2048u}) {
    MemoryVolume made =
        format_floppy(image::Floppy::SIZE_1440K, {.bytes_per_sector = sector_bytes});
    const fat::Geometry& geometry = made.volume().geometry();
    // Neither 0 nor 1 is a data cluster, and the cursor takes both as the root directory. It
    // reports cluster 0 in either case.
    for (uint32_t root_cluster : {0u, 1u}) {
      std::vector<uint32_t> clusters;
      const auto locations = walk(made.volume(), root_cluster, &clusters);
      ASSERT_EQ(locations.size(), geometry.root_entry_count);
      const uint32_t per_sector = sector_bytes / fat::DIR_ENTRY_BYTES;
      for (uint32_t slot = 0; slot < locations.size(); ++slot) {
        // With 512-byte sectors there are 16 entries of 32 bytes in each, so slot 17 lies in the
        // second root sector at offset 32. With 2048-byte sectors there are 64, and slot 17 is
        // still in the first.
        EXPECT_EQ(locations[slot].sector, geometry.first_root_sector + slot / per_sector) << slot;
        EXPECT_EQ(locations[slot].offset_bytes, (slot % per_sector) * fat::DIR_ENTRY_BYTES) << slot;
        EXPECT_EQ(clusters[slot], 0u);
      }
    }
  }
}

TEST(DirectoryCursor, SubDirectorySlotsFollowTheChain) {
  // Two sectors per cluster, so slots cross sectors inside a cluster and between clusters.
  MemoryVolume made = format_floppy(image::Floppy::SIZE_720K);
  ASSERT_TRUE(made.builder->add_file("\\SPACER.BIN", pattern_bytes(3000, 1)).ok());
  ASSERT_TRUE(made.builder->make_directory("\\D").ok());
  for (int index = 0; index < 70; ++index) {
    ASSERT_TRUE(made.builder->add_file("\\D\\F" + std::to_string(index), "").ok());
    // Interleave the directory's clusters with a file's, so its chain is not contiguous.
    if (index % 20 == 0) {
      ASSERT_TRUE(
          made.builder->add_file("\\S" + std::to_string(index), pattern_bytes(1500, 2)).ok());
    }
  }
  fat::FatVolume& volume = made.volume();
  const uint32_t start = made.builder->find("\\D")->start_cluster;
  const std::vector<uint32_t> chain = volume.chain_clusters(start);
  const uint32_t per_cluster = volume.cluster_size_bytes() / fat::DIR_ENTRY_BYTES;
  // Rounds up: 70 files and the two dot entries make 72 slots, and (72 + 31) / 32 gives 3
  // clusters.
  ASSERT_EQ(chain.size(), (72 + per_cluster - 1) / per_cluster);
  ASSERT_NE(chain[1], chain[0] + 1) << "the fixture meant a broken-up chain";

  std::vector<uint32_t> clusters;
  const auto locations = walk(volume, start, &clusters);
  // The walk runs to the end of the last cluster, not to the last entry in use: 96 slots here, of
  // which 72 are filled.
  ASSERT_EQ(locations.size(), chain.size() * per_cluster);
  for (uint32_t slot = 0; slot < locations.size(); ++slot) {
    // Slot 50, for example, is number 18 in the second cluster of the chain. Its byte 18 * 32 =
    // 576 lies in that cluster's second sector at offset 64.
    const uint32_t cluster = chain[slot / per_cluster];
    const uint32_t byte = (slot % per_cluster) * fat::DIR_ENTRY_BYTES;
    EXPECT_EQ(clusters[slot], cluster);
    EXPECT_EQ(locations[slot].sector, volume.cluster_first_sector(cluster) + byte / 512) << slot;
    EXPECT_EQ(locations[slot].offset_bytes, byte % 512) << slot;
  }
}

TEST(DirectoryCursor, BrokenDirectoryChainsEndSafely) {
  MemoryVolume made = format_floppy(image::Floppy::SIZE_1440K);
  ASSERT_TRUE(made.builder->make_directory("\\D").ok());
  for (int index = 0; index < 40; ++index)
    ASSERT_TRUE(made.builder->add_file("\\D\\F" + std::to_string(index), "").ok());
  fat::FatVolume& volume = made.volume();
  const uint32_t start = made.builder->find("\\D")->start_cluster;
  const std::vector<uint32_t> chain = volume.chain_clusters(start);
  // The 42 entries need three clusters of 16 slots. The cases below index chain[0] to chain[2], so
  // a different length must stop the test here.
  ASSERT_EQ(chain.size(), 3u);
  const uint32_t per_cluster = volume.cluster_size_bytes() / fat::DIR_ENTRY_BYTES;
  // One damaged link and the number of clusters the cursor should still visit before it stops.
  struct Case {
    const char* name;
    uint32_t link_from;
    uint32_t link_to;
    size_t clusters_walked;
  };
  // A cluster counts once even if the chain comes back to it: a link from the third to the first
  // gives 3 clusters or 48 slots, not an endless walk. A link to a free or nonexistent cluster
  // ends the walk after the cluster that holds it.
  const Case cases[] = {
      {"last cluster loops to the first", chain[2], chain[0], 3},
      {"second cluster links to itself", chain[1], chain[1], 2},
      {"a free link", chain[0], 0, 1},
      {"a link outside the volume", chain[0], volume.max_cluster() + 1, 1},
  };
  for (const Case& test_case : cases) {
    // Restores the whole chain first, so the damage of one case does not carry over into the next.
    ASSERT_EQ(volume.set_fat_entry(chain[0], chain[1]), DeviceStatus::OK);
    ASSERT_EQ(volume.set_fat_entry(chain[1], chain[2]), DeviceStatus::OK);
    ASSERT_EQ(volume.set_fat_entry(chain[2], volume.end_of_chain_mark()), DeviceStatus::OK);
    ASSERT_EQ(volume.set_fat_entry(test_case.link_from, test_case.link_to), DeviceStatus::OK);
    // walk also checks for status OK, so a broken chain has to look like a normal end of the
    // directory and not like a device error.
    EXPECT_EQ(walk(volume, start).size(), test_case.clusters_walked * per_cluster)
        << test_case.name;
  }
  // A bad start cluster gives no slots at all, again with status OK.
  EXPECT_TRUE(walk(volume, volume.max_cluster() + 1).empty());
}

TEST(DirectoryCursor, RewritesAnEntryInItsOwnSector) {
  MemoryVolume made = format_floppy(image::Floppy::SIZE_1440K);
  for (const char* name : {"\\A.TXT", "\\B.TXT", "\\C.TXT"})
    ASSERT_TRUE(made.builder->add_file(name, "abc").ok());
  // A copy of the whole disk, taken before the write so that it can be compared byte by byte
  // afterwards.
  const std::vector<uint8_t> before = made.device->bytes();
  fat::DirectoryCursor cursor(made.volume(), fat::ROOT_DIRECTORY_CLUSTER);
  // Two steps put the cursor on the second slot, so the entry has neighbours on both sides that a
  // misplaced write would damage.
  ASSERT_TRUE(cursor.next() && cursor.next());
  uint8_t entry[fat::DIR_ENTRY_BYTES];
  std::memcpy(entry, cursor.entry(), sizeof entry);
  fat::store_u32(entry, fat::DIR_FILE_SIZE, 2);
  ASSERT_EQ(cursor.write_entry(entry), DeviceStatus::OK);
  // The cursor's own view must show the new size at once, without another walk.
  EXPECT_EQ(fat::entry_file_size(cursor.entry()), 2u);

  // Only those 32 bytes changed on the disk.
  const std::vector<uint8_t>& after = made.device->bytes();
  const size_t at = cursor.location().sector * 512 + cursor.location().offset_bytes;
  for (size_t index = 0; index < after.size(); ++index) {
    if (index >= at && index < at + fat::DIR_ENTRY_BYTES) continue;
    ASSERT_EQ(after[index], before[index]) << "byte " << index;
  }
  uint8_t read_back[fat::DIR_ENTRY_BYTES];
  // Reads the entry again by its location alone, which is how code without a cursor gets at it.
  ASSERT_EQ(fat::read_directory_entry(made.volume(), cursor.location(), read_back),
            DeviceStatus::OK);
  EXPECT_EQ(std::memcmp(read_back, entry, sizeof entry), 0);
  // An entry at offset 500 would end at 532, beyond the 512 bytes of the sector, so it is refused.
  EXPECT_EQ(fat::write_directory_entry(made.volume(), {cursor.location().sector, 500}, entry),
            DeviceStatus::OUT_OF_RANGE);
}

TEST(DirectoryCursor, AReadErrorEndsTheWalkWithItsStatus) {
  MemoryVolume made = format_floppy(image::Floppy::SIZE_1440K);
  const fat::Geometry geometry = made.volume().geometry();
  // The third sector of the root region fails. Mounting does not depend on it, so the error first
  // appears during the walk.
  FailingReads failing(*made.device, geometry.first_root_sector + 2);
  auto volume = fat::FatVolume::mount(failing);
  ASSERT_TRUE(volume.ok());
  fat::DirectoryCursor cursor(volume.value(), fat::ROOT_DIRECTORY_CLUSTER);
  uint32_t slots = 0;
  while (cursor.next()) ++slots;
  // The two good sectors before it give 2 * 512 / 32 = 32 slots, so entries already read are not
  // lost to the later error.
  EXPECT_EQ(slots, 2 * 512 / fat::DIR_ENTRY_BYTES);
  EXPECT_EQ(cursor.status(), DeviceStatus::IO_ERROR);
  // The error is final: another call must not skip the bad sector and go on behind it.
  EXPECT_FALSE(cursor.next());
}

}  // namespace
}  // namespace fat_test
