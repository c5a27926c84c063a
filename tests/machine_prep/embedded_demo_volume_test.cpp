// The demo volume the programs start on is compiled in at build time; it
// must be, byte for byte, the one its builder makes (and folioprep demo saves).

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "machine/demo_image/demo_image_data.h"
#include "machine/demo_image/embedded_demo_volume.h"
#include "machine/prep/demo_volume.h"

namespace {

TEST(EmbeddedDemoVolume, IsTheBuildersVolumeByteForByte) {
  auto built = machine::prep::build_demo_volume();
  ASSERT_TRUE(built.ok()) << built.error();
  auto embedded = machine::demo_image::embedded_demo_volume();
  ASSERT_TRUE(embedded.ok()) << embedded.error();
  EXPECT_EQ(embedded->sector_size_bytes(), built->sector_size_bytes());
  EXPECT_EQ(embedded->sector_count(), built->sector_count());
  EXPECT_TRUE(embedded->bytes() == built->bytes());
  EXPECT_FALSE(embedded->is_read_only()) << "the programs write to the demo volume";
}

// Walks the runs once, checking their order and gaps while adding up their sectors for the size
// checks at the end.
TEST(EmbeddedDemoVolume, KeepsOnlyTheNonZeroSectorsInOrder) {
  const machine::demo_image::DemoImageData data = machine::demo_image::demo_image_data();
  ASSERT_FALSE(data.runs.empty());
  uint64_t kept_sectors = 0;
  uint64_t next_free = 0;
  for (const machine::demo_image::SectorRun& run : data.runs) {
    EXPECT_GT(run.sector_count, 0u);
    EXPECT_GE(run.first_sector, next_free) << "runs ascend and are apart";
    // The extra 1 demands a gap of at least one sector. After a run of sectors 0 and 1 this is 3,
    // so a run starting at 2 fails: it should have been part of the one before.
    next_free = uint64_t{run.first_sector} + run.sector_count + 1;
    kept_sectors += run.sector_count;
  }
  // The stored bytes are exactly the sectors that the runs name, with nothing left over.
  EXPECT_EQ(kept_sectors * data.sector_size_bytes, data.size_bytes);
  EXPECT_LT(data.size_bytes, uint64_t{data.sector_count} * data.sector_size_bytes / 4)
      << "most of a fresh diskette is zero and is not carried";
}

}  // namespace
