// The volume builder, checked with the outside tools: fsck.fat -n must find
// nothing wrong, and mtools must read back what was put in.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <set>

#include "machine/fat/directory_entry.h"
#include "machine/fat/names.h"
#include "machine_fat/fat_fixtures.h"
#include "support/numbered_files.h"

namespace fat_test {
namespace {

using image::Floppy;
using image::MIB;

// The layout is made by a stored call and not held as a value, so a refusal shows up inside the
// test, under the trace that names the case.
struct LayoutCase {
  std::string name;
  std::function<fat::Result<image::VolumeLayout>()> make;
  fat::FatType type;
};

// Five floppies in three sector sizes give 15 FAT12 cases, and four FAT16 cases follow. The type
// is written down per case, because the test compares it with what the mounted volume derives.
std::vector<LayoutCase> small_layouts() {
  std::vector<LayoutCase> cases;
  const std::pair<Floppy, const char*> floppies[] = {{Floppy::SIZE_360K, "360K"},
                                                     {Floppy::SIZE_720K, "720K"},
                                                     {Floppy::SIZE_1200K, "1200K"},
                                                     {Floppy::SIZE_1440K, "1440K"},
                                                     {Floppy::SIZE_2880K, "2880K"}};
  for (auto [floppy, name] : floppies) {
    for (uint32_t sector_bytes : {512u, 2048u, 4096u}) {
      cases.push_back({std::string(name) + "/" + std::to_string(sector_bytes),
                       [floppy, sector_bytes] {
                         // Both values are captured by copy: the call is made after the loops have
                         // ended, when references to their variables would dangle.
                         return image::floppy_layout(floppy, {.bytes_per_sector = sector_bytes});
                       },
                       fat::FatType::FAT12});
    }
  }
  cases.push_back({"FAT16 4M", [] { return image::fat16_layout(4 * MIB); }, fat::FatType::FAT16});
  // 16 MiB in 2048-byte sectors is 8192 sectors, so one-sector clusters stay well above the 4085
  // that FAT16 needs. The next case reaches the same 8192 with 32 MiB in 4096-byte sectors.
  cases.push_back({"FAT16 16M/2048",
                   [] { return image::fat16_layout(16 * MIB, {.bytes_per_sector = 2048}); },
                   fat::FatType::FAT16});
  cases.push_back(
      {"FAT16 32M/4096 1 FAT",
       [] { return image::fat16_layout(32 * MIB, {.bytes_per_sector = 4096, .fat_count = 1}); },
       fat::FatType::FAT16});
  // With 512-byte sectors, two per cluster make the 1K clusters of the name, and 1024 root entries
  // of 32 bytes take 64 sectors.
  cases.push_back({"FAT16 24M 1K clusters 1024 root",
                   [] {
                     return image::fat16_layout(
                         24 * MIB, {.sectors_per_cluster = 2, .root_entry_count = 1024});
                   },
                   fat::FatType::FAT16});
  return cases;
}

// The expected values come from the layout and the actual ones from the geometry of the mounted
// volume, so a boot sector field written wrongly shows up as a difference between the two.
TEST(VolumeBuilderFormat, EverySmallLayoutIsCleanAndMountsAsBuilt) {
  for (const LayoutCase& test_case : small_layouts()) {
    SCOPED_TRACE(test_case.name);
    auto layout = test_case.make();
    // The checks that later lines depend on are ASSERTs: a refused layout has no value to format,
    // and without a builder there is no volume to ask.
    ASSERT_TRUE(layout.ok()) << layout.error();
    MemoryVolume made = format_memory(layout.value());
    ASSERT_TRUE(made.builder.has_value());
    const fat::Geometry& geometry = made.volume().geometry();
    EXPECT_EQ(geometry.fat_type, test_case.type);
    EXPECT_EQ(geometry.bytes_per_sector, layout->bytes_per_sector);
    EXPECT_EQ(geometry.total_sectors, layout->total_sectors);
    EXPECT_EQ(geometry.root_entry_count, layout->root_entry_count);
    // Must come before the additions below: a fresh volume has no cluster in use, whereas the
    // directory and the file each take some.
    EXPECT_EQ(made.volume().free_cluster_count(), geometry.cluster_count);
    // A file and a directory, so that fsck also walks a chain and a directory.
    ASSERT_TRUE(made.builder->make_directory("\\SUB").ok());
    // In the 1440K layout with 512-byte sectors a cluster is one sector, so 3000 bytes need a
    // chain of six.
    ASSERT_TRUE(made.builder->add_file("\\SUB\\DATA.BIN", pattern_bytes(3000, 1)).ok());
    EXPECT_TRUE(fsck_clean(*made.device));
  }
}

// Capacity is sectors times sector size, with K meaning 1024 bytes: 1440 * 1024 = 1474560.
TEST(VolumeBuilderFormat, FloppyPresetsHaveTheirCapacity) {
  const std::pair<Floppy, uint64_t> sizes[] = {{Floppy::SIZE_360K, 368640},
                                               {Floppy::SIZE_720K, 737280},
                                               {Floppy::SIZE_1200K, 1228800},
                                               {Floppy::SIZE_1440K, 1474560},
                                               {Floppy::SIZE_2880K, 2949120}};
  for (auto [floppy, bytes] : sizes) {
    auto layout = image::floppy_layout(floppy);
    ASSERT_TRUE(layout.ok());
    EXPECT_EQ(layout->size_bytes(), bytes);
    EXPECT_EQ(layout->fat_type, fat::FatType::FAT12);
  }
  // The classic 1.44M layout, as mkfs.fat also writes it.
  auto classic = image::floppy_layout(Floppy::SIZE_1440K).value();
  EXPECT_EQ(classic.sectors_per_cluster, 1u);
  EXPECT_EQ(classic.root_entry_count, 224u);
  // Of 2880 sectors, 1 is reserved, 18 go to two FATs and 14 to the root (224 * 32 bytes), which
  // leaves 2847 clusters. With the two reserved entries that is 2849 entries of 12 bits, about
  // 4274 bytes, which needs 9 sectors and not 8.
  EXPECT_EQ(classic.sectors_per_fat, 9u);
  EXPECT_EQ(classic.media_descriptor, 0xF0);
}

// Large volumes go to sparse image files: only the FATs and root are written.
TEST(VolumeBuilderFormat, LargeFat16VolumesInImageFilesAreClean) {
  outside::TempDir dir;
  // The last size sits at an edge: 2048 MiB in 32 KiB clusters is 65536 clusters before the FATs
  // and root are taken off, next to the 65524 that FAT16 can have.
  for (uint64_t size : {512 * MIB, 2047 * MIB, 2048 * MIB}) {
    SCOPED_TRACE(size);
    auto layout = image::fat16_layout(size);
    ASSERT_TRUE(layout.ok()) << layout.error();
    const std::string path = dir.file("big.img");
    {
      // The device and the builder live in this block so that both are gone before fsck.fat and
      // mtype open the file by its path. The builder works through a reference to the device, so
      // it is declared second and destroyed first.
      auto device = image::create_image_file(path, layout.value());
      ASSERT_TRUE(device.ok()) << device.error();
      auto builder = image::VolumeBuilder::format(*device.value(), layout.value());
      ASSERT_TRUE(builder.ok()) << builder.error();
      EXPECT_EQ(builder->volume().fat_type(), fat::FatType::FAT16);
      ASSERT_TRUE(builder->add_file("\\BIG.BIN", pattern_bytes(200000, 3)).ok());
    }
    outside::CommandResult fsck = outside::fsck_fat_clean(path);
    EXPECT_TRUE(fsck.ok()) << fsck.output();
    EXPECT_EQ(outside::mtype(path, "\\BIG.BIN"), pattern_bytes(200000, 3));
  }
}

TEST(VolumeBuilderFormat, ImpossibleLayoutsAreRefused) {
  // Even with clusters of one 512-byte sector, 2 MiB is 4096 clusters at most, and a single FAT of
  // 16 sectors brings that down to 4080, below the minimum of 4085.
  EXPECT_FALSE(image::fat16_layout(2 * MIB).ok());  // too few clusters
  // 8 MiB is only 2048 sectors of 4096 bytes, and a cluster cannot be smaller than a sector.
  EXPECT_FALSE(image::fat16_layout(8 * MIB, {.bytes_per_sector = 4096}).ok());
  EXPECT_FALSE(image::fat16_layout(4 * image::GIB).ok());  // too many
  // Sector sizes and sectors per cluster must be powers of two, which 1000 and the 3 of the next
  // check are not.
  EXPECT_FALSE(image::fat16_layout(64 * MIB, {.bytes_per_sector = 1000}).ok());
  EXPECT_FALSE(image::fat16_layout(64 * MIB, {.sectors_per_cluster = 3}).ok());
  // 2880K is 5760 sectors. One cluster per sector leaves far more than 4084 clusters, and it is
  // the count alone that tells a reader whether the FAT has 12-bit or 16-bit entries.
  EXPECT_FALSE(
      image::floppy_layout(Floppy::SIZE_2880K, {.sectors_per_cluster = 1}).ok());  // FAT16 by count
  // Here the layout is valid and the device is what fails: it has 51200 bytes where 368640 are
  // needed. The refusal therefore has to come from format_volume().
  fat::MemoryDevice too_small(512, 100);
  EXPECT_FALSE(
      image::format_volume(too_small, image::floppy_layout(Floppy::SIZE_360K).value()).ok());
}

// The two paths may differ on purpose, so that a file added under one spelling is also looked up
// in another case, with other slashes or through a directory's short alias.
struct FileCase {
  std::string path;       // as added
  std::string read_path;  // as mtype is given it
  std::vector<uint8_t> bytes;
};

TEST(VolumeBuilderFiles, ReadBackIdenticallyThroughMtype) {
  for (uint32_t sector_bytes : {512u, 2048u}) {
    SCOPED_TRACE(sector_bytes);
    MemoryVolume made = format_fat16(32 * MIB, {.bytes_per_sector = sector_bytes});
    // Asked of the mounted volume, so the lengths below hit the cluster boundary whatever the
    // sector size is.
    const size_t cluster = made.volume().cluster_size_bytes();
    // Parents come first, because the builder refuses a path whose parent is missing.
    ASSERT_TRUE(made.builder->make_directory("\\ONE").ok());
    ASSERT_TRUE(made.builder->make_directory("\\ONE\\TWO").ok());
    ASSERT_TRUE(made.builder->make_directory("\\ONE\\TWO\\Three levels deep").ok());
    // One byte less than a cluster and exactly one cluster each need a single cluster, one byte
    // more needs two, and 37 clusters plus 123 bytes need 38. An off-by-one in the chain length
    // would show at one of these.
    const std::vector<FileCase> files = {
        {"\\EMPTY.TXT", "\\EMPTY.TXT", {}},
        {"\\ONE.BYT", "\\ONE.BYT", bytes_of("x")},
        {"\\ONE\\CLUSTER.BIN", "\\ONE\\CLUSTER.BIN", pattern_bytes(cluster, 1)},
        {"\\ONE\\SHORT.BIN", "\\ONE\\SHORT.BIN", pattern_bytes(cluster - 1, 2)},
        {"\\ONE\\OVER.BIN", "\\ONE\\OVER.BIN", pattern_bytes(cluster + 1, 3)},
        {"\\ONE\\TWO\\MANY.BIN", "/one/two/many.bin", pattern_bytes(37 * cluster + 123, 4)},
        {"\\ONE\\TWO\\Three levels deep\\notes for later.txt",
         "\\ONE\\TWO\\Three levels deep\\notes for later.txt",
         bytes_of("line one\r\nline two\r\n")},
        {"\\ONE\\TWO\\Three levels deep\\X.DAT", "\\ONE\\TWO\\THREEL~1\\X.DAT",
         pattern_bytes(70000, 5)},
    };
    for (const FileCase& file : files) {
      auto added = made.builder->add_file(file.path, file.bytes);
      ASSERT_TRUE(added.ok()) << file.path << ": " << added.error();
      EXPECT_EQ(added->size_bytes, file.bytes.size());
      // An empty file owns no chain and must have start cluster 0; a file with contents must have
      // another one. Comparing the two conditions checks both directions at once.
      EXPECT_EQ(added->start_cluster == 0, file.bytes.empty()) << file.path;
    }
    EXPECT_TRUE(fsck_clean(*made.device));
    outside::TempDir dir;
    // The outside tools work on files, so the volume in memory is written out first.
    const std::string path = save(dir, *made.device);
    for (const FileCase& file : files) {
      outside::CommandResult typed = outside::mtype_command(path, file.read_path);
      ASSERT_TRUE(typed.ok()) << file.read_path << ": " << typed.output();
      EXPECT_TRUE(typed.stdout_text == std::string(file.bytes.begin(), file.bytes.end()))
          << file.read_path;
    }
  }
}

TEST(VolumeBuilderFiles, EntriesCarryTheirTimestampAndAttributes) {
  MemoryVolume made = format_floppy(Floppy::SIZE_1440K);
  const fat::DosTimestamp stamp{1994, 7, 21, 13, 45, 30};
  // The root is empty and both names fit 8.3, so each file takes one slot: DATED.TXT slot 0 and
  // PLAIN.TXT slot 1, which the raw reads below count on.
  ASSERT_TRUE(made.builder->add_file("\\DATED.TXT", "x", {.timestamp = stamp}).ok());
  ASSERT_TRUE(made.builder->add_file("\\PLAIN.TXT", "y").ok());
  auto dated = made.builder->read_raw_slot("\\", 0);
  auto plain = made.builder->read_raw_slot("\\", 1);
  ASSERT_TRUE(dated.ok() && plain.ok());
  // DOS times count in steps of two seconds. The 30 in the stamp comes back unchanged, where 31
  // would not.
  EXPECT_EQ(fat::unpack_dos_timestamp(fat::load_u16(dated->data(), fat::DIR_DATE),
                                      fat::load_u16(dated->data(), fat::DIR_TIME)),
            stamp);
  EXPECT_EQ(fat::unpack_dos_timestamp(fat::load_u16(plain->data(), fat::DIR_DATE),
                                      fat::load_u16(plain->data(), fat::DIR_TIME)),
            image::DEFAULT_TIMESTAMP);
  EXPECT_EQ((*plain)[fat::DIR_ATTRIBUTE], fat::ATTR_ARCHIVE);

  // The given bits replace the old ones: the archive bit that add_file() set is not in the list,
  // so it must be gone afterwards.
  ASSERT_TRUE(
      made.builder
          ->set_attributes("\\PLAIN.TXT", fat::ATTR_READ_ONLY | fat::ATTR_HIDDEN | fat::ATTR_SYSTEM)
          .ok());
  ASSERT_TRUE(made.builder->make_directory("\\HIDE").ok());
  // The directory bit is not passed here and must survive all the same, or the entry would turn
  // into a file; the check below expects both bits.
  ASSERT_TRUE(made.builder->set_attributes("\\HIDE", fat::ATTR_HIDDEN).ok());
  auto plain_after = made.builder->find("\\PLAIN.TXT");
  auto hidden_directory = made.builder->find("\\HIDE");
  ASSERT_TRUE(plain_after.ok() && hidden_directory.ok());
  EXPECT_EQ(plain_after->attributes, fat::ATTR_READ_ONLY | fat::ATTR_HIDDEN | fat::ATTR_SYSTEM);
  EXPECT_EQ(hidden_directory->attributes, fat::ATTR_HIDDEN | fat::ATTR_DIRECTORY);
  // This combination of bits marks a slot as a piece of a long name, so a reader would no longer
  // see a file here.
  EXPECT_FALSE(made.builder->set_attributes("\\PLAIN.TXT", fat::ATTR_LONG_NAME).ok());
  EXPECT_TRUE(fsck_clean(*made.device));

  outside::TempDir dir;
  const std::string path = save(dir, *made.device);
  outside::CommandResult attributes =
      outside::run_command({"mattrib", "-i", path, "::/PLAIN.TXT"}, {{"MTOOLS_SKIP_CHECK", "1"}});
  ASSERT_TRUE(attributes.ok()) << attributes.output();
  // Cut before the path, since the "A" in PLAIN.TXT would otherwise be taken for the archive flag
  // searched for below.
  const std::string shown = attributes.stdout_text.substr(0, attributes.stdout_text.find("::"));
  EXPECT_EQ(shown.substr(shown.find_first_not_of(' '), 3), "SHR") << attributes.stdout_text;
  EXPECT_EQ(shown.find('A'), std::string::npos) << attributes.stdout_text;
}

TEST(VolumeBuilderLongNames, ShowInMdirWithTheirAliases) {
  MemoryVolume made = format_floppy(Floppy::SIZE_1440K);
  ASSERT_TRUE(made.builder->make_directory("\\Long directory name").ok());
  const std::string folder = "\\Long directory name\\";
  // A long-name slot holds 13 characters, and the terminator is left out when the last slot is
  // full. The second full case is 25 characters plus a terminator, which makes 26, and 255
  // characters take 20 slots.
  const std::vector<std::string> long_names = {
      "a.b.c",                      // two dots
      "with blank.txt",             // a blank
      "exactly13char",              // one entry, no terminator
      "twenty-six characters.txt",  // two entries, exactly full
      "A name that needs three long entries.text",
      std::string(255, 'n'),  // the longest
      "lower.txt",            // fits 8.3 once upper-cased: no long name
  };
  for (const std::string& name : long_names) {
    auto added = made.builder->add_file(folder + name, bytes_of(name));
    ASSERT_TRUE(added.ok()) << name << ": " << added.error();
  }
  // An explicit long name over a chosen short name.
  ASSERT_TRUE(
      made.builder->add_file(folder + "CHOSEN.TXT", "c", {.long_name = "Chosen by hand.txt"}).ok());
  EXPECT_TRUE(fsck_clean(*made.device));

  outside::TempDir dir;
  const std::string path = save(dir, *made.device);
  std::vector<outside::MdirEntry> entries = outside::mdir_entries(path, folder);
  std::map<std::string, std::string> long_by_short;
  // Keyed by alias, so each check below ties a generated short name to the long name stored with
  // it.
  for (const auto& entry : entries) long_by_short[entry.short_name] = entry.long_name;

  auto root_entries = outside::mdir_entries(path, "\\");
  ASSERT_EQ(root_entries.size(), 1u);
  EXPECT_EQ(root_entries[0].short_name, "LONGDI~1");
  EXPECT_EQ(root_entries[0].long_name, "Long directory name");

  // The last dot starts the extension and earlier dots are dropped, so "a.b" shrinks to AB before
  // the number is added.
  EXPECT_EQ(long_by_short["AB~1.C"], "a.b.c");
  EXPECT_EQ(long_by_short["WITHBL~1.TXT"], "with blank.txt");
  EXPECT_EQ(long_by_short["EXACTL~1"], "exactly13char");
  EXPECT_EQ(long_by_short["TWENTY~1.TXT"], "twenty-six characters.txt");
  // Blanks are dropped, the base is cut to six characters to make room for "~1", and the extension
  // is cut to three, so "text" becomes TEX.
  EXPECT_EQ(long_by_short["ANAMET~1.TEX"], "A name that needs three long entries.text");
  EXPECT_EQ(long_by_short["NNNNNN~1"], std::string(255, 'n'));
  EXPECT_EQ(long_by_short["CHOSEN.TXT"], "Chosen by hand.txt");
  // Needed before the next check: operator[] makes an empty string for a missing key, so a file
  // that was not listed would pass as one without a long name.
  ASSERT_TRUE(long_by_short.count("LOWER.TXT"));
  EXPECT_EQ(long_by_short["LOWER.TXT"], "");
  // Every file reads back by its long name too.
  for (const std::string& name : long_names) {
    EXPECT_EQ(outside::mtype(path, folder + name), bytes_of(name)) << name;
  }
}

TEST(VolumeBuilderLongNames, AliasesAreNumberedUntilUnique) {
  MemoryVolume made = format_floppy(Floppy::SIZE_1440K);
  std::set<std::string> aliases;
  // The years differ too late in the name to reach the alias, so the twelve files compete for the
  // same base. The first nine fit as REPORT~1 to REPORT~9; the tenth needs two digits and gives up
  // a letter, REPOR~10, to stay within eight characters.
  for (int index = 0; index < 12; ++index) {
    auto added = made.builder->add_file(
        "\\Report for the year " + std::to_string(1990 + index) + ".doc", "r");
    ASSERT_TRUE(added.ok()) << added.error();
    // A set swallows duplicates, so a size of 12 afterwards proves that no alias was given twice.
    aliases.insert(fat::unpack_short_name(added->short_name.data()));
  }
  EXPECT_EQ(aliases.size(), 12u);
  EXPECT_TRUE(aliases.count("REPORT~1.DOC"));
  EXPECT_TRUE(aliases.count("REPORT~9.DOC"));
  EXPECT_TRUE(aliases.count("REPOR~10.DOC"));
  EXPECT_TRUE(fsck_clean(*made.device));
}

TEST(VolumeBuilderEntries, DeletedEntriesAreNotListed) {
  MemoryVolume made = format_floppy(Floppy::SIZE_720K);
  ASSERT_TRUE(made.builder->make_directory("\\DIR").ok());
  // The order fixes the slots: the dot entries take 0 and 1, KEEP1.TXT takes 2, and the
  // 27-character name needs three long-name slots, 3 to 5, with its short entry in 6.
  for (const char* name : {"\\DIR\\KEEP1.TXT", "\\DIR\\Gone with its long name.txt",
                           "\\DIR\\KEEP2.TXT", "\\DIR\\GONE.TXT", "\\GONE.BIN"}) {
    ASSERT_TRUE(made.builder->add_file(name, pattern_bytes(2500, 9)).ok()) << name;
  }
  ASSERT_TRUE(made.builder->make_directory("\\EMPTYDIR").ok());
  // Taken after the last addition, so the difference measured below comes from the deletions
  // alone.
  const uint32_t free_before = made.volume().free_cluster_count();
  for (const char* name :
       {"\\DIR\\Gone with its long name.txt", "\\DIR\\GONE.TXT", "\\GONE.BIN", "\\EMPTYDIR"}) {
    ASSERT_TRUE(made.builder->delete_entry(name).ok()) << name;
  }
  EXPECT_GT(made.volume().free_cluster_count(), free_before);
  // The slots stay, marked E5h, long-name entries included.
  auto first_slot = made.builder->read_raw_slot("\\DIR", 3);
  ASSERT_TRUE(first_slot.ok());
  // Slot 3 is the first long-name slot of the deleted file, not its short entry, so this shows
  // that the mark reaches the whole group.
  EXPECT_EQ((*first_slot)[0], fat::DIR_DELETED_MARK);
  EXPECT_FALSE(made.builder->find("\\DIR\\GONE.TXT").ok());
  EXPECT_TRUE(fsck_clean(*made.device));

  outside::TempDir dir;
  const std::string path = save(dir, *made.device);
  EXPECT_EQ(outside::mdir_names(path, "\\DIR"),
            (std::vector<std::string>{".", "..", "KEEP1.TXT", "KEEP2.TXT"}));
  EXPECT_EQ(outside::mdir_names(path, "\\"), (std::vector<std::string>{"DIR"}));
}

TEST(VolumeBuilderEntries, DirectoryOf700EntriesIsListedFully) {
  for (uint32_t sector_bytes : {512u, 4096u}) {
    SCOPED_TRACE(sector_bytes);
    MemoryVolume made = format_floppy(Floppy::SIZE_1440K, {.bytes_per_sector = sector_bytes});
    ASSERT_TRUE(made.builder->make_directory("\\MANY").ok());
    const fixtures::NumberedFiles files{
        .directory = "\\MANY", .count = 700, .contents = [](const std::string&, int number) {
          // Only numbers divisible by 50 get contents. With 4096-byte sectors the floppy has at
          // most 360 clusters, too few for 700 files of one cluster each.
          return std::string(number % 50 == 0 ? "data" : "");
        }};
    ASSERT_TRUE(fixtures::add_numbered_files(*made.builder, files));
    std::vector<std::string> expected = {".", ".."};
    // The expected list is in the order of addition, so a lost, doubled or misplaced entry fails
    // the comparison.
    for (int number : files.numbers()) expected.push_back(files.name(number));
    auto many = made.builder->find("\\MANY");
    ASSERT_TRUE(many.ok());
    const size_t slots_per_cluster = made.volume().cluster_size_bytes() / fat::DIR_ENTRY_BYTES;
    // 702 is the 700 files plus the two dot entries, one slot each, rounded up to whole clusters.
    // With 512-byte clusters of 16 slots that is 44.
    EXPECT_EQ(made.volume().chain_clusters(many->start_cluster).size(),
              (702 + slots_per_cluster - 1) / slots_per_cluster);
    EXPECT_TRUE(fsck_clean(*made.device));
    outside::TempDir dir;
    EXPECT_EQ(outside::mdir_names(save(dir, *made.device), "\\MANY"), expected);
  }
}

TEST(VolumeBuilderEntries, VolumeLabelIsShownAndKeptInTheBootSector) {
  MemoryVolume made = format_floppy(Floppy::SIZE_1440K);
  // Added before the label, so the label must fit in beside an existing entry without hiding it.
  ASSERT_TRUE(made.builder->add_file("\\A.TXT", "a").ok());
  ASSERT_TRUE(made.builder->add_volume_label("Folio Demo").ok());
  // The boot sector field has a fixed 11 bytes: the ten characters are put in upper case and
  // padded with one blank.
  EXPECT_EQ(std::string(made.device->bytes().begin() + fat::BPB_VOLUME_LABEL,
                        made.device->bytes().begin() + fat::BPB_VOLUME_LABEL + 11),
            "FOLIO DEMO ");
  EXPECT_TRUE(made.builder->find("\\A.TXT").ok());
  EXPECT_TRUE(fsck_clean(*made.device));
  outside::TempDir dir;
  const std::string path = save(dir, *made.device);
  outside::CommandResult listing = outside::mdir_command(path, "\\");
  EXPECT_NE(listing.stdout_text.find("Volume in drive : is FOLIO DEMO"), std::string::npos)
      << listing.stdout_text;
  EXPECT_EQ(outside::mdir_names(path, "\\"), (std::vector<std::string>{"A.TXT"}));
}

TEST(VolumeBuilderEntries, RefusesWhatCannotBeBuilt) {
  MemoryVolume made = format_floppy(Floppy::SIZE_360K);
  ASSERT_TRUE(made.builder->add_file("\\A.TXT", "a").ok());
  ASSERT_TRUE(made.builder->make_directory("\\DIR").ok());
  ASSERT_TRUE(made.builder->add_file("\\DIR\\INSIDE.TXT", "i").ok());
  struct Refusal {
    const char* what;
    fat::Status result;
  };
  // The calls run in this order while the array is filled, on the volume prepared above; the loop
  // below only looks at the results.
  const Refusal refusals[] = {
      {"same short name", fat::Status(made.builder->add_file("\\a.txt", "again").failure())},
      {"parent missing", fat::Status(made.builder->add_file("\\NONE\\B.TXT", "b").failure())},
      {"parent is a file", fat::Status(made.builder->add_file("\\A.TXT\\B.TXT", "b").failure())},
      {"invalid long name", fat::Status(made.builder->add_file("\\what?.txt", "b").failure())},
      {"root has no entry", fat::Status(made.builder->make_directory("\\").failure())},
      {"non-empty directory", made.builder->delete_entry("\\DIR")},
      {"missing entry", made.builder->delete_entry("\\NOPE.TXT")},
      {"bad short name with a long name",
       fat::Status(made.builder->add_file("\\TOOLONGNAME.TXT", "b", {.long_name = "x"}).failure())},
  };
  for (const Refusal& refusal : refusals) EXPECT_FALSE(refusal.result.ok()) << refusal.what;
  const uint32_t free_before = made.volume().free_cluster_count();
  // The root of a 360K floppy holds 112 entries: 2 are used.
  for (int index = 0; index < 110; ++index) {
    // Empty files use up root slots but no clusters, so the free count must still equal
    // free_before later. That 110 of them fit also shows that the refused additions above left no
    // entry behind.
    ASSERT_TRUE(made.builder->add_file("\\R" + std::to_string(index), "").ok()) << index;
  }
  // Has contents on purpose: the file needs a cluster as well as a slot, and the cluster must be
  // free again once the slot is refused.
  auto full = made.builder->add_file("\\ONEMORE.TXT", "data");
  ASSERT_FALSE(full.ok());
  // The text is checked so that a refusal for some other reason does not pass.
  EXPECT_NE(full.error().find("root directory is full"), std::string::npos) << full.error();
  EXPECT_EQ(made.volume().free_cluster_count(), free_before)
      << "the refused file's clusters were not given back";
  // A directory needs a cluster of its own even when empty, so it must give that back in the same
  // way.
  auto full_directory = made.builder->make_directory("\\ONEMORE");
  EXPECT_FALSE(full_directory.ok());
  EXPECT_EQ(made.volume().free_cluster_count(), free_before);
  EXPECT_TRUE(fsck_clean(*made.device));
}

TEST(VolumeBuilderEntries, RawSlotsLandWhereAsked) {
  MemoryVolume made = format_floppy(Floppy::SIZE_1440K);
  ASSERT_TRUE(made.builder->make_directory("\\HOSTILE").ok());
  ASSERT_TRUE(made.builder->add_file("\\HOSTILE\\REAL.TXT", "r").ok());
  // An entry after the end entry, in a slot beyond the directory's first cluster.
  image::DirectorySlot ghost = made.builder->read_raw_slot("\\HOSTILE", 2).value();
  // Turns the copy of REAL.TXT into GEAL.TXT, a name that can be told apart from the original when
  // it is looked up.
  ghost[0] = 'G';
  // With 16 slots to a cluster this is slot 19, in the second cluster of a directory whose entries
  // so far fit in the first.
  const uint32_t far_slot = made.volume().cluster_size_bytes() / fat::DIR_ENTRY_BYTES + 3;
  ASSERT_TRUE(made.builder->write_raw_slot("\\HOSTILE", far_slot, ghost).ok());
  EXPECT_EQ(made.builder->read_raw_slot("\\HOSTILE", far_slot).value(), ghost);
  // Slot 3 is still the end entry, so the ghost is not an entry of the directory.
  EXPECT_EQ(made.builder->read_raw_slot("\\HOSTILE", 3).value()[0], fat::DIR_END_MARK);
  // A search ends at the first end entry, so what lies behind it is not found although its bytes
  // are there.
  EXPECT_FALSE(made.builder->find("\\HOSTILE\\GEAL.TXT").ok());
  // The root has a fixed size.
  EXPECT_FALSE(made.builder->write_raw_slot("\\", 224, ghost).ok());
  // The 224 root slots are numbered from 0, so 223 is the last one. Unlike "\HOSTILE", the root
  // cannot grow to take slot 224.
  EXPECT_TRUE(made.builder->write_raw_slot("\\", 223, ghost).ok());
}

TEST(VolumeBuilderImageFile, BuildsIntoAFileThatOthersCanRead) {
  outside::TempDir dir;
  const std::string path = dir.file("built.img");
  const auto layout = image::floppy_layout(Floppy::SIZE_1440K, {.bytes_per_sector = 2048}).value();
  {
    // As with the large volumes, the block ends the life of the device before the file is read
    // from outside.
    auto device = image::create_image_file(path, layout);
    ASSERT_TRUE(device.ok()) << device.error();
    auto builder = image::VolumeBuilder::format(*device.value(), layout);
    ASSERT_TRUE(builder.ok()) << builder.error();
    ASSERT_TRUE(builder->make_directory("\\DOCS").ok());
    ASSERT_TRUE(builder->add_file("\\DOCS\\Read me first.txt", pattern_bytes(10000, 11)).ok());
  }
  // The file must have the full size of the volume, although little of it has been written to.
  EXPECT_EQ(outside::read_file_bytes(path).size(), layout.size_bytes());
  outside::CommandResult fsck = outside::fsck_fat_clean(path);
  EXPECT_TRUE(fsck.ok()) << fsck.output();
  EXPECT_EQ(outside::mtype(path, "\\DOCS\\README~1.TXT"), pattern_bytes(10000, 11));

  // And the builder adds to a volume mkfs.fat made, beside what mtools put there.
  const std::string mkfs_path = dir.file("mkfs.img");
  ASSERT_TRUE(outside::mkfs_fat(mkfs_path, 1440, {"-F", "12"}).ok());
  const std::string host_file = dir.file("host.txt");
  ASSERT_TRUE(outside::write_file_bytes(host_file, std::string("from mtools")));
  // The directory is made first, because the copy that follows needs it as its target.
  ASSERT_TRUE(outside::mmd(mkfs_path, "\\Made by mtools").ok());
  ASSERT_TRUE(outside::mcopy_in(mkfs_path, host_file, "\\Made by mtools\\host file.txt").ok());
  {
    auto file = fat::ImageFile::open(mkfs_path);
    ASSERT_TRUE(file.ok()) << file.error();
    // The device takes over the opened file, and the builder then works through the device, so the
    // device has to outlive it.
    fat::ImageFileDevice device(std::move(file).value(), 512);
    auto builder = image::VolumeBuilder::open(device);
    ASSERT_TRUE(builder.ok()) << builder.error();
    // Written in another case than mtools was given, because lookup ignores case for long names
    // too.
    auto found = builder->find("\\made by MTOOLS\\HOST FILE.TXT");
    ASSERT_TRUE(found.ok()) << found.error();
    EXPECT_EQ(found->size_bytes, 11u);
    // The new entry shares a directory with entries the builder did not write, so it has to find a
    // free slot and an unused alias by reading what is there.
    ASSERT_TRUE(builder->add_file("\\Made by mtools\\Added later.txt", "later").ok());
  }
  fsck = outside::fsck_fat_clean(mkfs_path);
  EXPECT_TRUE(fsck.ok()) << fsck.output();
  EXPECT_EQ(outside::mtype(mkfs_path, "\\Made by mtools\\Added later.txt"), bytes_of("later"));
}

}  // namespace
}  // namespace fat_test
