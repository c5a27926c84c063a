/*
 * Runs the pointer file's set-up, block reads, diversion and restore against a fake floppy, and
 * checks the flags, the kept root sector, the log of sector transfers and the rows on the screen.
 * A session starts with locate_pointer, which finds the entry, keeps its sector in memory and
 * repairs the start cluster there if need be. divert_pointer and restore_pointer then write that
 * kept sector, so they need a located entry first. The failing paths shown here wait for a key,
 * which is why a key is queued before such a call. The key can also decide which exception
 * follows.
 */
#include "disk/pointer_file.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "disk/disk_fixture.h"
#include "shared/abort.h"

namespace disk_test {
namespace {

using fake::FLOPPY_POINTER_CLUSTER;
using fake::FLOPPY_ROOT_SECTOR;
using folioglyph::AbortToMainLoop;
using folioglyph::FLAG_CLEAR;
using folioglyph::FLAG_TRUE;
using folioglyph::LeaveThroughExitPath;
using folioglyph::PointerResult;

class PointerFileTest : public DiskTest {
 protected:
  void SetUp() override {
    // The base set-up comes first; the floppy with its POINTER entry is then laid over the state
    // it leaves.
    DiskTest::SetUp();
    fake::make_floppy_with_pointer(pc.dos);
  }

  folioglyph::PointerFile& pointer() { return program.pointer_file; }
  // Reads from the sector kept in memory, not from the disk, at an offset within the entry: 16 is
  // the saved cluster, 26 the start cluster. It means something only once locate_pointer has set
  // pointer_entry_offset.
  uint16_t sector_field(unsigned offset) const {
    return fake::FakeVolumeDos::get16(pointer_sector_entry(), offset);
  }
  const uint8_t* pointer_sector_entry() const {
    return program.pointer_file.pointer_sector.data() + program.pointer_file.pointer_entry_offset;
  }
  // A diverted entry as an earlier run left it: start cluster 9 (a directory),
  // saved cluster as given; reading \POINTER gives the directory's bytes.
  void leave_diverted(uint16_t saved_cluster) {
    // Slot 3 of the first root sector is byte 3 * 32 = 96, the offset the tests expect for the
    // entry.
    pc.dos.put_entry(FLOPPY_ROOT_SECTOR, 3, "POINTER    ", 0x20, 9, 65536, saved_cluster);
    std::vector<uint8_t> directory(4096, 0);
    // A directory starts with its "." entry: the name padded to 11 characters, then attribute
    // 0x10. Its second character is already a blank, so the signature can't match.
    std::memcpy(directory.data(), ".          \x10", 12);
    pc.dos.pointer_contents = directory;
  }
};

TEST_F(PointerFileTest, MatchedSignatureKeepsTheSectorAndSavesTheClusterInMemoryOnly) {
  // The image is compared as a whole afterwards, so a write anywhere on the floppy would show.
  std::vector<uint8_t> image = pc.dos.image;
  ASSERT_EQ(pointer().locate_pointer(), PointerResult::SUCCEEDED);
  EXPECT_EQ(pointer().signature_matched, FLAG_TRUE);
  EXPECT_EQ(pointer().pointer_diverted, FLAG_CLEAR);
  EXPECT_EQ(pointer().pointer_sector_held, FLAG_TRUE);
  EXPECT_EQ(pointer().pointer_open, FLAG_CLEAR);
  EXPECT_EQ(pointer().pointer_sector_number, FLOPPY_ROOT_SECTOR);
  EXPECT_EQ(pointer().pointer_entry_offset, 96);
  // Bytes 16-17 held a creation date: the kept sector has the start cluster there.
  ASSERT_EQ(fake::FakeVolumeDos::get16(pc.dos.sector(FLOPPY_ROOT_SECTOR) + 96, 16),
            fake::FLOPPY_POINTER_CREATION_DATE);
  EXPECT_EQ(sector_field(16), FLOPPY_POINTER_CLUSTER);
  EXPECT_EQ(sector_field(26), FLOPPY_POINTER_CLUSTER);
  // The boot sector, a block of 100 sectors from the start of the root, then the root one sector
  // at a time until the entry is found. A matched signature needs no further read to prove a
  // cluster.
  EXPECT_EQ(pc.dos.transfers, (std::vector<std::string>{"R 0 1", "R 19 100", "R 19 1"}));
  EXPECT_EQ(pc.dos.image, image);
  EXPECT_EQ(pc.dos.open_handles, 0);
  // Apart from the saved cluster, the kept sector is the sector on disk.
  std::vector<uint8_t> expected(pc.dos.sector(FLOPPY_ROOT_SECTOR),
                                pc.dos.sector(FLOPPY_ROOT_SECTOR) + 512);
  fake::FakeVolumeDos::put16(expected.data() + 96, 16, FLOPPY_POINTER_CLUSTER);
  EXPECT_EQ(std::vector<uint8_t>(pointer().pointer_sector.begin(), pointer().pointer_sector.end()),
            expected);
}

TEST_F(PointerFileTest, SignatureComparesOnlyItsFirst70Characters) {
  struct Case {
    const char* name;
    std::vector<uint8_t> contents;
    folioglyph::Flag matched;
  };
  // The indexes count from 0: [70] is the 71st character, the first one not compared, while [69]
  // is the 70th and last one compared.
  std::vector<uint8_t> changed_tail = fake::signature_contents();
  changed_tail[70] = '!';
  changed_tail[76] = '?';
  std::vector<uint8_t> changed_70th = fake::signature_contents();
  changed_70th[69] = 'y';
  std::vector<uint8_t> exactly_70(fake::SIGNATURE_TEXT, fake::SIGNATURE_TEXT + 70);
  std::vector<uint8_t> only_69(fake::SIGNATURE_TEXT, fake::SIGNATURE_TEXT + 69);
  const Case cases[] = {
      {"characters 71 to 77 changed", changed_tail, FLAG_TRUE},
      {"a file of exactly 70 bytes", exactly_70, FLAG_TRUE},
      {"the 70th character changed", changed_70th, FLAG_CLEAR},
      {"a file of 69 bytes", only_69, FLAG_CLEAR},
      {"an empty file", {}, FLAG_CLEAR},
  };
  // The saved cluster on disk is proven (its sector holds the signature),
  // so a mismatch is taken for a diversion and repaired.
  fake::make_floppy_with_pointer(pc.dos, FLOPPY_POINTER_CLUSTER);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    pc.dos.pointer_contents = c.contents;
    // A mismatch in an earlier case leaves this flag set; clearing it shows that each case arrives
    // at its own value.
    pointer().pointer_diverted = FLAG_CLEAR;
    ASSERT_EQ(pointer().locate_pointer(), PointerResult::SUCCEEDED);
    EXPECT_EQ(pointer().signature_matched, c.matched);
    EXPECT_EQ(pointer().pointer_diverted, c.matched == FLAG_TRUE ? FLAG_CLEAR : FLAG_TRUE);
    // Even a repaired entry is only changed in memory here. Writing it is left to restore_pointer.
    EXPECT_TRUE(pc.dos.writes().empty());
  }
}

TEST_F(PointerFileTest, EntryInTheSecondRootSectorGivesTheNextSector) {
  // Slot 3 of the first sector gets another name, so the scan must go on to sector 20. There the
  // entry is in slot 2, byte 2 * 32 = 64.
  pc.dos.put_entry(FLOPPY_ROOT_SECTOR, 3, "OTHER      ", 0x20, 6);
  pc.dos.put_entry(FLOPPY_ROOT_SECTOR + 1, 2, "POINTER    ", 0x20, FLOPPY_POINTER_CLUSTER, 65536);
  ASSERT_EQ(pointer().locate_pointer(), PointerResult::SUCCEEDED);
  EXPECT_EQ(pointer().pointer_sector_number, FLOPPY_ROOT_SECTOR + 1);
  EXPECT_EQ(pointer().pointer_entry_offset, 64);
  EXPECT_EQ(pc.dos.transfers.back(), "R 20 1");
}

TEST_F(PointerFileTest, ScanSkipsLabelsAndLongNamesOfThatName) {
  // Both decoys stand before the real entry, so a scan that compared names alone would stop at
  // offset 0 or 32. Attribute 0x0F includes the label bit 0x08, so one test of that bit rules out
  // both.
  pc.dos.put_entry(FLOPPY_ROOT_SECTOR, 0, "POINTER    ", 0x08, 0);
  pc.dos.put_entry(FLOPPY_ROOT_SECTOR, 1, "POINTER    ", 0x0F, 0);
  ASSERT_EQ(pointer().locate_pointer(), PointerResult::SUCCEEDED);
  EXPECT_EQ(pointer().pointer_entry_offset, 96);
  EXPECT_EQ(sector_field(26), FLOPPY_POINTER_CLUSTER);
}

TEST_F(PointerFileTest, ScanCoversAPartialLastRootSectorOnlyAsFarAsTheRoot) {
  // 232 entries: 14 whole sectors and 8 entries of the 15th (sector 33).
  fake::BootFields boot;
  // A sector holds 512 / 32 = 16 entries, so 232 is 14 * 16 + 8, and the partial sector is 19 + 14
  // = 33.
  boot.root_entries = 232;
  pc.dos.write_boot_sector(boot);
  pc.dos.put_entry(FLOPPY_ROOT_SECTOR, 3, "OTHER      ", 0x20, 6);
  pc.dos.put_entry(33, 7, "POINTER    ", 0x20, FLOPPY_POINTER_CLUSTER, 65536);
  ASSERT_EQ(pointer().locate_pointer(), PointerResult::SUCCEEDED);
  EXPECT_EQ(pointer().pointer_sector_number, 33);
  // Slot 7 is the last entry inside the root: 7 * 32 = 224.
  EXPECT_EQ(pointer().pointer_entry_offset, 224);

  // Entry 233 lies outside the root.
  pc.dos.put_entry(33, 7, "OTHER      ", 0x20, 6);
  // Slot 8, byte 256, is in a sector that is read but past the root's entry count, so the name
  // there must not be found.
  pc.dos.put_entry(33, 8, "POINTER    ", 0x20, FLOPPY_POINTER_CLUSTER, 65536);
  pc.bios.push_key(fake::KEY_ESC);
  EXPECT_EQ(pointer().locate_pointer(), PointerResult::FAILED);
}

TEST_F(PointerFileTest, NoEntryInTheRootFailsAfterEverySector) {
  pc.dos.put_entry(FLOPPY_ROOT_SECTOR, 3, "OTHER      ", 0x20, 6);
  pc.bios.push_key(fake::KEY_ESC);
  EXPECT_EQ(pointer().locate_pointer(), PointerResult::FAILED);
  EXPECT_EQ(pointer().pointer_sector_held, FLAG_CLEAR);
  std::vector<std::string> expected = {"R 0 1", "R 19 100"};
  // The standard root has 224 entries, 14 sectors from 19 to 32. Sector 33 is already data and
  // must not be read.
  for (int sector = 19; sector < 33; ++sector)
    expected.push_back("R " + std::to_string(sector) + " 1");
  EXPECT_EQ(pc.dos.transfers, expected);
  EXPECT_EQ(row(0), " Unable to locate root directory entry sector for \"POINTER\"!!!");
  EXPECT_EQ(pc.bios.attribute_at(0, 1), 0x0C);
  EXPECT_EQ(row(1), " PRESS ANY KEY");
  EXPECT_EQ(pc.bios.beep_count(), 1u);
}

TEST_F(PointerFileTest, DivertedEntryWithAProvenSavedClusterIsRepairedInMemory) {
  leave_diverted(FLOPPY_POINTER_CLUSTER);
  std::vector<uint8_t> image = pc.dos.image;
  ASSERT_EQ(pointer().locate_pointer(), PointerResult::SUCCEEDED);
  EXPECT_EQ(pointer().signature_matched, FLAG_CLEAR);
  EXPECT_EQ(pointer().pointer_diverted, FLAG_TRUE);
  EXPECT_EQ(pointer().pointer_sector_held, FLAG_TRUE);
  EXPECT_EQ(sector_field(26), FLOPPY_POINTER_CLUSTER);
  EXPECT_EQ(sector_field(16), FLOPPY_POINTER_CLUSTER);
  // Data starts at sector 33 with cluster 2 and one sector a cluster, so sector 36 is cluster 36 -
  // 33 + 2 = 5, the saved one.
  EXPECT_EQ(pc.dos.transfers.back(), "R 36 1");  // the proof
  EXPECT_EQ(pc.dos.image, image);

  // The first restore writes the entry back to its own data, once.
  pointer().restore_pointer();
  EXPECT_EQ(pc.dos.writes(), std::vector<std::string>{"W 19 1"});
  EXPECT_EQ(fake::FakeVolumeDos::get16(pc.dos.sector(FLOPPY_ROOT_SECTOR) + 96, 26),
            FLOPPY_POINTER_CLUSTER);
  EXPECT_EQ(pointer().pointer_diverted, FLAG_CLEAR);
}

TEST_F(PointerFileTest, UnprovenSavedClusterIsRefusedAndNothingWritten) {
  struct Case {
    const char* name;
    uint16_t saved_cluster;
  };
  // The floppy has 2,847 clusters: 2 to 2,848.
  const Case cases[] = {
      {"never written (0)", 0},
      {"cluster 1", 1},
      {"past the last cluster", 2849},
      {"the highest 16-bit value", 0xFFFF},
      {"a cluster without the signature", 9},
  };
  // The first four values are outside the volume's clusters; cluster 9 is inside it, and only its
  // contents rule it out.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case expects its message on row 2, so the rows of the case before must be gone.
    clear_screen();
    leave_diverted(c.saved_cluster);
    pointer().pointer_diverted = FLAG_CLEAR;
    std::vector<uint8_t> image = pc.dos.image;
    pc.bios.push_key(fake::KEY_ESC);
    EXPECT_EQ(pointer().locate_pointer(), PointerResult::FAILED);
    EXPECT_EQ(pointer().pointer_sector_held, FLAG_CLEAR);
    EXPECT_EQ(pointer().pointer_diverted, FLAG_CLEAR);
    // 78 characters, then a new line: the key prompt shows on the next row.
    EXPECT_EQ(row(2),
              "\"POINTER\" file doesn`t begin with its signature and can`t be repaired safely");
    EXPECT_EQ(row(3), " PRESS ANY KEY");
    EXPECT_EQ(pc.bios.attribute_at(2, 0), 0x0C);
    EXPECT_TRUE(pc.dos.writes().empty());
    EXPECT_EQ(pc.dos.image, image);
  }
  // The last cluster itself is proven when it holds the signature.
  leave_diverted(2848);
  // Cluster 2,848 is sector 33 + 2,848 - 2 = 2,879, the last of the 2,880 on the floppy. This
  // guards the upper bound against being one too low. No key is queued, since success shows no
  // prompt.
  std::memcpy(pc.dos.sector(33 + 2846), fake::SIGNATURE_TEXT, 77);
  EXPECT_EQ(pointer().locate_pointer(), PointerResult::SUCCEEDED);
  EXPECT_EQ(pc.dos.transfers.back(), "R 2879 1");
}

TEST_F(PointerFileTest, OpenFailureShowsItsMessage) {
  // Without contents the fake has no POINTER file to open, although its directory entry is still
  // there.
  pc.dos.pointer_contents.reset();
  pc.bios.push_key(fake::KEY_ESC);
  EXPECT_EQ(pointer().open_pointer(), PointerResult::FAILED);
  EXPECT_EQ(pointer().pointer_open, FLAG_CLEAR);
  EXPECT_EQ(row(2), "\"POINTER\" file isn`t in the root directory (current drive)  PRESS ANY KEY");
  EXPECT_EQ(pc.bios.attribute_at(2, 0), 0x0C);
  // The message has 58 characters and two blanks follow, so the prompt starts at column 60. Column
  // 62 is inside it and shows that the prompt has an attribute of its own.
  EXPECT_EQ(pc.bios.attribute_at(2, 62), 0x87);
  EXPECT_EQ(pc.bios.beep_count(), 1u);
}

TEST_F(PointerFileTest, BlockReadsSetEndOfInputOnlyAfterAShortBlock) {
  pc.dos.pointer_contents = std::vector<uint8_t>(2 * 19200, 0x41);
  ASSERT_EQ(pointer().open_pointer(), PointerResult::SUCCEEDED);
  // The file is exactly two blocks long. The second block is full, so the end is only noticed by a
  // third read that gets 0 bytes.
  const uint16_t expected_lengths[] = {19200, 19200, 0};
  const folioglyph::Flag expected_end[] = {FLAG_CLEAR, FLAG_CLEAR, FLAG_TRUE};
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    // A value that is not 0 beforehand proves that each read sets the position back to the start
    // of the block.
    program.blocks.read_position = 99;
    pointer().read_pointer_block();
    EXPECT_EQ(program.blocks.read_length, expected_lengths[i]);
    EXPECT_EQ(program.blocks.read_position, 0);
    EXPECT_EQ(program.command_state.end_of_input, expected_end[i]);
  }
  pointer().close_pointer();

  // A short block sets it; nothing here clears it again.
  pc.dos.pointer_contents = std::vector<uint8_t>(19201, 0x41);
  ASSERT_EQ(pointer().open_pointer(), PointerResult::SUCCEEDED);
  pointer().read_pointer_block();
  EXPECT_EQ(program.blocks.read_length, 19200);
  // This block is full and would not set the flag itself: it is still set from the empty read of
  // the first file. A caller that starts a new file has to clear it.
  EXPECT_EQ(program.command_state.end_of_input, FLAG_TRUE);
}

TEST_F(PointerFileTest, FailedBlockReadAbandonsWithNothingRead) {
  ASSERT_EQ(pointer().open_pointer(), PointerResult::SUCCEEDED);
  pc.dos.pointer_read_fails = true;
  // Both counts start above 0, so the zeros checked below must come from the failed read.
  program.blocks.read_length = 5;
  program.blocks.text_fill = 7;
  clear_screen();
  pc.bios.push_key(fake::KEY_ESC);
  EXPECT_THROW(pointer().read_pointer_block(), AbortToMainLoop);
  EXPECT_EQ(program.blocks.read_length, 0);
  EXPECT_EQ(program.blocks.text_fill, 0);
  EXPECT_EQ(row(2), "ERROR, Reading a sub-directory via \"POINTER\"  PRESS ANY KEY");
  EXPECT_EQ(pc.bios.attribute_at(2, 0), 0x0C);
}

TEST_F(PointerFileTest, DivertAndRestoreRewriteOnlyTheStartClusterOfTheKeptSector) {
  ASSERT_EQ(pointer().locate_pointer(), PointerResult::SUCCEEDED);
  std::vector<uint8_t> kept(pointer().pointer_sector.begin(), pointer().pointer_sector.end());
  // Something else changed on disk meanwhile is put back by every write.
  pc.dos.sector(FLOPPY_ROOT_SECTOR)[32 * 5] = 'Z';

  // The write takes the whole kept sector, so the 'Z' in slot 5 is overwritten along with the
  // start cluster. The restore then gives back the sector byte for byte as it was kept.
  pointer().divert_pointer(9);
  EXPECT_EQ(pointer().pointer_diverted, FLAG_TRUE);
  std::vector<uint8_t> diverted = kept;
  fake::FakeVolumeDos::put16(diverted.data() + 96, 26, 9);
  EXPECT_EQ(std::vector<uint8_t>(pc.dos.sector(19), pc.dos.sector(19) + 512), diverted);

  pointer().restore_pointer();
  EXPECT_EQ(pointer().pointer_diverted, FLAG_CLEAR);
  EXPECT_EQ(std::vector<uint8_t>(pc.dos.sector(19), pc.dos.sector(19) + 512), kept);
  EXPECT_EQ(pc.dos.writes(), (std::vector<std::string>{"W 19 1", "W 19 1"}));
}

TEST_F(PointerFileTest, FailedWritesLeaveTheDivertedFlagAsItWas) {
  ASSERT_EQ(pointer().locate_pointer(), PointerResult::SUCCEEDED);
  // Writes to this sector fail from here on, for the divert and for both restores.
  pc.dos.write_errors = {{FLOPPY_ROOT_SECTOR, 0x0300}};
  pc.bios.push_key(fake::KEY_ESC);
  EXPECT_THROW(pointer().divert_pointer(9), AbortToMainLoop);
  EXPECT_EQ(pointer().pointer_diverted, FLAG_CLEAR);

  // The failed divert left the flag clear, so it is set by hand to give the restore something to
  // do.
  pointer().pointer_diverted = FLAG_TRUE;
  pc.bios.push_key(fake::typed_key('a'));
  EXPECT_THROW(pointer().restore_pointer(), AbortToMainLoop);
  EXPECT_EQ(pointer().pointer_diverted, FLAG_TRUE);
  // Esc is treated differently by the two: a failed divert returns to the main loop, as any other
  // key does for a restore, but a failed restore leaves through the exit path. The flag stays set,
  // as the entry on disk was not put back.
  pc.bios.push_key(fake::KEY_ESC);
  EXPECT_THROW(pointer().restore_pointer(), LeaveThroughExitPath);
  EXPECT_EQ(pointer().pointer_diverted, FLAG_TRUE);
}

}  // namespace
}  // namespace disk_test
