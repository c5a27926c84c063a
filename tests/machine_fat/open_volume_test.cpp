// Finding the volume in an image file: whole volumes, MBR partitions, the
// image lock, read-only images, and images that hold no volume.

#include "machine/fat/open_volume.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <optional>

#include "machine/fat/bytes.h"
#include "machine/fat/directory_cursor.h"
#include "machine/fat/names.h"
#include "machine/fat/partition_device.h"
#include "machine_fat/fat_fixtures.h"

namespace fat_test {
namespace {

using fat::DeviceStatus;

// The defaults describe an empty slot, so {} in a list of entries leaves a gap and the entries
// after it keep their numbers.
struct PartitionEntry {
  uint8_t status = 0x00;
  uint8_t type = 0;
  uint32_t first_sector = 0;  // 512-byte sectors
  uint32_t sector_count = 0;
};

// A partition table (the MBR, or an extended boot record) in `at_sector`.
void write_mbr(std::vector<uint8_t>& disk, const std::vector<PartitionEntry>& entries,
               uint32_t at_sector = 0) {
  // The buffer must already reach past this sector, and at most four entries may be passed: the
  // table starts at byte 446 and four entries of 16 bytes end at 510, where the signature begins.
  uint8_t* sector = disk.data() + static_cast<size_t>(at_sector) * 512;
  // Clearing the sector makes the slots that were not passed empty, and lets a test replace an
  // earlier record completely.
  std::fill(sector, sector + 512, 0);
  for (size_t index = 0; index < entries.size(); ++index) {
    uint8_t* entry = sector + fat::MBR_TABLE_OFFSET + index * fat::MBR_ENTRY_BYTES;
    // Only the status, type, start and count are filled in. The cylinder/head/sector fields stay
    // zero, so the tests rely on the sector numbers alone.
    entry[fat::MBR_ENTRY_STATUS] = entries[index].status;
    entry[fat::MBR_ENTRY_TYPE] = entries[index].type;
    fat::store_u32(entry, fat::MBR_ENTRY_FIRST_SECTOR, entries[index].first_sector);
    fat::store_u32(entry, fat::MBR_ENTRY_SECTOR_COUNT, entries[index].sector_count);
  }
  // Without these two bytes the sector does not count as a boot sector or a partition table.
  sector[510] = 0x55;
  sector[511] = 0xAA;
}

// A disk of 512-byte sectors with one volume built at `first_sector`.
struct PartitionedDisk {
  std::vector<uint8_t> bytes;
  // Counted in 512-byte sectors even if the volume's own sectors are larger, because partition
  // tables are written in that unit here.
  uint32_t first_sector = 0;
  uint32_t sector_count = 0;  // 512-byte sectors
};

// Formats the volume through a window onto a larger memory disk and returns the whole disk's
// bytes. No partition table is written; the caller adds one that suits its test. The start and the
// sectors after the volume are in 512-byte units and should be whole numbers of volume sectors, or
// the divisions round down.
PartitionedDisk build_partitioned(uint32_t first_sector, const image::VolumeLayout& volume_layout,
                                  uint32_t sectors_after = 0) {
  PartitionedDisk disk;
  disk.first_sector = first_sector;
  // A 16 MiB volume counts 32768 here, whether its own sectors have 512 or 2048 bytes.
  disk.sector_count = static_cast<uint32_t>(volume_layout.size_bytes() / 512);
  const uint32_t sector_bytes = volume_layout.bytes_per_sector;
  fat::MemoryDevice whole(
      sector_bytes,
      (static_cast<uint64_t>(first_sector + disk.sector_count + sectors_after) * 512) /
          sector_bytes);
  // Converts the start into the volume's own sectors: 2048 sectors of 512 bytes become sector 512
  // of a disk with 2048-byte sectors. The builder sees the window's first sector as its sector 0.
  fat::PartitionDevice window(whole, static_cast<uint64_t>(first_sector) * 512 / sector_bytes,
                              volume_layout.total_sectors);
  auto builder = image::VolumeBuilder::format(window, volume_layout);
  EXPECT_TRUE(builder.ok()) << builder.error();
  EXPECT_TRUE(builder->make_directory("\\PART").ok());
  // The tests compare what they read with pattern_bytes(5000, 21), so the size and seed here must
  // change together with theirs. The name needs a long-name entry, as it does not fit 8.3.
  EXPECT_TRUE(builder->add_file("\\PART\\Inside the partition.txt", pattern_bytes(5000, 21)).ok());
  disk.bytes = whole.bytes();
  return disk;
}

// The volume's file through our own code, for a check without mtools.
std::vector<uint8_t> read_part_file(fat::BlockDevice& device) {
  // Opens the volume that is already there rather than formatting it, then looks the file up and
  // follows its cluster chain.
  auto builder = image::VolumeBuilder::open(device);
  EXPECT_TRUE(builder.ok()) << builder.error();
  // An empty result makes the caller's comparison fail as well, and avoids using a builder that
  // was not made.
  if (!builder) return {};
  auto found = builder->find("\\PART\\Inside the partition.txt");
  EXPECT_TRUE(found.ok()) << found.error();
  if (!found) return {};
  std::vector<uint8_t> bytes;
  std::vector<uint8_t> cluster(builder->volume().cluster_size_bytes());
  for (uint32_t number : builder->volume().chain_clusters(found->start_cluster)) {
    EXPECT_EQ(builder->volume().read_cluster(number, cluster.data()), DeviceStatus::OK);
    // Whole clusters are appended, including the unused tail of the last one.
    bytes.insert(bytes.end(), cluster.begin(), cluster.end());
  }
  // Cuts off that tail: with 2048-byte clusters, 5000 bytes take three clusters, and 6144 bytes
  // shrink to 5000. The minimum keeps a chain that is too short from being padded with zeros, so
  // the comparison shows the missing data.
  bytes.resize(std::min<size_t>(bytes.size(), found->size_bytes));
  return bytes;
}

TEST(OpenVolume, AWholeVolumeImageIsTheVolume) {
  outside::TempDir dir;
  const std::string path = dir.file("whole.img");
  ASSERT_TRUE(outside::mkfs_fat(path, 32768, {"-F", "16", "-S", "2048"}).ok());
  auto found = fat::open_volume(path, std::nullopt);
  ASSERT_TRUE(found.ok()) << found.error();
  EXPECT_FALSE(found->partition_number.has_value());
  // Nothing passed to open_volume mentions 2048, so the sector size must come from the image
  // itself.
  EXPECT_EQ(found->device->sector_size_bytes(), 2048u);
  // 32768 KiB in sectors of 2048 bytes makes 16384 sectors.
  EXPECT_EQ(found->device->sector_count(), 32768u * 1024 / 2048);
  EXPECT_TRUE(fat::FatVolume::mount(*found->device).ok());
}

TEST(OpenVolume, FindsTheFatPartitionOfAnMbrDisk) {
  // The partition table counts in 512-byte sectors in both rounds, so the 2048-byte round checks
  // that the start and length are converted to the volume's sectors.
  for (uint32_t sector_bytes : {512u, 2048u}) {
    SCOPED_TRACE(sector_bytes);
    const auto layout = image::fat16_layout(16 * image::MIB, {.bytes_per_sector = sector_bytes,
                                                              .hidden_sectors = 2048})
                            .value();
    // The 64 extra sectors put 32 KiB of disk behind the partition, so the read past its end below
    // is stopped by the partition's limit and not by the end of the file.
    PartitionedDisk disk = build_partitioned(2048, layout, 64);
    // A Linux partition first, so that the FAT one has to be looked for.
    write_mbr(disk.bytes,
              {{0x00, 0x83, 1, 2047}, {0x80, 0x06, disk.first_sector, disk.sector_count}});
    outside::TempDir dir;
    const std::string path = dir.file("disk.img");
    ASSERT_TRUE(outside::write_file_bytes(path, disk.bytes));

    auto found = fat::open_volume(path, std::nullopt);
    ASSERT_TRUE(found.ok()) << found.error();
    // Partitions are numbered from 1 by their slot, so the FAT partition is 2 although it is the
    // first one suitable.
    EXPECT_EQ(found->partition_number, std::optional<int>(2));
    EXPECT_EQ(found->device->sector_size_bytes(), sector_bytes);
    EXPECT_EQ(found->device->sector_count(), layout.total_sectors);
    // Sector 0 of the volume is the partition's boot sector.
    std::vector<uint8_t> sector(sector_bytes);
    ASSERT_EQ(found->device->read_sectors(0, 1, sector.data()), DeviceStatus::OK);
    EXPECT_TRUE(
        std::equal(sector.begin(), sector.end(), disk.bytes.begin() + disk.first_sector * 512));
    EXPECT_EQ(fat::load_u32(sector.data(), fat::BPB_HIDDEN_SECTORS), 2048u);
    EXPECT_EQ(read_part_file(*found->device), pattern_bytes(5000, 21));
    // The partition's last sector is the volume's last; nothing past it is reachable.
    EXPECT_EQ(found->device->read_sectors(layout.total_sectors - 1, 1, sector.data()),
              DeviceStatus::OK);
    EXPECT_EQ(found->device->read_sectors(layout.total_sectors, 1, sector.data()),
              DeviceStatus::OUT_OF_RANGE);
    // Closing the device gives up the image's lock before mtools opens the same file.
    found.value().device.reset();

    // The volume on its own is clean, and mtools reads it at its offset too.
    const std::string alone = dir.file("alone.img");
    // Copies just the partition's bytes to a file of their own, since fsck.fat is to see a volume
    // that starts at byte 0.
    ASSERT_TRUE(outside::write_file_bytes(
        alone,
        std::vector<uint8_t>(disk.bytes.begin() + disk.first_sector * 512,
                             disk.bytes.begin() + (disk.first_sector + disk.sector_count) * 512)));
    outside::CommandResult fsck = outside::fsck_fat_clean(alone);
    EXPECT_TRUE(fsck.ok()) << fsck.output();
    // mtools takes the volume's place as a byte offset after "@@", here 2048 * 512 = 1048576.
    EXPECT_EQ(outside::mtype(path + "@@" + std::to_string(disk.first_sector * 512),
                             "\\PART\\Inside the partition.txt"),
              pattern_bytes(5000, 21));
  }
}

TEST(OpenVolume, UsesThePartitionAskedFor) {
  const auto layout = image::fat16_layout(8 * image::MIB, {.hidden_sectors = 64}).value();
  PartitionedDisk disk = build_partitioned(64, layout);
  const uint32_t volume_sectors = disk.sector_count;
  // The same volume is partition 3; partition 1 is an empty FAT-typed slot elsewhere.
  write_mbr(disk.bytes, {{0x00, 0x0E, 1, 63}, {}, {0x00, 0x83, 64, volume_sectors}});
  outside::TempDir dir;
  const std::string path = dir.file("chosen.img");
  ASSERT_TRUE(outside::write_file_bytes(path, disk.bytes));

  // Slot 3 has the Linux type 83h, yet it opens: a partition asked for by number is judged by its
  // contents and not by its type byte. The empty slot 2 still counts in the numbering.
  auto chosen = fat::open_volume(path, 3);
  ASSERT_TRUE(chosen.ok()) << chosen.error();
  EXPECT_EQ(chosen->partition_number, std::optional<int>(3));
  EXPECT_EQ(read_part_file(*chosen->device), pattern_bytes(5000, 21));
  // The image has to be released here, or each open below would be refused as in use instead of
  // for the reason under test.
  chosen.value().device.reset();

  struct Refusal {
    std::optional<int> number;
    const char* message_part;
  };
  // An empty slot and a number that does not exist get different messages. Without a number, the
  // search settles on partition 1 for its FAT type and reports that its contents are no volume; it
  // does not go on to the volume in partition 3.
  for (const Refusal& refusal : {Refusal{2, "partition 2 is empty"}, Refusal{5, "no partition 5"},
                                 Refusal{0, "no partition 0"},
                                 Refusal{std::nullopt, "partition 1: not a FAT12/FAT16 volume"}}) {
    auto refused = fat::open_volume(path, refusal.number);
    ASSERT_FALSE(refused.ok()) << refusal.message_part;
    EXPECT_NE(refused.error().find(refusal.message_part), std::string::npos) << refused.error();
  }
}

TEST(OpenVolume, LogicalPartitionsAreNumberedFromFive) {
  // The extended partition starts at sector 64; its first record holds a
  // Linux partition (5) and links to a second record at 64 + 20, whose FAT
  // partition (6) starts 43 sectors after that record.
  constexpr uint32_t EXTENDED_START = 64, SECOND_RECORD = 84, VOLUME_START = 127;
  // Both records, at sectors 64 and 84, lie before the volume at 127, so writing them later does
  // not damage it.
  const auto layout = image::fat16_layout(8 * image::MIB, {.hidden_sectors = VOLUME_START}).value();
  PartitionedDisk disk = build_partitioned(VOLUME_START, layout);
  // The extended partition runs from sector 64 to the end of the volume, which makes it 63 sectors
  // longer than the volume.
  const uint32_t extended_sectors = VOLUME_START + disk.sector_count - EXTENDED_START;
  write_mbr(disk.bytes, {{0x00, 0x83, 1, 63}, {0x00, 0x05, EXTENDED_START, extended_sectors}});
  // The two entries count from different places. The Linux partition's start is relative to this
  // record, so 1 means sector 65, while the link is relative to the start of the extended
  // partition, so 20 means sector 84.
  write_mbr(disk.bytes, {{0x00, 0x83, 1, 10}, {0x00, 0x05, SECOND_RECORD - EXTENDED_START, 60}},
            EXTENDED_START);
  // Relative to the second record: 127 - 84 = 43. The partition's length comes from this entry and
  // not from the link's 60 sectors, which would be too few.
  write_mbr(disk.bytes, {{0x00, 0x06, VOLUME_START - SECOND_RECORD, disk.sector_count}},
            SECOND_RECORD);
  outside::TempDir dir;
  const std::string path = dir.file("logical.img");
  ASSERT_TRUE(outside::write_file_bytes(path, disk.bytes));

  // With no number given, the search must pass over the Linux partitions 1 and 5 and arrive at 6,
  // the same one that is then asked for directly.
  for (std::optional<int> asked : {std::optional<int>(), std::optional<int>(6)}) {
    auto found = fat::open_volume(path, asked);
    ASSERT_TRUE(found.ok()) << found.error();
    EXPECT_EQ(found->partition_number, std::optional<int>(6));
    EXPECT_EQ(found->device->sector_count(), layout.total_sectors);
    EXPECT_EQ(read_part_file(*found->device), pattern_bytes(5000, 21));
  }
  struct Refusal {
    int number;
    const char* message_part;
  };
  // Slot 3 exists in the main table but is empty, while 7 lies beyond the last logical partition,
  // hence the different wording.
  for (const Refusal& refusal :
       {Refusal{5, "partition 5: not a FAT12/FAT16 volume"}, Refusal{7, "no partition 7"},
        Refusal{3, "partition 3 is empty"}}) {
    auto refused = fat::open_volume(path, refusal.number);
    ASSERT_FALSE(refused.ok()) << refusal.number;
    EXPECT_NE(refused.error().find(refusal.message_part), std::string::npos) << refused.error();
  }

  // A chain that links back to its own first record ends there.
  write_mbr(disk.bytes, {{0x00, 0x83, 1, 10}, {0x00, 0x05, 0, 60}}, EXTENDED_START);
  ASSERT_TRUE(outside::write_file_bytes(path, disk.bytes));
  // The link of 0 leads back to sector 64, the record it stands in. Partition 5 is then the last
  // one, and the open must come back with an error instead of following the chain forever.
  auto looped = fat::open_volume(path, 6);
  ASSERT_FALSE(looped.ok());
  EXPECT_NE(looped.error().find("no partition 6"), std::string::npos) << looped.error();
}

TEST(OpenVolume, AnOffsetNamesTheVolumeStart) {
  const auto layout = image::fat16_layout(8 * image::MIB, {.hidden_sectors = 64}).value();
  PartitionedDisk disk = build_partitioned(64, layout);
  // The type is Linux, so the search by type would not choose this partition; the offset alone
  // leads to the volume.
  write_mbr(disk.bytes, {{0x00, 0x83, 64, disk.sector_count}});
  outside::TempDir dir;
  const std::string path = dir.file("offset.img");
  ASSERT_TRUE(outside::write_file_bytes(path, disk.bytes));

  auto found = fat::open_volume(path, fat::VolumePlace{std::nullopt, 64 * 512});
  ASSERT_TRUE(found.ok()) << found.error();
  // A volume found by offset reports no partition number, even though a table entry starts at the
  // same sector.
  EXPECT_FALSE(found->partition_number);
  EXPECT_EQ(read_part_file(*found->device), pattern_bytes(5000, 21));
  found.value().device.reset();
  struct Refusal {
    uint64_t offset;
    const char* message_part;
  };
  // Each offset fails a different check: 63 * 512 is aligned but points at an empty sector, 100 is
  // not aligned, and the image's size is the first byte past its end.
  for (const Refusal& refusal :
       {Refusal{63 * 512, "not a FAT12/FAT16"}, Refusal{100, "multiple of 512"},
        Refusal{disk.bytes.size(), "outside the image"}}) {
    auto refused = fat::open_volume(path, fat::VolumePlace{std::nullopt, refusal.offset});
    ASSERT_FALSE(refused.ok()) << refusal.offset;
    EXPECT_NE(refused.error().find(refusal.message_part), std::string::npos) << refused.error();
  }
}

TEST(OpenVolume, ImageOffsetTakesByteCountsAndBinarySuffixes) {
  struct Case {
    const char* argument;
    std::optional<uint64_t> offset;  // none: refused
    // Null marks an argument that must be refused. An empty offset alone does not, because a plain
    // "hd.img" is accepted and simply has no offset.
    const char* path;
  };
  // The split is made at the last "@@", so "a@@b.img@@1k" keeps "a@@b.img" as its path.
  // 17179869184G is 2^34 * 2^30 = 2^64, which wraps to 0 in 64 bits and would pass as a multiple
  // of 512, so the overflow has to be noticed separately. "@@1M" has a good offset but no path.
  const Case cases[] = {
      {"hd.img@@32256", 32256, "hd.img"},
      {"hd.img@@63k", 63 * 1024, "hd.img"},
      {"hd.img@@63K", 63 * 1024, "hd.img"},
      {"hd.img@@1M", 1024 * 1024, "hd.img"},
      {"hd.img@@1m", 1024 * 1024, "hd.img"},
      {"hd.img@@2G", 2ull << 30, "hd.img"},
      {"hd.img@@0", 0, "hd.img"},
      {"a@@b.img@@1k", 1024, "a@@b.img"},
      {"hd.img", std::nullopt, "hd.img"},
      // Refused: not a multiple of 512 once multiplied, no digits, other
      // suffixes, a suffix given twice, a count past 64 bits.
      {"hd.img@@1000", std::nullopt, nullptr},
      {"hd.img@@K", std::nullopt, nullptr},
      {"hd.img@@1T", std::nullopt, nullptr},
      {"hd.img@@1KB", std::nullopt, nullptr},
      {"hd.img@@1kk", std::nullopt, nullptr},
      {"hd.img@@-1M", std::nullopt, nullptr},
      {"hd.img@@ 1M", std::nullopt, nullptr},
      {"hd.img@@17179869184G", std::nullopt, nullptr},
      {"@@1M", std::nullopt, nullptr},
  };
  for (const Case& test : cases) {
    fat::ImagePlace place = fat::split_image_offset(test.argument);
    if (test.path == nullptr) {
      EXPECT_FALSE(place.error.empty()) << test.argument;
      // All refusals share the message that explains the accepted form, whichever rule was broken.
      EXPECT_NE(place.error.find("multiple of 512"), std::string::npos) << place.error;
      EXPECT_EQ(place.error.find('\n'), std::string::npos) << place.error;
      // A refused argument makes no promise about the path and offset, so they are not compared.
      continue;
    }
    EXPECT_TRUE(place.error.empty()) << test.argument << ": " << place.error;
    EXPECT_EQ(place.path, test.path) << test.argument;
    EXPECT_EQ(place.offset_bytes, test.offset) << test.argument;
  }
}

TEST(OpenVolume, ImagesWithoutAVolumeAreRefusedClearly) {
  outside::TempDir dir;
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    const char* message_part;
  };
  std::vector<uint8_t> linux_only(64 * 512, 0);
  write_mbr(linux_only, {{0x80, 0x83, 1, 63}});
  // The entry is well formed and has a FAT type, but starts at sector 1000 of an image that has
  // 64.
  std::vector<uint8_t> past_the_end(64 * 512, 0);
  write_mbr(past_the_end, {{0x80, 0x06, 1000, 100}});
  // The floppy's bytes are copied before the temporary volume goes away. Its boot signature stays
  // in place, so the refusal must name the bad sector size rather than say that there is no boot
  // sector.
  std::vector<uint8_t> broken_boot = format_floppy(image::Floppy::SIZE_360K).device->bytes();
  fat::store_u16(broken_boot.data(), fat::BPB_BYTES_PER_SECTOR, 300);
  const Case cases[] = {
      {"empty file", {}, "shorter than one sector"},
      {"zeros", std::vector<uint8_t>(64 * 512, 0), "no boot sector and no partition table"},
      {"garbage", pattern_bytes(64 * 512, 5), "no boot sector and no partition table"},
      {"only a Linux partition", linux_only, "no FAT12/FAT16 partition"},
      {"a partition past the end", past_the_end, "outside the image"},
      {"a broken boot sector", broken_boot, "bytes per sector is 300"},
  };
  for (const Case& test_case : cases) {
    const std::string path = dir.file("bad.img");
    ASSERT_TRUE(outside::write_file_bytes(path, test_case.bytes));
    auto refused = fat::open_volume(path, std::nullopt);
    ASSERT_FALSE(refused.ok()) << test_case.name;
    EXPECT_NE(refused.error().find(test_case.message_part), std::string::npos)
        << test_case.name << ": " << refused.error();
    // rfind with position 0 matches only at the beginning, so this requires the message to start
    // with the image's path.
    EXPECT_EQ(refused.error().rfind(path, 0), 0u)
        << "the message names the image: " << refused.error();
  }
  auto missing = fat::open_volume(dir.file("missing.img"), std::nullopt);
  ASSERT_FALSE(missing.ok());
  EXPECT_NE(missing.error().find("No such file"), std::string::npos) << missing.error();
  auto folder = fat::open_volume(dir.path(), std::nullopt);
  ASSERT_FALSE(folder.ok());
  EXPECT_NE(folder.error().find("directory"), std::string::npos) << folder.error();

  outside::TempDir fat32_dir;
  const std::string fat32 = fat32_dir.file("fat32.img");
  ASSERT_TRUE(outside::mkfs_fat(fat32, 65536, {"-F", "32"}).ok());
  // A FAT32 volume must be named as such, not reported as an image without a volume.
  auto fat32_refused = fat::open_volume(fat32, std::nullopt);
  ASSERT_FALSE(fat32_refused.ok());
  EXPECT_NE(fat32_refused.error().find("FAT32"), std::string::npos) << fat32_refused.error();
}

TEST(ImageLock, ASecondOpenOfAHeldImageSaysItIsInUse) {
  outside::TempDir dir;
  const std::string path = dir.file("locked.img");
  ASSERT_TRUE(outside::mkfs_fat(path, 1440, {"-F", "12"}).ok());
  const std::vector<uint8_t> before = outside::read_file_bytes(path);
  {
    // Holds the lock until the end of this block; the open after the block shows that it was given
    // up.
    auto first = fat::open_volume(path, std::nullopt);
    ASSERT_TRUE(first.ok()) << first.error();
    // The lock has to work between two opens in one process too. POSIX record locks belong to the
    // process and would let this one through.
    auto second = fat::open_volume(path, std::nullopt);
    ASSERT_FALSE(second.ok());
    EXPECT_NE(second.error().find("in use"), std::string::npos) << second.error();
    EXPECT_EQ(second.error().find('\n'), std::string::npos);
    // Read-only opens and new images over it are refused the same way.
    auto read_only = fat::ImageFile::open(path, fat::ImageAccess::READ_ONLY);
    ASSERT_FALSE(read_only.ok());
    EXPECT_NE(read_only.error().find("in use"), std::string::npos) << read_only.error();
    // Creating must take the lock before it cuts or resizes the file; the comparison after the
    // block would show an image that was emptied first.
    auto overwrite = fat::ImageFile::create(path, 4096);
    ASSERT_FALSE(overwrite.ok());
    EXPECT_NE(overwrite.error().find("in use"), std::string::npos) << overwrite.error();
    // Another process sees the lock too.
    outside::CommandResult other = outside::run_command({"flock", "-n", "-x", path, "true"});
    EXPECT_NE(other.exit_status, 0) << other.output();
  }
  EXPECT_EQ(outside::read_file_bytes(path), before) << "a refused open changed the image";
  auto after = fat::open_volume(path, std::nullopt);
  EXPECT_TRUE(after.ok()) << "the lock outlived its holder: " << after.error();
}

TEST(ImageFileDevice, AnImageThatCannotBeWrittenIsReadOnly) {
  outside::TempDir dir;
  const std::string path = dir.file("ro.img");
  ASSERT_TRUE(outside::mkfs_fat(path, 1440, {"-F", "12"}).ok());
  const std::vector<uint8_t> before = outside::read_file_bytes(path);
  // Shared by both ways of becoming read-only. A failed ASSERT leaves just this lambda, and the
  // test goes on after the call.
  auto check_read_only = [&](fat::VolumeDevice& found) {
    EXPECT_TRUE(found.device->is_read_only());
    std::vector<uint8_t> sector(512);
    EXPECT_EQ(found.device->read_sectors(19, 1, sector.data()), DeviceStatus::OK);
    EXPECT_EQ(found.device->write_sectors(19, 1, sector.data()), DeviceStatus::READ_ONLY);
    auto volume = fat::FatVolume::mount(*found.device);
    ASSERT_TRUE(volume.ok());
    EXPECT_TRUE(volume->is_read_only());
    // The volume has free clusters, so the outcome must be a device error and not a full disk.
    EXPECT_EQ(volume->allocate_cluster(0).outcome, fat::AllocationOutcome::DEVICE_ERROR);
  };
  {
    // The block closes this device before the second part opens the same path, which its lock
    // would otherwise prevent.
    auto asked = fat::open_volume(path, std::nullopt, fat::ImageAccess::READ_ONLY);
    ASSERT_TRUE(asked.ok()) << asked.error();
    check_read_only(asked.value());
  }
  // Root may write to a file whatever its mode bits say, so removing the write permission would
  // not make the image read-only for it.
  if (::geteuid() != 0) {
    ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
    // Read-only access is not asked for here; the open falls back to it when the file cannot be
    // opened for writing.
    auto fallen_back = fat::open_volume(path, std::nullopt);
    ASSERT_TRUE(fallen_back.ok()) << fallen_back.error();
    check_read_only(fallen_back.value());
  }
  EXPECT_EQ(outside::read_file_bytes(path), before);
}

TEST(ImageFileDevice, WritesReachTheFileAtOnce) {
  outside::TempDir dir;
  const std::string path = dir.file("through.img");
  ASSERT_TRUE(outside::mkfs_fat(path, 1440, {"-F", "12"}).ok());
  auto found = fat::open_volume(path, std::nullopt);
  ASSERT_TRUE(found.ok()) << found.error();
  std::vector<uint8_t> sector(512, 0x3C);
  ASSERT_EQ(found->device->write_sectors(2000, 1, sector.data()), DeviceStatus::OK);
  // Read by another program while the device is still open.
  const std::vector<uint8_t> seen = outside::read_file_bytes(path);
  // Writing in place must not change the file's length, and sector 2000 must appear at byte
  // 1024000.
  ASSERT_EQ(seen.size(), 1440u * 1024);
  EXPECT_TRUE(std::equal(sector.begin(), sector.end(), seen.begin() + 2000 * 512));
  EXPECT_EQ(found->device->write_sectors(2880, 1, sector.data()), DeviceStatus::OUT_OF_RANGE);
  // Starts on the last sector but asks for two. The buffer holds a single sector, so the whole
  // range must be checked before data is copied.
  EXPECT_EQ(found->device->read_sectors(2879, 2, sector.data()), DeviceStatus::OUT_OF_RANGE);
}

}  // namespace
}  // namespace fat_test
