// FAT entries and chains: safe walks over broken chains, allocation through
// every FAT copy, and the FAT cache following every write.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "machine/fat/bytes.h"
#include "machine/fat/directory_entry.h"
#include "machine/fat/fat_volume.h"
#include "machine_fat/fat_fixtures.h"

namespace fat_test {
namespace {

using fat::DeviceStatus;

// Every FAT copy on the device, byte for byte.
std::vector<std::vector<uint8_t>> fat_copies(fat::FatVolume& volume) {
  // Copies are returned in on-disk order, the first starting right after the reserved sectors and
  // the next ones sectors_per_fat apart. A failed read is recorded by EXPECT_EQ but does not stop
  // the loop, so that copy is still pushed, and callers can index copies[1] on a volume with two
  // FATs.
  const fat::Geometry& geometry = volume.geometry();
  std::vector<std::vector<uint8_t>> copies;
  for (uint32_t copy = 0; copy < geometry.fat_count; ++copy) {
    std::vector<uint8_t> bytes(static_cast<size_t>(geometry.sectors_per_fat) *
                               geometry.bytes_per_sector);
    EXPECT_EQ(volume.read_sectors(geometry.reserved_sectors + copy * geometry.sectors_per_fat,
                                  geometry.sectors_per_fat, bytes.data()),
              DeviceStatus::OK);
    copies.push_back(bytes);
  }
  return copies;
}

// Writes the entries in list order with set_fat_entry and no check that they form a sensible
// chain, which is how the tests build loops and stray links. ASSERT_EQ needs a void function, and
// on failure it returns from this helper only; the calling test carries on.
void link(fat::FatVolume& volume, std::vector<std::pair<uint32_t, uint32_t>> links) {
  for (auto [cluster, value] : links)
    ASSERT_EQ(volume.set_fat_entry(cluster, value), DeviceStatus::OK);
}

struct ChainCase {
  const char* name;
  uint32_t start;
  std::vector<std::pair<uint32_t, uint32_t>>
      links;  // cluster -> value; 0xFFFF stands for the end mark
  std::vector<uint32_t> expected;
};

// All cases for one FAT type share a single volume, so links from earlier cases stay in place.
// That works because each case writes every entry its own walk reads: the second case reuses
// clusters 2 to 4 and turns the end mark in 4 into a link back to 2. A new case must do the same
// or use clusters no other case touches.
TEST(FatChain, BrokenChainsEndSafely) {
  for (fat::FatType type : {fat::FatType::FAT12, fat::FatType::FAT16}) {
    MemoryVolume made = type == fat::FatType::FAT12 ? format_floppy(image::Floppy::SIZE_1440K)
                                                    : format_fat16(16 * image::MIB);
    fat::FatVolume& volume = made.volume();
    const uint32_t end = volume.end_of_chain_mark();
    // The smallest number past the last valid cluster, so an off-by-one in a range check shows up
    // both as a link and as a start.
    const uint32_t outside_volume = volume.max_cluster() + 1;
    const ChainCase cases[] = {
        {"a proper chain", 2, {{2, 3}, {3, 4}, {4, end}}, {2, 3, 4}},
        {"a loop back to the start", 2, {{2, 3}, {3, 4}, {4, 2}}, {2, 3, 4}},
        {"a loop into the middle", 5, {{5, 6}, {6, 7}, {7, 6}}, {5, 6, 7}},
        {"a cluster linked to itself", 8, {{8, 8}}, {8}},
        {"a link outside the volume", 9, {{9, 10}, {10, outside_volume}}, {9, 10}},
        {"a free link", 11, {{11, 12}, {12, 0}}, {11, 12}},
        {"a bad-cluster link", 13, {{13, 14}, {14, volume.bad_cluster_mark()}}, {13, 14}},
        {"a link to reserved cluster 1", 15, {{15, 1}}, {15}},
        {"start cluster 0", 0, {}, {}},
        {"start cluster 1", 1, {}, {}},
        {"a start outside the volume", outside_volume, {}, {}},
        {"the last cluster",
         volume.max_cluster(),
         {{volume.max_cluster(), end}},
         {volume.max_cluster()}},
    };
    // In the loop cases a cluster is listed once and the walk stops before repeating it: 5, 6, 7
    // with 7 linked back to 6 gives {5, 6, 7}. A cluster holding a free, bad or outside value
    // still belongs to the chain; only the value after it is dropped.
    for (const ChainCase& chain : cases) {
      link(volume, chain.links);
      EXPECT_EQ(volume.chain_clusters(chain.start), chain.expected)
          << fat::fat_type_name(type) << ", " << chain.name;
      uint32_t steps = 0;
      for (fat::ChainWalker walk(volume, chain.start); !walk.at_end(); walk.advance()) {
        EXPECT_EQ(walk.index(), steps) << chain.name;
        // Bounds the walk by the expected length, so a walker that kept circling would fail here
        // instead of hanging the test run.
        ASSERT_LE(++steps, chain.expected.size()) << chain.name;
      }
    }
  }
}

TEST(FatChain, Fat12EntriesStraddlingSectorsRoundTrip) {
  MemoryVolume made = format_floppy(image::Floppy::SIZE_1440K);
  // Entry 340 puts 0xBC in byte 510 and its top nibble A in the low half of byte 511. Entry 341
  // puts its low nibble 3 in the high half, making 0x3A, and 0x12 in byte 512. A write to either
  // entry must therefore keep the other's nibble.
  fat::FatVolume& volume = made.volume();
  // Entry 341 occupies bytes 511 and 512: the end of the FAT's first sector and
  // the start of its second. Its neighbours share those bytes.
  link(volume, {{340, 0xABC}, {341, 0x123}, {342, 0xFED}});
  // The second mount starts from what is on the device, so the loop below checks both the view
  // that did the writing and the stored bytes.
  auto remounted = fat::FatVolume::mount(*made.device);
  ASSERT_TRUE(remounted.ok());
  for (fat::FatVolume* view : {&volume, &remounted.value()}) {
    EXPECT_EQ(view->next_cluster(340), 0xABCu);
    EXPECT_EQ(view->next_cluster(341), 0x123u);
    // next_cluster returns the stored value as it is: 0xFED is 4077, beyond the clusters of this
    // diskette, and is not turned into an end mark.
    EXPECT_EQ(view->next_cluster(342), 0xFEDu);
  }
  const auto copies = fat_copies(volume);
  EXPECT_EQ(copies[0], copies[1]);
}

// One straddling entry written with nothing near it: its second sector is
// written by that one write or not at all.
TEST(FatChain, Fat12StraddlingEntryWrittenAloneSurvivesARemount) {
  struct Case {
    uint32_t cluster;
    uint32_t value;
  };
  // 341: bytes 511-512, odd (its high nibbles in the second sector);
  // 682: bytes 1023-1024, even (its top nibble in the third).
  const Case cases[] = {{341, 0x9A7}, {682, 0xFED}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cluster);
    // A new diskette for each case, so no earlier write can have touched the second sector and
    // hidden a lost half.
    MemoryVolume made = format_floppy(image::Floppy::SIZE_1440K);
    ASSERT_EQ(made.volume().set_fat_entry(c.cluster, c.value), DeviceStatus::OK);
    auto remounted = fat::FatVolume::mount(*made.device);
    ASSERT_TRUE(remounted.ok());
    EXPECT_EQ(remounted->next_cluster(c.cluster), c.value);
    // The neighbours must stay free because one of them shares a byte with the entry: 340 shares
    // byte 511 with 341, and 683 shares byte 1024 with 682.
    EXPECT_EQ(remounted->next_cluster(c.cluster - 1), 0u);
    EXPECT_EQ(remounted->next_cluster(c.cluster + 1), 0u);
    const auto copies = fat_copies(remounted.value());
    EXPECT_EQ(copies[0], copies[1]);
  }
}

// A memory volume whose writes stop after a number of sectors, the last
// transfer cut inside, as a power cut leaves it.
class CutDevice final : public fat::BlockDevice {
 public:
  // Holds a reference and owns nothing, so the inner device must outlive this one. The budget
  // counts sectors, not calls, and is spent by writes alone; reads pass through even after the
  // cut, so a volume can still be mounted and read.
  CutDevice(fat::MemoryDevice& inner, uint64_t sectors_left) : inner_(inner), left_(sectors_left) {}
  uint32_t sector_size_bytes() const override { return inner_.sector_size_bytes(); }
  uint64_t sector_count() const override { return inner_.sector_count(); }
  bool is_read_only() const override { return false; }
  DeviceStatus read_sectors(uint64_t first, uint32_t count, uint8_t* out) override {
    return inner_.read_sectors(first, count, out);
  }
  DeviceStatus write_sectors(uint64_t first, uint32_t count, const uint8_t* in) override {
    // The minimum is taken in 64 bits and cannot exceed count, so narrowing it loses nothing. With
    // 1 sector left and a request for 2, the first sector is written, the budget drops to 0 and
    // the caller gets IO_ERROR; later writes of one or more sectors change nothing and fail too.
    const auto allowed = static_cast<uint32_t>(std::min<uint64_t>(count, left_));
    if (allowed > 0) (void)inner_.write_sectors(first, allowed, in);
    left_ -= allowed;
    return allowed == count ? DeviceStatus::OK : DeviceStatus::IO_ERROR;
  }
  DeviceStatus read_sector_bytes(uint64_t first, uint32_t count, uint32_t skip_bytes,
                                 uint32_t length, uint8_t* out) override {
    return inner_.read_sector_bytes(first, count, skip_bytes, length, out);
  }
  // Also true when the budget was used up exactly and no write was refused. Loops that wait for
  // this to be false therefore run one more round, with a sector to spare, before they take the
  // update as complete.
  bool cut() const { return left_ == 0; }

 private:
  fat::MemoryDevice& inner_;
  uint64_t left_;
};

// A straddling FAT12 entry changed with a cut after every sector write: the
// first FAT never holds a link outside the volume (fsck.fat's "out of range").
TEST(FatChain, Fat12StraddlingEntryCutPartWayNeverLinksOutside) {
  struct Case {
    uint32_t cluster;  // 341 odd, 682 even
    uint32_t from;
    uint32_t to;
  };
  // The pairs are chosen for their half-written states. Going from 0xFFF to 0 in entry 682,
  // writing only the low byte leaves 0xF00, or 3840, which is past the last cluster yet below the
  // bad mark 0xFF7. In entry 341, writing only the low nibble leaves 0xFF0, with the same problem.
  // The last pair starts from 0x2BC, an ordinary link.
  const Case cases[] = {{682, 0xFFF, 0},     {341, 0xFFF, 0}, {682, 0xFFF, 0x3A5},
                        {341, 0xFFF, 0x3A5}, {682, 0, 0xFFF}, {341, 0, 0xFFF},
                        {682, 0x3A5, 0xFFF}, {682, 0xFF7, 0}, {682, 0xABC & 0x7FF, 0x123}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.cluster) + ": " + std::to_string(c.from) + " to " +
                 std::to_string(c.to));
    // Each round allows one more sector than the last and starts from a new image, so every cut
    // point is tried from the same starting state. The loop has no upper bound of its own and ends
    // once the update finishes with budget left.
    for (uint64_t sectors = 1;; ++sectors) {
      MemoryVolume made = format_floppy(image::Floppy::SIZE_1440K);
      // The old value is written through the uncut volume, so it costs nothing from the budget.
      ASSERT_EQ(made.volume().set_fat_entry(c.cluster, c.from), DeviceStatus::OK);
      CutDevice device(*made.device, sectors);
      // The result of the update below is ignored on purpose: it is expected to fail in the rounds
      // where the cut falls inside it, and only what reached the disk matters.
      auto volume = fat::FatVolume::mount(device);
      ASSERT_TRUE(volume.ok());
      (void)volume->set_fat_entry(c.cluster, c.to);
      // Mounted on the inner device, as after a restart, so the value comes from the stored bytes
      // and not from the memory of the volume whose write was cut.
      auto after = fat::FatVolume::mount(*made.device);
      ASSERT_TRUE(after.ok());
      const uint32_t value = after->next_cluster(c.cluster);
      // Allowed are free, any number up to the last cluster, and the bad and end marks. The gap
      // between the last cluster and the bad mark is what must never appear.
      EXPECT_TRUE(value <= after->max_cluster() || value >= after->bad_cluster_mark())
          << "after " << sectors << " sectors: " << value;
      if (!device.cut()) {
        EXPECT_EQ(value, c.to);
        break;
      }
    }
  }
}

// The FAT12 entry of `cluster` in one FAT copy's bytes.
uint32_t fat12_entry(const std::vector<uint8_t>& copy, uint32_t cluster) {
  // Two entries fill three bytes, so the offset is one and a half times the cluster, rounded down.
  // For 341 it is 511; bytes 0x3A and 0x12 form 0x123A, and the odd entry takes the upper 12 bits,
  // 0x123. For 340 it is 510; bytes 0xBC and 0x3A form 0x3ABC, and the even entry takes the lower
  // 12 bits, 0xABC. There is no bounds check: offset + 1 must lie inside the copy.
  const size_t offset = cluster * 3 / 2;
  const uint32_t pair = copy[offset] | (copy[offset + 1] << 8);
  return (cluster & 1) != 0 ? pair >> 4 : pair & 0xFFF;
}

// A straddling entry that a live chain runs through, rewritten with a cut
// after every sector write: no FAT copy ever links it to a cluster that is
// neither its old link nor its new one (another file's, which would join the
// two chains), nor to free. Every straddling entry of a 1.44 MB diskette.
TEST(FatChain, Fat12StraddlingEntryOfALiveChainCutPartWayNeverLinksElsewhere) {
  struct Transition {
    const char* name;
    uint32_t from;
    uint32_t to;
  };
  // Mixing old and new halves can give a valid but foreign link. From 0x1A5 to 0x25A in an even
  // entry, the halves combine to 0x15A or 0x2A5, both real clusters, so rewriting the two sectors
  // directly fails in either order. Any value seen in between has to be above the last cluster,
  // such as 0xFA5.
  const Transition transitions[] = {
      {"extended: end mark to a low link", 0xFFF, 0x00A},
      {"extended: end mark to a link", 0xFFF, 0x3A5},
      {"extended: end mark to a link with high bits set", 0xFFF, 0xAF5},
      {"extended from another tool's end mark", 0xFF8, 0x155},
      {"shortened: a link to the end mark", 0x155, 0xFFF},
      {"a link to another link", 0x1A5, 0x25A},
      {"a link to free", 0x155, 0},
      {"a link to the bad mark", 0x2A5, 0xFF7},
  };
  // An entry straddles when its first byte is the last of a sector: 1365 starts at byte 2047 and
  // 1706 at byte 2559. Every third sector boundary has none, since 1536 bytes hold exactly 1024
  // entries, which is why nothing near 1024 or 2048 is listed.
  for (uint32_t cluster : {341u, 682u, 1365u, 1706u, 2389u, 2730u}) {
    for (const Transition& t : transitions) {
      SCOPED_TRACE(std::to_string(cluster) + ", " + t.name);
      for (uint64_t sectors = 1;; ++sectors) {
        MemoryVolume made = format_floppy(image::Floppy::SIZE_1440K);
        ASSERT_EQ(made.volume().set_fat_entry(cluster, t.from), DeviceStatus::OK);
        CutDevice device(*made.device, sectors);
        // The update below passes ChainReach::LINKED, which the previous cut test leaves out, so
        // this test covers the rewrite of an entry that a chain reaches.
        auto volume = fat::FatVolume::mount(device);
        ASSERT_TRUE(volume.ok());
        (void)volume->set_fat_entry(cluster, t.to, fat::ChainReach::LINKED);
        auto after = fat::FatVolume::mount(*made.device);
        ASSERT_TRUE(after.ok());
        // Every copy is decoded from its raw bytes because a cut can fall while any of them is
        // being written, and next_cluster gives only one answer for them all.
        const auto copies = fat_copies(after.value());
        for (size_t copy = 0; copy < copies.size(); ++copy) {
          const uint32_t value = fat12_entry(copies[copy], cluster);
          // Stricter than the previous test about links, since a valid cluster number passes only
          // if it is the old or the new value; 0 therefore fails unless the entry is being freed.
          // It is looser above the last cluster, where any value passes.
          EXPECT_TRUE(value == t.from || value == t.to || value > after->max_cluster())
              << "after " << sectors << " sectors, FAT " << copy + 1 << " holds " << value;
        }
        if (!device.cut()) {
          EXPECT_EQ(after->next_cluster(cluster), t.to);
          // Copies are compared only after a complete update; a cut may rightly leave one ahead of
          // the other.
          EXPECT_EQ(copies[0], copies[1]);
          break;
        }
      }
    }
  }
}

// Reading past the table gives an end mark, so a walk that meets a bad number stops, while writing
// there reports an error. The largest 32-bit number is tried as well because doubling it for a
// FAT16 byte offset would wrap in 32 bits.
TEST(FatChain, OutOfRangeEntriesReadAsEndAndCannotBeWritten) {
  MemoryVolume made = format_fat16(16 * image::MIB);
  fat::FatVolume& volume = made.volume();
  EXPECT_TRUE(volume.is_end_of_chain(volume.next_cluster(volume.max_cluster() + 1)));
  EXPECT_TRUE(volume.is_end_of_chain(volume.next_cluster(0xFFFFFFFF)));
  EXPECT_EQ(volume.set_fat_entry(volume.max_cluster() + 1, 5), DeviceStatus::OUT_OF_RANGE);
  EXPECT_FALSE(volume.following_cluster(volume.max_cluster() + 1).has_value());
}

TEST(FatChain, AllocationWritesEveryFatCopyAndZeroFills) {
  for (uint32_t fat_count : {1u, 2u, 3u}) {
    MemoryVolume made = format_fat16(16 * image::MIB, {.fat_count = fat_count});
    fat::FatVolume& volume = made.volume();
    // Old bytes in the data area must not show through in new clusters.
    auto& bytes = made.device->bytes();
    // Fills the device memory directly, behind the volume's back. Without this the data area could
    // already be zero and the zero-fill check below would prove nothing.
    std::fill(bytes.begin() + volume.geometry().first_data_sector * 512, bytes.end(), 0xAA);

    // Passing 0 starts a new chain; passing a chain's last cluster appends to it, so the three
    // calls must run in this order, each using the cluster the one before returned.
    fat::ClusterAllocation first = volume.allocate_cluster(0);
    ASSERT_TRUE(first.ok());
    fat::ClusterAllocation second = volume.allocate_cluster(first.cluster);
    ASSERT_TRUE(second.ok());
    fat::ClusterAllocation third = volume.allocate_cluster(second.cluster);
    ASSERT_TRUE(third.ok());
    EXPECT_EQ(volume.chain_clusters(first.cluster),
              (std::vector<uint32_t>{first.cluster, second.cluster, third.cluster}));

    std::vector<uint8_t> cluster(volume.cluster_size_bytes());
    for (uint32_t number : {first.cluster, second.cluster, third.cluster}) {
      ASSERT_EQ(volume.read_cluster(number, cluster.data()), DeviceStatus::OK);
      EXPECT_TRUE(std::all_of(cluster.begin(), cluster.end(), [](uint8_t b) { return b == 0; }))
          << "cluster " << number << " not zero-filled";
    }
    const auto copies = fat_copies(volume);
    ASSERT_EQ(copies.size(), fat_count);
    // Starts at 1 because copy 0 is the reference; with a single FAT there is nothing to compare
    // and the count check above stands alone.
    for (uint32_t copy = 1; copy < fat_count; ++copy)
      EXPECT_EQ(copies[0], copies[copy]) << "copy " << copy;

    // A fresh mount reads the same chain from the disk.
    auto remounted = fat::FatVolume::mount(*made.device);
    ASSERT_TRUE(remounted.ok());
    EXPECT_EQ(remounted->chain_clusters(first.cluster), volume.chain_clusters(first.cluster));
  }
}

TEST(FatChain, AllocationOnlyExtendsAChainAtItsEndMark) {
  MemoryVolume made = format_fat16(16 * image::MIB);
  fat::FatVolume& volume = made.volume();
  fat::ClusterAllocation first = volume.allocate_cluster(0);
  fat::ClusterAllocation second = volume.allocate_cluster(first.cluster);
  ASSERT_TRUE(first.ok() && second.ok());
  // Taken after both allocations, so any change found later comes from the refused calls. A
  // refusal must neither use up a cluster nor alter the existing chain.
  const uint32_t free_before = volume.free_cluster_count();
  // The middle of a chain, a free cluster, cluster 1 and a cluster past the end are not chain ends.
  for (uint32_t previous : {first.cluster, second.cluster + 5, 1u, volume.max_cluster() + 1}) {
    fat::ClusterAllocation refused = volume.allocate_cluster(previous);
    EXPECT_EQ(refused.outcome, fat::AllocationOutcome::NOT_CHAIN_END) << "previous " << previous;
  }
  EXPECT_EQ(volume.free_cluster_count(), free_before);
  EXPECT_EQ(volume.chain_clusters(first.cluster),
            (std::vector<uint32_t>{first.cluster, second.cluster}));
}

TEST(FatChain, FullVolumeAllocatesNothingAndFreedClustersComeBack) {
  MemoryVolume made = format_floppy(image::Floppy::SIZE_360K);
  fat::FatVolume& volume = made.volume();
  const uint32_t total_free = volume.free_cluster_count();
  ASSERT_EQ(total_free, volume.cluster_count());
  fat::ClusterAllocation head = volume.allocate_cluster(0);
  ASSERT_TRUE(head.ok());
  uint32_t last = head.cluster;
  // Starts at 1 because the head already took a cluster. Each new cluster is appended to the last,
  // so the whole volume ends up as one chain.
  for (uint32_t taken = 1; taken < total_free; ++taken) {
    fat::ClusterAllocation next = volume.allocate_cluster(last);
    ASSERT_TRUE(next.ok()) << "allocation " << taken;
    last = next.cluster;
  }
  EXPECT_EQ(volume.free_cluster_count(), 0u);
  // The chain's true end is passed, so the refusal can only be for lack of space and not
  // NOT_CHAIN_END. The device status stays OK, which lets a caller tell a full disk from a failed
  // transfer.
  fat::ClusterAllocation refused = volume.allocate_cluster(last);
  EXPECT_EQ(refused.outcome, fat::AllocationOutcome::DISK_FULL);
  EXPECT_EQ(refused.device_status, DeviceStatus::OK);
  EXPECT_FALSE(volume.find_free_cluster().has_value());

  // One call empties the volume because the single chain holds every cluster, so the free count
  // must return to its starting value.
  ASSERT_EQ(volume.free_chain(head.cluster), DeviceStatus::OK);
  EXPECT_EQ(volume.free_cluster_count(), total_free);
  const auto copies = fat_copies(volume);
  EXPECT_EQ(copies[0], copies[1]);
}

TEST(FatChain, FreeingALoopingChainFreesEachClusterOnce) {
  MemoryVolume made = format_fat16(16 * image::MIB);
  fat::FatVolume& volume = made.volume();
  const uint32_t free_before = volume.free_cluster_count();
  link(volume, {{20, 21}, {21, 22}, {22, 20}});
  // Entries written directly with set_fat_entry also count as used, so the free count must follow
  // every entry change and not just allocations.
  ASSERT_EQ(volume.free_cluster_count(), free_before - 3);
  EXPECT_EQ(volume.free_chain(20), DeviceStatus::OK);
  // Going round the loop again and counting a cluster twice would push the number above its
  // starting value.
  EXPECT_EQ(volume.free_cluster_count(), free_before);
  // Chains starting at 0 or 1 have no data clusters, so freeing them succeeds and changes nothing.
  EXPECT_EQ(volume.free_chain(0), DeviceStatus::OK);
  EXPECT_EQ(volume.free_chain(1), DeviceStatus::OK);
  EXPECT_EQ(volume.free_cluster_count(), free_before);
}

TEST(FatChain, AllocatedFilesLeaveTheVolumeClean) {
  for (fat::FatType type : {fat::FatType::FAT12, fat::FatType::FAT16}) {
    MemoryVolume made = type == fat::FatType::FAT12
                            ? format_floppy(image::Floppy::SIZE_720K)
                            : format_fat16(16 * image::MIB, {.bytes_per_sector = 2048});
    const uint32_t cluster_bytes = made.volume().cluster_size_bytes();
    for (uint32_t index = 0; index < 20; ++index) {
      const std::string name = "\\F" + std::to_string(index) + ".BIN";
      // The sizes run from empty to several clusters and mostly miss cluster boundaries. With
      // 1024-byte clusters, index 0 gives 0 bytes, index 1 gives 342 and index 3 gives 1027, just
      // over one cluster.
      ASSERT_TRUE(
          made.builder->add_file(name, pattern_bytes(index * cluster_bytes / 3 + index, index))
              .ok());
    }
    // The deleted file leaves room for 3 clusters, and the new one needs 5, so it cannot fit in
    // the freed space alone.
    ASSERT_TRUE(made.builder->delete_entry("\\F7.BIN").ok());
    ASSERT_TRUE(made.builder->add_file("\\AFTER.BIN", pattern_bytes(5 * cluster_bytes, 99)).ok());
    EXPECT_TRUE(fsck_clean(*made.device)) << fat::fat_type_name(type);
    const auto copies = fat_copies(made.volume());
    EXPECT_EQ(copies[0], copies[1]);
  }
}

TEST(FatCache, AbsoluteWritesOverTheFatAreSeenByLaterReads) {
  MemoryVolume made = format_fat16(16 * image::MIB);
  fat::FatVolume& volume = made.volume();
  const fat::Geometry& geometry = volume.geometry();
  link(volume, {{2, 3}, {3, volume.end_of_chain_mark()}});
  // Walking the chain before the absolute write makes the volume read these entries, so a cache
  // that missed the write would still answer {2, 3} below.
  ASSERT_EQ(volume.chain_clusters(2), (std::vector<uint32_t>{2, 3}));

  // Rewrite the FAT's first sector (and the root after it, in one run) by absolute write.
  std::vector<uint8_t> run(2 * 512, 0);
  // The sector is read first so that the entries not being changed go back as they were. A FAT16
  // entry lies at twice its cluster number: 3 now links to 4, and 4 becomes the end.
  ASSERT_EQ(volume.read_sectors(geometry.reserved_sectors, 1, run.data()), DeviceStatus::OK);
  fat::store_u16(run.data(), 3 * 2, 4);
  fat::store_u16(run.data(), 4 * 2, 0xFFFF);
  ASSERT_EQ(volume.write_sectors(geometry.reserved_sectors, 1, run.data()), DeviceStatus::OK);
  EXPECT_EQ(volume.chain_clusters(2), (std::vector<uint32_t>{2, 3, 4}));

  // A run that starts before the FAT and ends inside it.
  std::vector<uint8_t> spanning(2 * 512, 0);
  ASSERT_EQ(volume.read_sectors(geometry.reserved_sectors - 1, 2, spanning.data()),
            DeviceStatus::OK);
  // The buffer begins one sector before the FAT, so entry 4 is at 512 + 8 = 520. The reserved
  // sector in front is written back unchanged.
  fat::store_u16(spanning.data(), 512 + 4 * 2, 0);
  ASSERT_EQ(volume.write_sectors(geometry.reserved_sectors - 1, 2, spanning.data()),
            DeviceStatus::OK);
  // Cluster 4 is still listed because 3 links to it; its own entry is now free, which only ends
  // the walk there.
  EXPECT_EQ(volume.chain_clusters(2), (std::vector<uint32_t>{2, 3, 4}));
  EXPECT_EQ(volume.next_cluster(4), 0u);
  // Clusters 2 and 3 are in use, so 4 is the lowest free one. The search must see the absolute
  // write as well as the chain walk does.
  EXPECT_EQ(volume.find_free_cluster(), std::optional<uint32_t>(4));
}

TEST(FatCache, AFailedWriteChangesNothing) {
  MemoryVolume made = format_fat16(16 * image::MIB);
  fat::FatVolume& volume = made.volume();
  // Switched after mounting, so the volume meets the refusal when it writes.
  made.device->set_writability(fat::Writability::READ_ONLY);
  EXPECT_EQ(volume.set_fat_entry(2, 3), DeviceStatus::READ_ONLY);
  EXPECT_EQ(volume.next_cluster(2), 0u);
  // If the cache took these bytes despite the failed write, entry 2 would read 0xFFFF instead of
  // 0.
  std::vector<uint8_t> sector(512, 0xFF);
  EXPECT_EQ(volume.write_sectors(volume.geometry().reserved_sectors, 1, sector.data()),
            DeviceStatus::READ_ONLY);
  EXPECT_EQ(volume.next_cluster(2), 0u);
  fat::ClusterAllocation refused = volume.allocate_cluster(0);
  // The allocation reports a device error and passes on the device's own status, so it is not
  // mistaken for a full disk.
  EXPECT_EQ(refused.outcome, fat::AllocationOutcome::DEVICE_ERROR);
  EXPECT_EQ(refused.device_status, DeviceStatus::READ_ONLY);
}

TEST(FatVolumeSectors, TransfersOutsideTheVolumeAreRefused) {
  MemoryVolume made = format_floppy(image::Floppy::SIZE_1440K);
  fat::FatVolume& volume = made.volume();
  std::vector<uint8_t> buffer(3 * 512, 0x5A);
  const uint64_t total = volume.total_sectors();
  // The last sector alone is the largest start that is still valid; the next two calls step over
  // the end by length and by start.
  EXPECT_EQ(volume.read_sectors(total - 1, 1, buffer.data()), DeviceStatus::OK);
  EXPECT_EQ(volume.read_sectors(total - 1, 2, buffer.data()), DeviceStatus::OUT_OF_RANGE);
  EXPECT_EQ(volume.read_sectors(total, 1, buffer.data()), DeviceStatus::OUT_OF_RANGE);
  // First plus count wraps round to 1 in 64 bits, so a check that only compared that sum with the
  // total would let it through.
  EXPECT_EQ(volume.read_sectors(0xFFFFFFFFFFFFFFFFull, 2, buffer.data()),
            DeviceStatus::OUT_OF_RANGE);
  // The first two of the three sectors are inside the volume. The whole run must be refused and
  // not trimmed, which the read of the last two sectors below confirms.
  EXPECT_EQ(volume.write_sectors(total - 2, 3, buffer.data()), DeviceStatus::OUT_OF_RANGE);
  // Data clusters are numbered from 2, so 1 is just below the range and max_cluster() + 1 just
  // above it.
  EXPECT_EQ(volume.read_cluster(1, buffer.data()), DeviceStatus::OUT_OF_RANGE);
  EXPECT_EQ(volume.read_cluster(volume.max_cluster() + 1, buffer.data()),
            DeviceStatus::OUT_OF_RANGE);
  // Nothing was written by the refused write.
  std::vector<uint8_t> tail(2 * 512);
  ASSERT_EQ(volume.read_sectors(total - 2, 2, tail.data()), DeviceStatus::OK);
  EXPECT_TRUE(std::all_of(tail.begin(), tail.end(), [](uint8_t b) { return b == 0; }));
}

}  // namespace
}  // namespace fat_test
