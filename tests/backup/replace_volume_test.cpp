// REPLACE on FAT16 volumes made by mkfs.fat and mtools: the back-up lands
// byte for byte at the positions it came from, in blocks of 20,000 bytes,
// and nothing else on the volume changes; fsck.fat and mdir judge the result.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "backup/replace_rig.h"

namespace replace_test {
namespace {

// The whole message with its braces, so a screen that merely mentions replacing a directory does
// not count as success.
const std::string REPLACED = "{{{{{{{ Directory has been \"Replaced\" }}}}}}}";
// Ends in a space: joined with " PRESS ANY KEY" below, the screen text needs two spaces between
// the parts.
const std::string OVERWRITE_FAILED = "Error, can't OverWrite sub-directory ";

::testing::AssertionResult mren(const std::string& image, const std::string& from,
                                const std::string& to) {
  // Renames inside the image from the host, without folioglyph: the directory's bytes change while
  // the file keeps its clusters, which gives REPLACE something to undo.
  outside::CommandResult renamed = outside::run_command(
      {"mren", "-i", image, outside::mtools_path(from), outside::mtools_path(to)},
      {{"MTOOLS_SKIP_CHECK", "1"}});
  if (renamed.ok()) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "mren " << from << ": " << renamed.output();
}

// Names in directory order. An entry without a long name gives its short one, so the list can be
// compared as a whole.
std::vector<std::string> long_names(const std::string& image, const std::string& directory) {
  std::vector<std::string> names;
  for (const outside::MdirEntry& listed : outside::mdir_entries(image, directory)) {
    names.push_back(listed.long_name.empty() ? listed.short_name : listed.long_name);
  }
  return names;
}

// Count is clamped to the size, so a vector shorter than asked comes back whole instead of being
// read past its end.
std::vector<uint8_t> first_bytes(const std::vector<uint8_t>& bytes, size_t count) {
  return std::vector<uint8_t>(bytes.begin(), bytes.begin() + std::min(count, bytes.size()));
}

// gtest builds a new fixture, and so a new rig, for each TEST_F. The cases inside one test share
// the rig and have to format the image again themselves.
class ReplaceVolume : public ::testing::Test {
 protected:
  // \WORK with two short names and a long one; \BK for the back-ups.
  void make_work_volume() {
    rig.format_fat16();
    ASSERT_TRUE(rig.mmd("\\BK"));
    ASSERT_TRUE(rig.mmd("\\WORK"));
    ASSERT_TRUE(rig.put_file("\\WORK\\A.TXT", "first file\r\n"));
    ASSERT_TRUE(rig.put_file("\\WORK\\B.TXT", "second file\r\n"));
    ASSERT_TRUE(rig.put_file("\\WORK\\Long name file.txt", "third file\r\n"));
    rig.install_pointer();
  }

  ReplaceRig rig;
};

TEST_F(ReplaceVolume, PutsARenamedDirectoryBackByteForByte) {
  make_work_volume();
  // The script names the back-up file first and the directory second, and X leaves the program.
  // ended_cleanly() also demands that no key is left over, so a prompt too few or too many fails
  // here.
  WriteBackRun saved = rig.run("D\\BK\\WORK.BU{Enter}\\WORK{Enter}X");
  ASSERT_TRUE(saved.ended_cleanly());
  const std::vector<uint8_t> backup = rig.file("\\BK\\WORK.BU");
  // The back-up is the whole cluster chain, unused entries included, not just the entries in use.
  ASSERT_EQ(backup, rig.chain_bytes("\\WORK"));
  // Taken after the back-up file exists and before the renames: REPLACE has to bring the image
  // back to exactly this state.
  const std::vector<uint8_t> before_rename = rig.image_bytes();
  ASSERT_TRUE(mren(rig.image, "\\WORK\\B.TXT", "\\WORK\\C.TXT"));
  ASSERT_TRUE(mren(rig.image, "\\WORK\\Long name file.txt", "\\WORK\\Long name fill.txt"));
  // Without a real difference here, a REPLACE that wrote nothing would still pass the image
  // comparison below.
  ASSERT_NE(rig.chain_bytes("\\WORK"), backup);

  WriteBackRun run = rig.run("R2\\BK\\WORK.BU{Enter}\\WORK{Enter}X");

  EXPECT_TRUE(run.ended_cleanly());
  EXPECT_TRUE(run.showed(REPLACED)) << run.screen(run.waits.size() - 1);
  // The one cluster of 2,048 bytes fits in a single block of 20,000.
  EXPECT_EQ(run.writes(), (std::vector<Transfer>{{0, 2048}}));
  // The directory, the POINTER entry and everything else as they were.
  EXPECT_TRUE(rig.image_bytes() == before_rename);
  EXPECT_EQ(long_names(rig.image, "\\WORK"),
            (std::vector<std::string>{".", "..", "A.TXT", "B.TXT", "Long name file.txt"}));
  const std::string second = "second file\r\n";
  // Reads through the entry that was put back, so its start cluster and size must lead to the old
  // contents again.
  EXPECT_EQ(rig.file("\\WORK\\B.TXT"), std::vector<uint8_t>(second.begin(), second.end()));
  EXPECT_TRUE(outside::fsck_fat_clean(rig.image).ok());
}

// Each length is a multiple of 32. 20,032 bytes are 626 entries: a full block of 625 and a second
// write of one entry at position 20,000. 45,024 leaves 5,024 bytes for a third write at 40,000.
TEST_F(ReplaceVolume, BlocksOf20000BytesLandWhereThePreviousOneEnded) {
  struct Case {
    uint32_t backup_bytes;
    std::vector<Transfer> writes;
  };
  // \NEW has one cluster: the first read of the target is short every time.
  // A back-up is whole entries (one of another length is refused).
  const Case cases[] = {
      {2048, {{0, 2048}}},
      {20000, {{0, 20000}}},
      {20032, {{0, 20000}, {20000, 32}}},
      {40000, {{0, 20000}, {20000, 20000}}},
      {45024, {{0, 20000}, {20000, 20000}, {40000, 5024}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("a back-up of " + std::to_string(c.backup_bytes) + " bytes");
    // Formatting anew gives \NEW a single cluster again; the chain grown by the case before would
    // make the first read longer than 2,048 bytes.
    rig.format_fat16();
    ASSERT_TRUE(rig.mmd("\\BK"));
    ASSERT_TRUE(rig.mmd("\\NEW"));
    rig.install_pointer();
    // "." and "..", then zeros: a directory that was longer and mostly empty.
    std::vector<uint8_t> backup = rig.chain_bytes("\\NEW");
    ASSERT_EQ(backup.size(), 2048u);
    // The zeros added are end entries to DOS, so the longer directory still lists only "." and
    // "..".
    backup.resize(c.backup_bytes, 0);
    ASSERT_TRUE(rig.put_file("\\BK\\NEW.BU", backup));
    const size_t pointer_entry = rig.pointer_entry_position();
    const std::vector<uint8_t> before = rig.image_bytes();

    WriteBackRun run = rig.run("R2\\BK\\NEW.BU{Enter}\\NEW{Enter}X");

    EXPECT_TRUE(run.ended_cleanly());
    EXPECT_TRUE(run.showed(REPLACED));
    // The short read leaves the handle at 2,048, yet the first write must start at 0: the program
    // has to seek back before it writes.
    EXPECT_EQ(run.writes(), c.writes);
    // One read of the target, short: the later blocks are written unread.
    EXPECT_EQ(run.reads(), (std::vector<Transfer>{{0, 2048}}));
    const std::vector<uint8_t> after_bytes = rig.chain_bytes("\\NEW");
    // Rounded up to whole clusters: 45,024 bytes need 22 clusters, or 45,056 bytes, and the 32
    // bytes left over must be zero.
    EXPECT_EQ(after_bytes.size(), std::max<size_t>(2048, (c.backup_bytes + 2047) / 2048 * 2048));
    EXPECT_TRUE(first_bytes(after_bytes, c.backup_bytes) == backup);
    EXPECT_TRUE(std::all_of(after_bytes.begin() + c.backup_bytes, after_bytes.end(),
                            [](uint8_t byte) { return byte == 0; }));
    const std::vector<uint8_t> after = rig.image_bytes();
    // The writes reach \NEW through a handle of \POINTER, so all 32 bytes of its entry, start
    // cluster and size among them, must be back afterwards.
    EXPECT_TRUE(std::equal(after.begin() + pointer_entry, after.begin() + pointer_entry + 32,
                           before.begin() + pointer_entry))
        << "the POINTER entry is not its own again";
    EXPECT_EQ(outside::mdir_names(rig.image, "\\NEW"), (std::vector<std::string>{".", ".."}));
    // An entry still leading into \NEW's chain would show up here as clusters shared by two files.
    outside::CommandResult fsck = outside::fsck_fat_clean(rig.image);
    EXPECT_TRUE(fsck.ok()) << fsck.output();
  }
}

TEST_F(ReplaceVolume, AShorterBackUpLeavesTheRestOfTheTargetAsItIs) {
  make_work_volume();
  const std::vector<uint8_t> original = rig.chain_bytes("\\WORK");
  // ".", ".." and A.TXT.
  ASSERT_TRUE(rig.put_file("\\BK\\HEAD.BU", first_bytes(original, 96)));
  ASSERT_TRUE(mren(rig.image, "\\WORK\\A.TXT", "\\WORK\\X.TXT"));
  ASSERT_TRUE(mren(rig.image, "\\WORK\\B.TXT", "\\WORK\\Y.TXT"));
  const std::vector<uint8_t> renamed = rig.chain_bytes("\\WORK");

  WriteBackRun run = rig.run("R2\\BK\\HEAD.BU{Enter}\\WORK{Enter}X");

  EXPECT_TRUE(run.ended_cleanly());
  EXPECT_EQ(run.writes(), (std::vector<Transfer>{{0, 96}}));
  // Only the first 96 bytes go back: X.TXT becomes A.TXT again, while Y.TXT, the fourth entry,
  // keeps its new name.
  std::vector<uint8_t> expected = renamed;
  std::copy(original.begin(), original.begin() + 96, expected.begin());
  EXPECT_TRUE(rig.chain_bytes("\\WORK") == expected);
  EXPECT_EQ(long_names(rig.image, "\\WORK"),
            (std::vector<std::string>{".", "..", "A.TXT", "Y.TXT", "Long name file.txt"}));
  EXPECT_TRUE(outside::fsck_fat_clean(rig.image).ok());
}

TEST_F(ReplaceVolume, AWriteErrorPartWayStopsThereAndTheNextPassRestoresTheEntry) {
  rig.format_fat16();
  ASSERT_TRUE(rig.mmd("\\BK"));
  rig.build([](machine::image::VolumeBuilder& builder) {
    ASSERT_TRUE(builder.make_directory("\\BIG").ok());
    // With "." and "..", 700 files make at least 702 entries, or 22,464 bytes: more than one block
    // of 20,000.
    for (int number = 1; number <= 700; ++number) {
      std::string name = "\\BIG\\F" + std::to_string(1000000 + number) + ".TXT";
      ASSERT_TRUE(builder.add_file(name, "").ok()) << name;
    }
  });
  rig.install_pointer();
  const std::vector<uint8_t> original = rig.chain_bytes("\\BIG");
  ASSERT_GT(original.size(), 20000u + 2048u);
  // The back-up renames an entry in each of the two blocks: F1... becomes G1...
  std::vector<uint8_t> backup = original;
  // Entry 10 starts at byte 320, in the first block; entry 650 starts at byte 20,800, in the
  // second.
  backup[32 * 10] = 'G';
  backup[32 * 650] = 'G';
  ASSERT_TRUE(rig.put_file("\\BK\\BIG.BU", backup));
  const size_t pointer_entry = rig.pointer_entry_position();
  const std::vector<uint8_t> before = rig.image_bytes();
  machine::MachineConfig config;
  // Byte 20,800 lies in the chain's sector 40, bytes 20,480 to 20,991, so the first block can be
  // written without touching it.
  const uint32_t failing_sector = rig.sector_of("\\BIG", 32 * 650);
  config.write_errors.push_back({failing_sector, machine::DEFAULT_WRITE_ERROR_CODE});

  // The k answers PRESS ANY KEY after the error; X then leaves the program.
  WriteBackRun run = rig.run("R2\\BK\\BIG.BU{Enter}\\BIG{Enter}kX", config);

  EXPECT_TRUE(run.ended_cleanly());
  int failed = run.wait_showing(OVERWRITE_FAILED);
  // wait_showing() gives -1 when no wait shows the text, and that must not become an index into
  // the waits.
  ASSERT_GE(failed, 0);
  EXPECT_NE(run.screen(failed).find(OVERWRITE_FAILED + " PRESS ANY KEY"), std::string::npos)
      << run.screen(failed);
  EXPECT_FALSE(run.showed(REPLACED));
  const std::vector<Transfer> writes = run.writes();
  ASSERT_EQ(writes.size(), 2u);
  EXPECT_EQ(writes[0], (Transfer{0, 20000}));
  EXPECT_EQ(writes[1].position, 20000u);
  EXPECT_LT(writes[1].bytes, 20000u);
  // The first block stays written; the sector that failed holds what it held.
  const std::vector<uint8_t> after_bytes = rig.chain_bytes("\\BIG");
  // Nothing is rolled back: the G at entry 10 is on the disk while entry 650 still has its F.
  EXPECT_TRUE(first_bytes(after_bytes, 20000) == first_bytes(backup, 20000));
  EXPECT_EQ(after_bytes[32 * 650], 'F');
  const std::vector<uint8_t> after = rig.image_bytes();
  EXPECT_TRUE(std::equal(after.begin() + pointer_entry, after.begin() + pointer_entry + 32,
                         before.begin() + pointer_entry))
      << "the next pass did not restore the POINTER entry";
  // Reading \POINTER by name follows its entry, so its own text comes back only if the entry leads
  // to its own cluster again. The text is 70 characters long.
  std::vector<uint8_t> pointer_text = first_bytes(rig.file("\\POINTER"), 70);
  EXPECT_EQ(std::string(pointer_text.begin(), pointer_text.end()),
            "\"Folioglyphometer\" indirect access to a Sub-Dir.  <<<<<< DO NOT MODIFY");
  EXPECT_TRUE(outside::fsck_fat_clean(rig.image).ok());
}

TEST_F(ReplaceVolume, AReadErrorOnTheTargetStopsBeforeItsBlockIsWritten) {
  rig.format_fat16();
  ASSERT_TRUE(rig.mmd("\\BK"));
  rig.build([](machine::image::VolumeBuilder& builder) {
    // Keeps \BIG clear of the 100 sectors that start-up reads from the root on.
    ASSERT_TRUE(builder.add_file("\\FILLER.BIN", std::vector<uint8_t>(100000, 0)).ok());
    ASSERT_TRUE(builder.make_directory("\\BIG").ok());
    for (int number = 1; number <= 700; ++number) {
      std::string name = "\\BIG\\F" + std::to_string(1000000 + number) + ".TXT";
      ASSERT_TRUE(builder.add_file(name, "").ok()) << name;
    }
  });
  rig.install_pointer();
  std::vector<uint8_t> backup = rig.chain_bytes("\\BIG");
  // Makes the back-up differ from the target in the first block, so that a write made despite the
  // error would change the image.
  backup[32 * 10] = 'G';
  ASSERT_TRUE(rig.put_file("\\BK\\BIG.BU", backup));
  const std::vector<uint8_t> before = rig.image_bytes();
  // Past the walk's first block of 19,200 bytes, inside the first block written.
  machine::MachineConfig config;
  // Byte 19,600 lies in the chain's sector 38, which starts at 19,456: past the 19,200 bytes of
  // the walk's first block and before the end of the 20,000 to be replaced.
  config.read_errors.push_back({rig.sector_of("\\BIG", 19600), machine::DEFAULT_READ_ERROR_CODE});

  WriteBackRun run = rig.run("R2\\BK\\BIG.BU{Enter}\\BIG{Enter}kX", config);

  EXPECT_TRUE(run.ended_cleanly());
  EXPECT_TRUE(run.showed("Error Reading destination \"target\" directory  PRESS ANY KEY"))
      << run.screen(run.waits.size() - 1);
  EXPECT_TRUE(run.writes().empty());
  // The whole image is compared, so the POINTER entry must be its own again on this path too.
  EXPECT_TRUE(rig.image_bytes() == before);
}

}  // namespace
}  // namespace replace_test
