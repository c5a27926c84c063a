// Installing and judging the POINTER file on in-memory volumes: what a
// prepared volume holds, and that every refusal comes before the first write.

#include "machine/prep/pointer_prep.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "machine/fat/bytes.h"
#include "machine/fat/directory_entry.h"
#include "machine/fat/memory_device.h"
#include "machine/image/volume_builder.h"
#include "machine/image/volume_layout.h"
#include "support/outside_tools.h"

namespace {

using machine::fat::FatVolume;
using machine::fat::MemoryDevice;
using machine::image::VolumeBuilder;
using machine::prep::install_pointer;
using machine::prep::PointerOptions;
using machine::prep::PointerReport;
using machine::prep::PointerState;

// The diskette has one sector per cluster, so the same number also serves as the sector size where
// changed sectors are counted.
constexpr uint32_t CLUSTER_BYTES = 512;  // a 1.44 MB diskette's

// A fresh diskette with one directory, on which POINTER is to be prepared.
struct PointerPrep {
  // The device has to exist before format writes to it. The checks are EXPECT because a gtest
  // ASSERT returns from its function, which a constructor does not allow.
  PointerPrep() {
    auto layout = machine::image::floppy_layout(machine::image::Floppy::SIZE_1440K).value();
    disk_ = std::make_unique<MemoryDevice>(layout.bytes_per_sector, layout.total_sectors);
    auto builder = VolumeBuilder::format(*disk_, layout);
    EXPECT_TRUE(builder.ok()) << builder.error();
    builder_ = std::make_unique<VolumeBuilder>(std::move(builder.value()));
    EXPECT_TRUE(builder_->make_directory("\\WORK").ok());
  }

  FatVolume& volume() { return builder_->volume(); }

  // Fills the volume with one file so that exactly `free` clusters stay free.
  void leave_free_clusters(uint32_t free) {
    // The filler takes one cluster per 512 bytes, and its entry goes into the fixed root area,
    // which costs no cluster. The check that now is at least free keeps the unsigned subtraction
    // from wrapping, and the last line confirms the count.
    const uint32_t now = volume().free_cluster_count();
    ASSERT_GE(now, free);
    std::vector<uint8_t> filler(uint64_t{now - free} * CLUSTER_BYTES, 'f');
    ASSERT_TRUE(builder_->add_file("\\FILLER.BIN", filler).ok());
    ASSERT_EQ(volume().free_cluster_count(), free);
  }

  machine::fat::Result<PointerReport> install(uint32_t size_bytes) {
    PointerOptions options;
    options.size_bytes = size_bytes;
    return install_pointer(volume(), options);
  }

  // The volume as fsck.fat sees it.
  void expect_clean() {
    // fsck.fat needs a file on the host, so the device's bytes are written out first. The
    // temporary directory must outlive the fsck run, hence its place at the top of the function.
    outside::TempDir directory;
    const std::string image = directory.path() + "/volume.img";
    ASSERT_TRUE(outside::write_file_bytes(image, disk_->bytes()));
    auto fsck = outside::fsck_fat_clean(image);
    EXPECT_TRUE(fsck.ok()) << fsck.output();
  }

  // Declared before builder_ so that it is destroyed after it: the builder was formatted onto this
  // device.
  std::unique_ptr<MemoryDevice> disk_;
  std::unique_ptr<VolumeBuilder> builder_;
};

TEST(PointerPrep, InstalledFileIsReadyWithAChainCoveringItsSize) {
  struct Case {
    uint32_t size_bytes;
    uint32_t clusters;
  };
  // Sizes around the rounding edge: 512 bytes fill one cluster, 513 need a second, and 65536 / 512
  // gives 128.
  const Case cases[] = {{70, 1}, {CLUSTER_BYTES, 1}, {CLUSTER_BYTES + 1, 2}, {65536, 128}};
  for (const Case& c : cases) {
    // A new diskette for each size, so each install creates the file and none refreshes an earlier
    // one.
    PointerPrep fresh;
    auto installed = fresh.install(c.size_bytes);
    ASSERT_TRUE(installed.ok()) << c.size_bytes << ": " << installed.error();
    EXPECT_EQ(installed->state, PointerState::READY) << c.size_bytes;
    EXPECT_EQ(installed->size_bytes, c.size_bytes);
    EXPECT_EQ(installed->saved_cluster, installed->start_cluster)
        << "bytes 16-17 keep the way back";
    EXPECT_EQ(fresh.volume().chain_clusters(installed->start_cluster).size(), c.clusters)
        << c.size_bytes;
    // The check reads the volume afresh and must reach the same verdict as the install report.
    auto checked = machine::prep::check_pointer(fresh.volume());
    ASSERT_TRUE(checked.ok());
    EXPECT_EQ(checked->state, PointerState::READY) << checked->problem;
    fresh.expect_clean();
  }
}

// The room check counts the whole new chain: one cluster short is refused
// before anything is written, exactly enough is taken.
TEST(PointerPrep, RoomIsJudgedForTheWholeChainBeforeTheFirstWrite) {
  const uint32_t size = 10 * CLUSTER_BYTES;
  {
    PointerPrep short_one;
    short_one.leave_free_clusters(9);
    // Copied after the filler is written, so the comparison covers the refused install alone.
    const std::vector<uint8_t> before = short_one.disk_->bytes();
    auto refused = short_one.install(size);
    ASSERT_FALSE(refused.ok());
    EXPECT_NE(refused.error().find("needs 10 free clusters and the volume has 9"),
              std::string::npos)
        << refused.error();
    EXPECT_TRUE(short_one.disk_->bytes() == before) << "a refusal writes nothing";
  }
  {
    PointerPrep exact;
    exact.leave_free_clusters(10);
    auto installed = exact.install(size);
    ASSERT_TRUE(installed.ok()) << installed.error();
    // Ten free clusters for a ten-cluster chain leave none, so the install needs no spare cluster
    // beyond the chain itself.
    EXPECT_EQ(exact.volume().free_cluster_count(), 0u);
    EXPECT_EQ(exact.volume().chain_clusters(installed->start_cluster).size(), 10u);
    exact.expect_clean();
  }
}

// A refresh to a size one cluster past the file's chain builds a new chain
// of the full length and frees the old one.
TEST(PointerPrep, RefreshOneClusterPastTheChainGetsAWholeNewChain) {
  PointerPrep prep;
  auto first = prep.install(4 * CLUSTER_BYTES);
  ASSERT_TRUE(first.ok()) << first.error();
  const uint32_t free_before = prep.volume().free_cluster_count();
  // 2049 bytes need five clusters where 2048 needed four.
  auto grown = prep.install(4 * CLUSTER_BYTES + 1);
  ASSERT_TRUE(grown.ok()) << grown.error();
  EXPECT_EQ(grown->state, PointerState::READY);
  // A different start cluster shows that the old chain was replaced, not lengthened by one.
  EXPECT_NE(grown->start_cluster, first->start_cluster);
  EXPECT_EQ(prep.volume().chain_clusters(grown->start_cluster).size(), 5u);
  // Five clusters taken and four given back make a net loss of one. A leaked old chain would show
  // here as a loss of five.
  EXPECT_EQ(prep.volume().free_cluster_count(), free_before - 1);
  prep.expect_clean();
}

TEST(PointerPrep, RefreshOfTheSameLengthRewritesOnlyTheEntry) {
  PointerPrep prep;
  auto first = prep.install(4 * CLUSTER_BYTES);
  ASSERT_TRUE(first.ok()) << first.error();
  const std::vector<uint8_t> before = prep.disk_->bytes();
  // 1948 bytes still round up to four clusters, so the chain can stay and only the directory entry
  // has to change.
  auto again = prep.install(4 * CLUSTER_BYTES - 100);
  ASSERT_TRUE(again.ok()) << again.error();
  EXPECT_EQ(again->start_cluster, first->start_cluster);
  uint64_t changed_sectors = 0;
  // Compares the device sector by sector. The break counts a sector once, however many of its
  // bytes differ.
  for (size_t sector = 0; sector * CLUSTER_BYTES < before.size(); ++sector) {
    for (size_t i = 0; i < CLUSTER_BYTES; ++i) {
      if (before[sector * CLUSTER_BYTES + i] != prep.disk_->bytes()[sector * CLUSTER_BYTES + i]) {
        ++changed_sectors;
        break;
      }
    }
  }
  EXPECT_EQ(changed_sectors, 1u) << "only the root sector holding the entry";
}

TEST(PointerPrep, RefusalsWriteNothing) {
  struct Case {
    const char* name;
    // Puts the volume into the state to be refused. An ASSERT failing in here leaves only this
    // function, not the test.
    void (*arrange)(PointerPrep&);
    const char* message_part;
  };
  const Case cases[] = {
      {"root full",
       [](PointerPrep& prep) {
         // The root of this diskette has 224 entries and \WORK holds one, so 223 files fill it. At
         // one cluster each they leave far more than the 128 clusters POINTER needs, so room
         // cannot be the reason for the refusal.
         for (uint32_t i = 1; i < 224; ++i) {
           ASSERT_TRUE(prep.builder_->add_file("\\F" + std::to_string(i) + ".TXT", "x").ok());
         }
       },
       "the root directory is full"},
      {"a POINTER file that is not ours",
       [](PointerPrep& prep) { ASSERT_TRUE(prep.builder_->add_file("\\POINTER", "hello").ok()); },
       "is not one of ours"},
      {"no room", [](PointerPrep& prep) { prep.leave_free_clusters(3); }, "no room"},
  };
  for (const Case& c : cases) {
    PointerPrep prep;
    c.arrange(prep);
    // Taken after arrange, whose own writes must not count against the refusal.
    const std::vector<uint8_t> before = prep.disk_->bytes();
    // 65536 bytes need 128 clusters, far above the three that the last case leaves free.
    auto refused = prep.install(65536);
    ASSERT_FALSE(refused.ok()) << c.name;
    EXPECT_NE(refused.error().find(c.message_part), std::string::npos)
        << c.name << ": " << refused.error();
    EXPECT_TRUE(prep.disk_->bytes() == before) << c.name << ": a refusal writes nothing";
  }
}

}  // namespace
