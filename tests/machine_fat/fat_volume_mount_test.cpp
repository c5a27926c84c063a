// Mounting: the geometry of volumes made by mkfs.fat, and volumes refused.

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <regex>

#include "machine/fat/bytes.h"
#include "machine/fat/fat_volume.h"
#include "machine/fat/image_file_device.h"
#include "machine/fat/memory_device.h"
#include "machine_fat/fat_fixtures.h"

namespace fat_test {
namespace {

using fat::FatType;

// Searches the report for the pattern and converts its first capture group, so each pattern passed
// in needs one group of digits. "has 2 12-bit FATs" gives 2 for a group around the first number
// and 12 for one around the second.
uint32_t number_after(const std::string& text, const std::string& pattern) {
  std::smatch match;
  if (!std::regex_search(text, match, std::regex(pattern))) {
    // Records a failure without ending the test and returns 0, so the remaining fields are still
    // compared and one changed phrase in the report shows up beside the others.
    ADD_FAILURE() << "no \"" << pattern << "\" in mkfs.fat's report:\n" << text;
    return 0;
  }
  return static_cast<uint32_t>(std::stoul(match[1].str()));
}

struct MkfsCase {
  const char* name;
  uint64_t size_kib;
  std::vector<std::string> options;
};

// Carries no state of its own; it exists so that the test body can run once per MkfsCase.
class FatVolumeMkfsGeometry : public ::testing::TestWithParam<MkfsCase> {};

// mkfs.fat -v reports the layout it wrote; the mount must compute the same.
TEST_P(FatVolumeMkfsGeometry, MatchesWhatMkfsWrote) {
  const MkfsCase& test_case = GetParam();
  outside::TempDir dir;
  const std::string path = dir.file("mkfs.img");
  std::vector<std::string> options = test_case.options;
  options.push_back("-v");
  outside::CommandResult made = outside::mkfs_fat(path, test_case.size_kib, options);
  ASSERT_TRUE(made.ok()) << made.output();
  const std::string& report = made.stdout_text;

  // The device needs its sector size before the mount has read the boot sector, so the size is
  // taken from the report. Cases without -S therefore need no default written down here.
  const uint32_t sector_bytes = number_after(report, R"(logical sector size is (\d+))");
  auto file = fat::ImageFile::open(path);
  ASSERT_TRUE(file.ok()) << file.error();
  fat::ImageFileDevice device(std::move(file).value(), sector_bytes);
  auto volume = fat::FatVolume::mount(device);
  ASSERT_TRUE(volume.ok()) << volume.error();
  const fat::Geometry& geometry = volume->geometry();

  EXPECT_EQ(geometry.bytes_per_sector, sector_bytes);
  EXPECT_EQ(geometry.total_sectors, number_after(report, R"(with (\d+) sectors?)"));
  EXPECT_EQ(geometry.fat_count, number_after(report, R"(has (\d+) \d+-bit FATs?)"));
  EXPECT_EQ(geometry.fat_bits(), number_after(report, R"(has \d+ (\d+)-bit FATs?)"));
  // The patterns accept both "sector" and "sectors", since the report's wording follows the
  // number.
  EXPECT_EQ(geometry.sectors_per_cluster,
            number_after(report, R"(and (\d+) sectors? per cluster)"));
  EXPECT_EQ(geometry.sectors_per_fat, number_after(report, R"(FAT size is (\d+) sectors?)"));
  EXPECT_EQ(geometry.cluster_count, number_after(report, R"(provides (\d+) clusters)"));
  EXPECT_EQ(geometry.reserved_sectors, number_after(report, R"(There (?:is|are) (\d+) reserved)"));
  EXPECT_EQ(geometry.root_entry_count, number_after(report, R"(contains (\d+) slots)"));
  EXPECT_EQ(geometry.root_sector_count, number_after(report, R"(uses (\d+) sectors?)"));
  // These sums tie the derived fields to the ones checked above: reserved sectors, then the FATs,
  // then the root directory, then data. With 1 reserved sector, two FATs of 9 and a root of 14,
  // the root starts at 19 and the data at 33.
  EXPECT_EQ(geometry.first_root_sector,
            geometry.reserved_sectors + geometry.fat_count * geometry.sectors_per_fat);
  EXPECT_EQ(geometry.first_data_sector, geometry.first_root_sector + geometry.root_sector_count);
  EXPECT_EQ(geometry.cluster_size_bytes, geometry.sectors_per_cluster * sector_bytes);
  // Cluster numbers start at 2, so cluster 2 must lie exactly at the start of the data area.
  EXPECT_EQ(volume->cluster_first_sector(2), geometry.first_data_sector);
}

// Sizes are in KiB, so 1440 with 2048-byte sectors makes a volume of 720 sectors. The last case
// leaves the usual two FATs and 512 root entries: 1024 entries of 32 bytes fill 64 sectors of 512
// bytes.
INSTANTIATE_TEST_SUITE_P(
    Mkfs, FatVolumeMkfsGeometry,
    ::testing::Values(
        MkfsCase{"Fat12Sector512", 1440, {"-F", "12"}},
        MkfsCase{"Fat12Sector2048", 1440, {"-F", "12", "-S", "2048"}},
        MkfsCase{"Fat12Sector4096", 2880, {"-F", "12", "-S", "4096"}},
        MkfsCase{"Fat16Sector512", 32768, {"-F", "16"}},
        MkfsCase{"Fat16Sector2048", 65536, {"-F", "16", "-S", "2048"}},
        MkfsCase{"Fat16BigClusters", 131072, {"-F", "16", "-s", "32"}},
        MkfsCase{"Fat16OneFatManyRootEntries", 16384, {"-F", "16", "-f", "1", "-r", "1024"}}),
    [](const ::testing::TestParamInfo<MkfsCase>& param_info) {
      // GoogleTest accepts only letters, digits and underscores in these names and requires them
      // to be unique within the suite, so a new case must keep to that.
      return std::string(param_info.param.name);
    });

TEST(FatVolumeMount, FatTypeFollowsTheClusterCount) {
  outside::TempDir dir;
  struct Case {
    uint64_t size_kib;
    std::vector<std::string> options;
    FatType expected;
  };
  // 1440 KiB is 2880 sectors, too few for FAT16's minimum of 4085 clusters at any cluster size.
  // 16384 KiB in clusters of four sectors gives nearly 8192 clusters, well inside the FAT16 range.
  for (const Case& test_case : {Case{1440, {"-F", "12"}, FatType::FAT12},
                                Case{16384, {"-F", "16", "-s", "4"}, FatType::FAT16}}) {
    const std::string path = dir.file("type.img");
    ASSERT_TRUE(outside::mkfs_fat(path, test_case.size_kib, test_case.options).ok());
    auto file = fat::ImageFile::open(path);
    ASSERT_TRUE(file.ok()) << file.error();
    // The device is local to the loop body, so the image is closed before the next turn formats
    // the same path again.
    fat::ImageFileDevice device(std::move(file).value(), 512);
    auto volume = fat::FatVolume::mount(device);
    ASSERT_TRUE(volume.ok()) << volume.error();
    EXPECT_EQ(volume->fat_type(), test_case.expected) << test_case.size_kib << " KiB";
  }
}

// A volume the mount must refuse, built by spoiling a good one.
struct BadVolumeCase {
  const char* name;
  // Edits a copy of the good image in place; it may also resize it, as the truncated and empty
  // cases do.
  std::function<void(std::vector<uint8_t>&)> spoil;
  // A fragment the error must contain, not the whole message.
  const char* message_part;
};

// Formats 4 MiB in memory and returns a copy of the bytes, because the device ends with this
// function.
std::vector<uint8_t> good_fat16_bytes() {
  auto layout = image::fat16_layout(4 * image::MIB).value();
  fat::MemoryDevice device(512, layout.total_sectors);
  EXPECT_TRUE(image::format_volume(device, layout).ok());
  return device.bytes();
}

void set_u16(std::vector<uint8_t>& bytes, uint32_t offset, uint16_t value) {
  fat::store_u16(bytes.data(), offset, value);
}

// Most cases change a single field and leave the others valid, so that the refusal can be traced
// to that field. When adding one, make sure that no other check would refuse the volume with a
// different message.
const BadVolumeCase BAD_VOLUMES[] = {
    {"zero sector size", [](auto& b) { set_u16(b, fat::BPB_BYTES_PER_SECTOR, 0); },
     "bytes per sector is 0"},
    {"odd sector size", [](auto& b) { set_u16(b, fat::BPB_BYTES_PER_SECTOR, 513); },
     "bytes per sector is 513"},
    {"sector size 65535", [](auto& b) { set_u16(b, fat::BPB_BYTES_PER_SECTOR, 65535); },
     "bytes per sector is 65535"},
    {"sector size 256", [](auto& b) { set_u16(b, fat::BPB_BYTES_PER_SECTOR, 256); },
     "bytes per sector is 256"},
    {"sector size 8192", [](auto& b) { set_u16(b, fat::BPB_BYTES_PER_SECTOR, 8192); },
     "bytes per sector is 8192"},
    {"no sectors per cluster", [](auto& b) { b[fat::BPB_SECTORS_PER_CLUSTER] = 0; },
     "sectors per cluster is 0"},
    {"three sectors per cluster", [](auto& b) { b[fat::BPB_SECTORS_PER_CLUSTER] = 3; },
     "sectors per cluster is 3"},
    {"no reserved sector", [](auto& b) { set_u16(b, fat::BPB_RESERVED_SECTORS, 0); },
     "no reserved sector"},
    {"no FAT", [](auto& b) { b[fat::BPB_FAT_COUNT] = 0; }, "no FAT"},
    {"FAT too small", [](auto& b) { set_u16(b, fat::BPB_SECTORS_PER_FAT, 1); }, "FAT is too small"},
    {"FAT32 by its BPB",
     [](auto& b) {
       // Both fields have to be zero for this message. The next case clears the FAT size alone and
       // expects a different one.
       set_u16(b, fat::BPB_SECTORS_PER_FAT, 0);
       set_u16(b, fat::BPB_ROOT_ENTRY_COUNT, 0);
     },
     "a FAT32 volume: only FAT12 and FAT16"},
    {"no FAT size", [](auto& b) { set_u16(b, fat::BPB_SECTORS_PER_FAT, 0); },
     "not a FAT12/FAT16 volume: no FAT size"},
    {"FAT32 by cluster count",
     [](auto& b) {
       // A zero 16-bit count hands over to the 32-bit one. 8388608 sectors at one per cluster are
       // far beyond FAT16's limit of 65524 clusters. The count also exceeds the 4 MiB image, yet
       // the message must speak of FAT32.
       set_u16(b, fat::BPB_TOTAL_SECTORS_16, 0);
       fat::store_u32(b.data(), fat::BPB_TOTAL_SECTORS_32, 8 * 1024 * 1024);
       b[fat::BPB_SECTORS_PER_CLUSTER] = 1;
     },
     "FAT32"},
    {"exFAT", [](auto& b) { std::memcpy(b.data() + fat::BPB_OEM_NAME, "EXFAT   ", 8); },
     "an exFAT volume"},
    {"NTFS", [](auto& b) { std::memcpy(b.data() + fat::BPB_OEM_NAME, "NTFS    ", 8); },
     "an NTFS volume"},
    {"no sectors",
     [](auto& b) {
       set_u16(b, fat::BPB_TOTAL_SECTORS_16, 0);
       fat::store_u32(b.data(), fat::BPB_TOTAL_SECTORS_32, 0);
     },
     "no sectors"},
    {"FATs fill the volume", [](auto& b) { set_u16(b, fat::BPB_TOTAL_SECTORS_16, 50); },
     "no room for data"},
    {"less than a cluster of data",
     [](auto& b) {
       // The geometry is read before the fields change. Three data sectors are then left for
       // clusters of four, which makes zero whole clusters although the data area is not empty.
       const auto geometry = fat::parse_boot_sector(b.data()).value();
       b[fat::BPB_SECTORS_PER_CLUSTER] = 4;
       set_u16(b, fat::BPB_TOTAL_SECTORS_16, static_cast<uint16_t>(geometry.first_data_sector + 3));
     },
     "no whole cluster"},
    {"not a disk's media byte", [](auto& b) { b[fat::BPB_MEDIA] = 0x12; }, "media descriptor 12h"},
    {"truncated image", [](auto& b) { b.resize(b.size() / 2); }, "truncated"},
    {"all zero", [](auto& b) { std::fill(b.begin(), b.end(), 0); }, "not a FAT12/FAT16 volume"},
    {"garbage", [](auto& b) { b = pattern_bytes(b.size(), 7); }, "not a FAT12/FAT16 volume"},
    {"empty image", [](auto& b) { b.clear(); }, "empty"},
};

TEST(FatVolumeMount, RefusesBadVolumesWithAMessage) {
  const std::vector<uint8_t> good = good_fat16_bytes();
  {
    // The unspoiled volume has to mount first; otherwise each refusal below could come from the
    // common starting image.
    fat::MemoryDevice device(512, good);
    ASSERT_TRUE(fat::FatVolume::mount(device).ok());
  }
  for (const BadVolumeCase& bad : BAD_VOLUMES) {
    // A fresh copy for each case keeps one case's damage out of the next.
    std::vector<uint8_t> bytes = good;
    bad.spoil(bytes);
    fat::MemoryDevice device(512, bytes);
    auto volume = fat::FatVolume::mount(device);
    ASSERT_FALSE(volume.ok()) << bad.name;
    EXPECT_NE(volume.error().find(bad.message_part), std::string::npos)
        << bad.name << ": message was \"" << volume.error() << "\"";
    // Messages must stay on one line, whatever the boot sector contains.
    EXPECT_EQ(volume.error().find('\n'), std::string::npos) << bad.name;
  }
}

TEST(FatVolumeMount, RefusesARealFat32Volume) {
  outside::TempDir dir;
  const std::string path = dir.file("fat32.img");
  ASSERT_TRUE(outside::mkfs_fat(path, 65536, {"-F", "32"}).ok());
  auto file = fat::ImageFile::open(path);
  ASSERT_TRUE(file.ok()) << file.error();
  fat::ImageFileDevice device(std::move(file).value(), 512);
  auto volume = fat::FatVolume::mount(device);
  ASSERT_FALSE(volume.ok());
  // Compared in full, unlike the table's fragments, on a volume that mkfs.fat made rather than on
  // edited fields.
  EXPECT_EQ(volume.error(), "a FAT32 volume: only FAT12 and FAT16 are supported");
}

TEST(FatVolumeMount, RefusesADeviceWhoseSectorsDifferFromTheBootSector) {
  std::vector<uint8_t> bytes = good_fat16_bytes();
  // 4 MiB divides evenly into 2048-byte sectors, so the size is no reason to refuse. The mismatch
  // is, and the message must give the boot sector's 512.
  fat::MemoryDevice device(2048, bytes);
  auto volume = fat::FatVolume::mount(device);
  ASSERT_FALSE(volume.ok());
  EXPECT_NE(volume.error().find("512 bytes per sector"), std::string::npos) << volume.error();
}

}  // namespace
}  // namespace fat_test
