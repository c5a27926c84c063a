// Volumes on which a write-back or the start-up would reach clusters that are
// not the target's: a root past sector 65,535 whose 16-bit number wraps into
// the reserved area, a directory of 65,536 entries whose count wraps to 0, a
// path through a deleted entry whose cluster DOS gave to another directory,
// and the POINTER file named as the target. Each is refused with nothing
// written; V and D still read through a deleted entry.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "backup/replace_rig.h"

namespace replace_test {
namespace {

const std::string NO_CLUSTERS = "\"Target\" has no clusters to overwrite (NOT a sub-directory)";
const std::string ROOT_SIZE = "Current Drive's root directory size is not supported";
const std::string UNFOUND = "A file/s or dir/s in \"target\" dir unfound in file (aborting)";
const std::string MENU_TITLE = "Folioglyphometer";
const std::string FILE_CREATED = "File was Created";
constexpr uint32_t ROOT_ENTRIES = 512;
constexpr uint32_t ROOT_SECTORS = ROOT_ENTRIES * 32 / 512;

::testing::AssertionResult mtools(const std::vector<std::string>& argv) {
  outside::CommandResult result = outside::run_command(argv, {{"MTOOLS_SKIP_CHECK", "1"}});
  if (result.ok()) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << argv[0] << ": " << result.output();
}

// FAT16 by mkfs.fat (unaligned) whose data area begins at data_first_sector (the reserved
// area takes what the FATs and the root leave), with \SUB\NOTE.TXT, \OUT and POINTER.
void format_with_data_area_at(ReplaceRig& rig, uint32_t data_first_sector) {
  uint32_t sectors_per_fat = 64;
  for (int attempt = 0; attempt < 4; ++attempt) {
    const uint32_t reserved = data_first_sector - 2 * sectors_per_fat - ROOT_SECTORS;
    std::remove(rig.image.c_str());
    outside::CommandResult made =
        outside::mkfs_fat(rig.image, 48 * 1024,
                          {"-a", "-F", "16", "-s", "2", "-r", std::to_string(ROOT_ENTRIES), "-R",
                           std::to_string(reserved)});
    ASSERT_TRUE(made.ok()) << made.output();
    const std::vector<uint8_t> boot = rig.image_bytes();
    if (load_u16(boot, 22) == sectors_per_fat) break;
    sectors_per_fat = load_u16(boot, 22);
  }
  const std::vector<uint8_t> boot = rig.image_bytes();
  ASSERT_EQ(load_u16(boot, 14) + 2u * load_u16(boot, 22) + ROOT_SECTORS, data_first_sector);
  ASSERT_TRUE(rig.mmd("\\SUB"));
  ASSERT_TRUE(rig.put_file("\\SUB\\NOTE.TXT", "a note\r\n"));
  ASSERT_TRUE(rig.mmd("\\OUT"));
  rig.install_pointer();
}

TEST(RefusedTarget, StartUpRefusesARootOrDataAreaPastSector65535) {
  struct Case {
    const char* name;
    uint32_t data_first_sector;
    // A copy of the root's first sector at its 16-bit number, as a volume
    // built to fool the program would hold.
    bool root_copy_at_wrapped_sector;
    bool refused;
  };
  const Case cases[] = {
      {"a root at sector 65,570 and its copy at 34", 65570 + ROOT_SECTORS, true, true},
      {"a data area at sector 65,536", 65536, false, true},
      {"a data area at sector 65,535, the last that works", 65535, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ReplaceRig rig;
    ASSERT_NO_FATAL_FAILURE(format_with_data_area_at(rig, c.data_first_sector));
    const uint32_t root_first = c.data_first_sector - ROOT_SECTORS;
    if (c.root_copy_at_wrapped_sector) {
      std::vector<uint8_t> bytes = rig.image_bytes();
      std::copy_n(bytes.begin() + root_first * 512, 512,
                  bytes.begin() + (root_first & 0xFFFF) * 512);
      ASSERT_TRUE(outside::write_file_bytes(rig.image, bytes));
    }
    const std::vector<uint8_t> before = rig.image_bytes();
    WriteBackRun run = rig.run("DOUT\\X.BU{Enter}\\SUB{Enter}{Esc}X");
    if (c.refused) {
      ASSERT_FALSE(run.waits.empty());
      EXPECT_NE(run.screen(0).find(ROOT_SIZE), std::string::npos) << run.screen(0);
      EXPECT_FALSE(run.showed(MENU_TITLE));
      EXPECT_EQ(run.exit_code, 0);
      EXPECT_TRUE(rig.image_bytes() == before) << "a refusing start-up writes nothing";
    } else {
      EXPECT_TRUE(run.ended_cleanly());
      EXPECT_TRUE(run.showed(FILE_CREATED));
      EXPECT_EQ(rig.file("\\OUT\\X.BU").size(), rig.cluster_bytes());
      const std::vector<uint8_t> after = rig.image_bytes();
      const size_t pointer = rig.pointer_entry_position();
      EXPECT_EQ(load_u16(after, pointer + 26), load_u16(after, pointer + 16));
    }
  }
}

// \HUGE holds 65,536 entries ("." and ".." and 65,534 files), the most a FAT
// directory can: DOS counts them all, and a 16-bit count would read 0.
TEST(RefusedTarget, RestoreRefusesADirectoryOf65536Entries) {
  ReplaceRig rig;
  rig.format_fat16(16384, 4);
  ASSERT_TRUE(rig.mmd("\\BK"));
  ASSERT_TRUE(rig.mmd("\\HUGE"));
  rig.build([](machine::image::VolumeBuilder& builder) {
    for (uint32_t index = 0; index < 65534; ++index) {
      char name[12];
      std::snprintf(name, sizeof name, "F%07uTXT", index);
      machine::image::DirectorySlot slot{};
      std::copy_n(name, 11, slot.begin());
      slot[11] = 0x20;
      ASSERT_TRUE(builder.write_raw_slot("\\HUGE", index + 2, slot).ok()) << index;
    }
  });
  rig.install_pointer();
  const std::vector<uint8_t> huge_before = rig.chain_bytes("\\HUGE");

  WriteBackRun run =
      rig.run("D\\BK\\ROOT.BU{Enter}\\{Enter}R1\\BK\\ROOT.BU{Enter}\\HUGE{Enter}P{Esc}X");
  EXPECT_TRUE(run.ended_cleanly());
  EXPECT_TRUE(run.showed(UNFOUND));
  EXPECT_TRUE(rig.chain_bytes("\\HUGE") == huge_before) << "\\HUGE was written over";
}

// The run shows the "no clusters to overwrite" refusal, writes nothing and
// ends at its own exit.
void expect_refused_with_nothing_written(ReplaceRig& rig, const char* script) {
  const std::vector<uint8_t> before = rig.image_bytes();
  WriteBackRun run = rig.run(script);
  EXPECT_TRUE(run.ended_cleanly());
  EXPECT_TRUE(run.showed(NO_CLUSTERS));
  EXPECT_TRUE(run.writes().empty());
  EXPECT_TRUE(rig.image_bytes() == before) << "nothing is written";
}

// The demo volume's case: WORK\OLDPLAN.TXT deleted, then \NEWDIR made on its
// cluster. <E5>LDPLAN.TXT still matches the deleted entry.
class ThroughDeletedEntry : public ::testing::Test {
 protected:
  void SetUp() override {
    rig.format_fat16();
    ASSERT_TRUE(rig.mmd("\\BK"));
    ASSERT_TRUE(rig.mmd("\\WORK"));
    ASSERT_TRUE(rig.put_file("\\BK\\SRC.BU", std::vector<uint8_t>(4096, 'Z')));
    ASSERT_TRUE(rig.put_file("\\WORK\\OLDPLAN.TXT", std::string(3000, 'o')));
    const uint32_t deleted_cluster = rig.start_cluster("\\WORK\\OLDPLAN.TXT");
    ASSERT_TRUE(mtools({"mdel", "-i", rig.image, "::/WORK/OLDPLAN.TXT"}));
    ASSERT_TRUE(rig.mmd("\\NEWDIR"));
    ASSERT_TRUE(rig.put_file("\\NEWDIR\\KEEP.TXT", "kept\r\n"));
    ASSERT_EQ(rig.start_cluster("\\NEWDIR"), deleted_cluster);
    rig.install_pointer();
  }

  ReplaceRig rig;
};

TEST_F(ThroughDeletedEntry, ReplaceAndRestoreAreRefusedWithNothingWritten) {
  const char* scripts[] = {
      "R2\\BK\\SRC.BU{Enter}\\WORK\\{Alt+229}LDPLAN.TXT{Enter}{Esc}X",
      "R2\\BK\\SRC.BU{Enter}WORK\\{Alt+229}LDPLAN.TXT\\{Enter}{Esc}X",
      "R1\\BK\\SRC.BU{Enter}\\WORK\\{Alt+229}LDPLAN.TXT{Enter}P{Esc}X",
  };
  for (const char* script : scripts) {
    SCOPED_TRACE(script);
    expect_refused_with_nothing_written(rig, script);
    EXPECT_EQ(rig.file("\\NEWDIR\\KEEP.TXT"),
              std::vector<uint8_t>({'k', 'e', 'p', 't', '\r', '\n'}));
  }
}

TEST_F(ThroughDeletedEntry, BackUpStillSavesTheLeftovers) {
  WriteBackRun run = rig.run("DBK\\LEFT.BU{Enter}\\WORK\\{Alt+229}LDPLAN.TXT{Enter}X");
  EXPECT_TRUE(run.ended_cleanly());
  EXPECT_TRUE(run.showed(FILE_CREATED));
  const std::vector<uint8_t> saved = rig.file("\\BK\\LEFT.BU");
  const std::vector<uint8_t> leftovers = rig.chain_bytes("\\NEWDIR");
  ASSERT_FALSE(saved.empty());
  EXPECT_TRUE(std::equal(saved.begin(), saved.end(), leftovers.begin()));
}

// POINTER is judged by its start cluster, whatever the typed name packs to.
TEST(RefusedTarget, ThePointerFileItselfIsNoTarget) {
  ReplaceRig rig;
  rig.format_fat16();
  ASSERT_TRUE(rig.mmd("\\BK"));
  ASSERT_TRUE(rig.put_file("\\BK\\SRC.BU", std::vector<uint8_t>(4096, 'Z')));
  rig.install_pointer();
  const std::vector<uint8_t> pointer_bytes = rig.file("\\POINTER");
  const char* scripts[] = {
      "R2\\BK\\SRC.BU{Enter}\\POINTER{Enter}{Esc}X",
      "R2\\BK\\SRC.BU{Enter}\\POINTER.{Enter}{Esc}X",
      "R2\\BK\\SRC.BU{Enter}pointer{Enter}{Esc}X",
      "R1\\BK\\SRC.BU{Enter}\\POINTER{Enter}P{Esc}X",
  };
  for (const char* script : scripts) {
    SCOPED_TRACE(script);
    expect_refused_with_nothing_written(rig, script);
    EXPECT_TRUE(rig.file("\\POINTER") == pointer_bytes);
  }
}

}  // namespace
}  // namespace replace_test
