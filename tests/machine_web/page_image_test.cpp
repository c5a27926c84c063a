// The volume the page's image holds, read through the page, with the runs'
// writes kept over it.

#include "machine/web/page_image.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "fake_page.h"
#include "machine/fat/boot_sector.h"
#include "machine/fat/mbr.h"
#include "machine/fat/memory_device.h"
#include "machine/image/volume_layout.h"

namespace machine::web {
namespace {

using testing::fake_page;

constexpr uint64_t MIB = 1024 * 1024;

// Formats a blank in-memory disk and returns its bytes. The layout is dereferenced unchecked, so
// it must hold a value. Its sectors may be larger than 512 bytes, which is why callers divide the
// byte size by 512 to get partition table sectors.
std::vector<uint8_t> formatted(const fat::Result<image::VolumeLayout>& layout) {
  fat::MemoryDevice disk(layout->bytes_per_sector, layout->total_sectors);
  EXPECT_TRUE(image::format_volume(disk, *layout).ok());
  return disk.bytes();
}

struct Partition {
  uint8_t type;
  uint32_t first_sector;  // 512-byte sectors
  uint32_t sector_count;
  std::vector<uint8_t> volume;  // put at first_sector when it fits
};

// Builds a disk image with the partitions in table order, zero everywhere else. The table has four
// slots and the count is not checked here. An extended boot record has the same form, so the
// logical partition test builds its record with this too.
std::vector<uint8_t> disk_with_mbr(const std::vector<Partition>& partitions, uint64_t size_bytes) {
  std::vector<uint8_t> disk(size_bytes);
  for (size_t index = 0; index < partitions.size(); ++index) {
    const Partition& partition = partitions[index];
    uint8_t* entry = disk.data() + fat::MBR_TABLE_OFFSET + index * fat::MBR_ENTRY_BYTES;
    entry[fat::MBR_ENTRY_TYPE] = partition.type;
    // The table's 32-bit fields are not aligned to four bytes, hence memcpy. It copies the host's
    // byte order, which matches the table's on a little-endian host.
    std::memcpy(entry + fat::MBR_ENTRY_FIRST_SECTOR, &partition.first_sector, 4);
    std::memcpy(entry + fat::MBR_ENTRY_SECTOR_COUNT, &partition.sector_count, 4);
    // Widened first, as a 32-bit product would wrap from 4 GiB on.
    const uint64_t at = uint64_t{partition.first_sector} * fat::MBR_SECTOR_BYTES;
    // A volume that does not fit is left out while its table entry stays, which lets a test list a
    // partition beyond the image. Without this check the copy would run past the vector.
    if (at + partition.volume.size() <= disk.size()) {
      std::copy(partition.volume.begin(), partition.volume.end(), disk.begin() + at);
    }
  }
  disk[fat::BOOT_SIGNATURE_OFFSET] = 0x55;
  disk[fat::BOOT_SIGNATURE_OFFSET + 1] = 0xAA;
  return disk;
}

class PageImageTest : public ::testing::Test {
 protected:
  // The page is one object shared by all tests, so it is reset on both sides of each test.
  void SetUp() override { testing::reset_fake_page(); }
  void TearDown() override { testing::reset_fake_page(); }
};

TEST_F(PageImageTest, WholeVolumeIsTheOneChoice) {
  fake_page().image = formatted(image::floppy_layout(image::Floppy::SIZE_1440K));
  ImageLayout layout = look_at_image(fake_page().image.size());
  ASSERT_EQ(layout.error, "");
  ASSERT_EQ(layout.volumes.size(), 1u);
  // Number 0 stands for an image that is itself one volume, without a partition table.
  EXPECT_EQ(layout.volumes[0].partition_number, 0);
  EXPECT_EQ(layout.volumes[0].size_bytes, fake_page().image.size());
  EXPECT_EQ(layout.volumes[0].problem, "");
}

TEST_F(PageImageTest, EveryPartitionIsListedWithWhyItCannotBeUsed) {
  const std::vector<uint8_t> fat16 = formatted(image::fat16_layout(16 * MIB));
  const std::vector<uint8_t> big_sectors =
      formatted(image::fat16_layout(16 * MIB, {.bytes_per_sector = 2048}));
  const uint32_t count = static_cast<uint32_t>(fat16.size() / 512);
  // With count at 32768 sectors, partition 1 covers 2048 to 34815, the second starts at 34816, and
  // the image ends at 71680, well short of the third at 200000. The fourth starts at 34817, which
  // is not a multiple of the four 512-byte sectors in its 2048-byte sector. It overlaps the
  // second, which does no harm as that one has no contents.
  fake_page().image = disk_with_mbr({{0x06, 2048, count, fat16},
                                     {0x83, 2048 + count, 2048, {}},
                                     {0x0E, 200000, count, {}},
                                     {0x04, 2048 + count + 1, count, big_sectors}},
                                    (2048 + 2 * uint64_t{count} + 4096) * 512);
  ImageLayout layout = look_at_image(fake_page().image.size());
  ASSERT_EQ(layout.error, "");
  ASSERT_EQ(layout.volumes.size(), 4u);
  struct Expected {
    int number;
    uint64_t first_byte;
    const char* problem;  // a part of it; "" for none
  };
  const Expected expected[] = {
      {1, 2048 * 512, ""},
      {2, (2048 + uint64_t{count}) * 512, "not a FAT12/FAT16 partition type"},
      {3, 200000ull * 512, "outside the image"},
      {4, (2048 + uint64_t{count} + 1) * 512, "boundary of its 2048-byte"}};
  for (size_t index = 0; index < 4; ++index) {
    const VolumeInImage& volume = layout.volumes[index];
    SCOPED_TRACE(volume.partition_number);
    EXPECT_EQ(volume.partition_number, expected[index].number);
    EXPECT_EQ(volume.first_byte, expected[index].first_byte);
    if (*expected[index].problem == '\0') {
      EXPECT_EQ(volume.problem, "");
    } else {
      EXPECT_NE(volume.problem.find(expected[index].problem), std::string::npos) << volume.problem;
    }
  }
  // The same object is opened three times on purpose: after partition 1 has opened, the failed
  // open of partition 2 must leave it closed, not still on the earlier volume.
  PageImage image;
  EXPECT_EQ(image.open(fake_page().image.size(), 1), "");
  EXPECT_NE(image.open(fake_page().image.size(), 2), "");
  EXPECT_FALSE(image.is_open());
  // Numbers from 5 on belong to logical partitions, and this table has no extended partition to
  // hold them.
  EXPECT_EQ(image.open(fake_page().image.size(), 5), "the image has no partition 5");
}

TEST_F(PageImageTest, LogicalPartitionsFollowTheExtendedOneFromNumberFive) {
  const std::vector<uint8_t> floppy = formatted(image::floppy_layout(image::Floppy::SIZE_1440K));
  const uint32_t floppy_sectors = static_cast<uint32_t>(floppy.size() / 512);
  const uint32_t extended_first = 2048;
  const uint32_t logical_offset = 63;  // from its extended boot record
  // The extended partition takes 63 + 2880 = 2943 sectors from sector 2048, and the image ends
  // exactly where it does.
  std::vector<uint8_t> disk =
      disk_with_mbr({{0x05, extended_first, logical_offset + floppy_sectors, {}}},
                    (uint64_t{extended_first} + logical_offset + floppy_sectors) * 512);
  // The extended boot record: one logical partition, no link to another.
  std::vector<uint8_t> record = disk_with_mbr({{0x01, logical_offset, floppy_sectors, {}}}, 512);
  // The record goes into the first sector of the extended partition. Its entry counts from the
  // record itself, so offset 63 means sector 2048 + 63 = 2111 of the disk.
  std::copy(record.begin(), record.end(), disk.begin() + uint64_t{extended_first} * 512);
  std::copy(floppy.begin(), floppy.end(),
            disk.begin() + (uint64_t{extended_first} + logical_offset) * 512);
  fake_page().image = disk;

  ImageLayout layout = look_at_image(disk.size());
  // The extended partition is listed too, with a problem, since it is a container and not a
  // volume.
  ASSERT_EQ(layout.volumes.size(), 2u);
  EXPECT_EQ(layout.volumes[0].partition_number, 1);
  EXPECT_NE(layout.volumes[0].problem.find("extended"), std::string::npos);
  EXPECT_EQ(layout.volumes[1].partition_number, 5);
  EXPECT_EQ(layout.volumes[1].first_byte, (uint64_t{extended_first} + logical_offset) * 512);
  EXPECT_EQ(layout.volumes[1].problem, "");
  PageImage image;
  // Takes the partition's number, not its index in the list, where this one is at 1.
  ASSERT_EQ(image.open(disk.size(), 5), "");
  std::vector<uint8_t> boot(512);
  // Sector 0 here is the first of the partition, so it must give the floppy's boot sector and not
  // the disk's partition table.
  ASSERT_EQ(image.volume().read_sectors(0, 1, boot.data()), fat::DeviceStatus::OK);
  EXPECT_TRUE(std::equal(boot.begin(), boot.end(), floppy.begin()));
}

// Only the FAT count is spoilt. The rest still looks like a boot sector, so the refusal names the
// missing FAT and not a missing boot sector.
std::vector<uint8_t> broken_boot_sector() {
  std::vector<uint8_t> floppy = formatted(image::floppy_layout(image::Floppy::SIZE_1440K));
  floppy[fat::BPB_FAT_COUNT] = 0;
  return floppy;
}

TEST_F(PageImageTest, ImagesWithoutAVolumeAreRefusedInTheHostsWords) {
  struct Case {
    std::vector<uint8_t> image;
    std::string error;  // the whole message
  };
  // The last image has the boot signature but an empty table, and gets the same message as the
  // blank one: the signature alone does not make a partition table.
  const Case cases[] = {
      {std::vector<uint8_t>(100), "not a FAT12/FAT16 volume: the image is shorter than one sector"},
      {std::vector<uint8_t>(MIB),
       "not a FAT12/FAT16 volume: no boot sector and no partition table at sector 0"},
      {broken_boot_sector(), "not a FAT12/FAT16 volume: no FAT"},
      {disk_with_mbr({}, MIB),
       "not a FAT12/FAT16 volume: no boot sector and no partition table at sector 0"}};
  for (const Case& test : cases) {
    SCOPED_TRACE(test.error);
    fake_page().image = test.image;
    ImageLayout layout = look_at_image(test.image.size());
    // Compares only the front of the message, so more text may follow it.
    EXPECT_EQ(layout.error.substr(0, test.error.size()), test.error);
    // Searches on from just after the first hit, so a second mention of the word fails the test.
    EXPECT_EQ(layout.error.find("volume", layout.error.find("volume") + 1), std::string::npos)
        << "said once: " << layout.error;
    PageImage image;
    EXPECT_NE(image.open(test.image.size(), 0), "");
    EXPECT_FALSE(image.is_open());
  }
}

TEST_F(PageImageTest, ATruncatedVolumeIsRefusedWhenChosen) {
  const std::vector<uint8_t> floppy = formatted(image::floppy_layout(image::Floppy::SIZE_1440K));
  const std::vector<uint8_t> fat16 = formatted(image::fat16_layout(16 * MIB));
  const uint32_t count = static_cast<uint32_t>(fat16.size() / 512);
  // One sector short: the boot sector still says 2880 and the image holds 2879.
  std::vector<uint8_t> short_floppy(floppy.begin(), floppy.end() - 512);
  // The partition table gives the whole volume; the image ends before it does.
  std::vector<uint8_t> short_disk =
      disk_with_mbr({{0x06, 2048, count, fat16}}, (2048 + uint64_t{count}) * 512);
  // Cut after the disk is built, because disk_with_mbr leaves out a volume that does not fit. 4096
  // bytes are eight sectors, so the partition keeps 32760 of its 32768 and its boot sector is
  // intact.
  short_disk.resize(short_disk.size() - 4096);
  struct Case {
    const char* what;
    std::vector<uint8_t> image;
    int partition;
    const char* error;
  };
  const Case cases[] = {
      {"a whole volume", short_floppy, 0,
       "the image is truncated: the volume has 2880 sectors, the image holds 2879 sectors"},
      {"a partition", short_disk, 1, "the image is truncated: the volume has 32768 sectors"}};
  for (const Case& test : cases) {
    SCOPED_TRACE(test.what);
    fake_page().image = test.image;
    PageImage image;
    const std::string error = image.open(test.image.size(), test.partition);
    EXPECT_EQ(error.substr(0, std::string(test.error).size()), test.error) << error;
    EXPECT_FALSE(image.is_open());
  }
}

TEST_F(PageImageTest, WritesStayOverTheImageAndAreHandedBackAtTheirPlaceInIt) {
  const std::vector<uint8_t> fat16 = formatted(image::fat16_layout(16 * MIB));
  const uint32_t count = static_cast<uint32_t>(fat16.size() / 512);
  fake_page().image = disk_with_mbr({{0x06, 2048, count, fat16}}, (2048 + uint64_t{count}) * 512);
  // A copy to compare with at the end, since the page's own image is what must be shown to stay
  // unwritten.
  const std::vector<uint8_t> original = fake_page().image;
  PageImage image;
  ASSERT_EQ(image.open(original.size(), 1), "");

  std::vector<uint8_t> sector(512);
  ASSERT_EQ(image.volume().read_sectors(0, 1, sector.data()), fat::DeviceStatus::OK);
  // Writes back exactly what was read, to tell a sector that was written from one whose contents
  // differ.
  ASSERT_EQ(image.volume().write_sectors(0, 1, sector.data()), fat::DeviceStatus::OK);
  std::fill(sector.begin(), sector.end(), 0xA5);
  ASSERT_EQ(image.volume().write_sectors(3, 1, sector.data()), fat::DeviceStatus::OK);
  // Every written sector counts as changed, while the differing count leaves out sector 0, whose
  // bytes equal the image's.
  EXPECT_EQ(image.changed_sector_count(), 2u);
  EXPECT_EQ(image.differing_sector_count(), 1u) << "sector 0 was written back as it was";
  EXPECT_EQ(fake_page().image, original) << "the chosen file is never written";

  image.hand_over_changes();
  // Both written sectors are handed over, the identical one included, in ascending order. Offsets
  // count from the start of the image, so sector 3 of the partition is at (2048 + 3) * 512 =
  // 1050112.
  ASSERT_EQ(fake_page().handed.size(), 2u);
  EXPECT_EQ(fake_page().handed[0].name, "changed");
  EXPECT_EQ(fake_page().handed[0].offset, 2048u * 512);
  EXPECT_EQ(fake_page().handed[1].offset, (2048u + 3) * 512);
  EXPECT_EQ(fake_page().handed[1].bytes, sector);

  image.forget_changes();
  EXPECT_EQ(image.changed_sector_count(), 0u);
  // With the changes forgotten, the read falls through to the image again.
  ASSERT_EQ(image.volume().read_sectors(3, 1, sector.data()), fat::DeviceStatus::OK);
  EXPECT_TRUE(std::equal(sector.begin(), sector.end(), original.begin() + (2048 + 3) * 512));
}

TEST_F(PageImageTest, KeptChangesArePutBackAsTheyWereHandedOver) {
  const std::vector<uint8_t> fat16 = formatted(image::fat16_layout(16 * MIB));
  const uint32_t count = static_cast<uint32_t>(fat16.size() / 512);
  fake_page().image = disk_with_mbr({{0x06, 2048, count, fat16}}, (2048 + uint64_t{count}) * 512);
  PageImage first;
  ASSERT_EQ(first.open(fake_page().image.size(), 1), "");
  std::vector<uint8_t> sector(512, 0x5A);
  ASSERT_EQ(first.volume().write_sectors(7, 1, sector.data()), fat::DeviceStatus::OK);
  first.hand_over_changes();
  // Copied out of the page's record, as a browser would keep the pieces between two visits.
  const std::vector<testing::HandedBytes> kept = fake_page().handed;
  ASSERT_EQ(kept.size(), 1u);

  PageImage again;
  ASSERT_EQ(again.open(fake_page().image.size(), 1), "");
  // The offset is the one handed over, (2048 + 7) * 512 = 1052160 in the image, and has to be
  // turned back into sector 7 of the partition.
  EXPECT_TRUE(again.restore_change(kept[0].offset, kept[0].bytes.data(),
                                   static_cast<uint32_t>(kept[0].bytes.size())));
  EXPECT_EQ(again.changed_sector_count(), 1u);
  std::vector<uint8_t> read(512);
  ASSERT_EQ(again.volume().read_sectors(7, 1, read.data()), fat::DeviceStatus::OK);
  EXPECT_EQ(read, sector) << "at its place in the partition";

  struct Refused {
    const char* what;
    uint64_t offset;
    uint32_t length;
  };
  // Each case breaks one rule: the offset lies on a sector boundary, the length is exactly one
  // sector, and the sector lies inside the image. The last offset is the first byte past the end.
  const Refused refused[] = {{"not on a sector boundary", kept[0].offset + 1, 512},
                             {"not one sector", kept[0].offset, 511},
                             {"past the image", fake_page().image.size(), 512}};
  for (const Refused& test : refused) {
    SCOPED_TRACE(test.what);
    EXPECT_FALSE(again.restore_change(test.offset, sector.data(), test.length));
  }
  // The refused pieces left nothing behind; the one change is still the sector restored above.
  EXPECT_EQ(again.changed_sector_count(), 1u);
  // With no volume open there is nothing to lay a change over, so even a well-formed sector is
  // refused.
  PageImage closed;
  EXPECT_FALSE(closed.restore_change(0, sector.data(), 512));
}

TEST_F(PageImageTest, AnImageThePageCannotReadIsADiskError) {
  fake_page().image = formatted(image::floppy_layout(image::Floppy::SIZE_1440K));
  PageImage image;
  ASSERT_EQ(image.open(fake_page().image.size(), 0), "");
  // Turned off only after the open, which has to read the boot sector itself.
  fake_page().image_readable = false;
  std::vector<uint8_t> sector(512);
  EXPECT_EQ(image.volume().read_sectors(0, 1, sector.data()), fat::DeviceStatus::IO_ERROR);
  // The diskette's sectors run from 0 to 2879. Sector 2880 is reported as out of range even though
  // the page cannot be read, so the range is judged before the page's failure can show.
  EXPECT_EQ(image.volume().read_sectors(2880, 1, sector.data()), fat::DeviceStatus::OUT_OF_RANGE);
}

}  // namespace
}  // namespace machine::web
