// The main loop: its reset, the repair of an entry left diverted, and a
// restore that keeps failing.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "shared/abort.h"
#include "shell/shell_fixture.h"
#include "shell/starting_address.h"

namespace shell_test {
namespace {

using folioglyph::FLAG_CLEAR;
using folioglyph::FLAG_TRUE;

// Checks the state each main-loop pass starts from, first by calling the reset directly on a
// Program, then by running the whole program on the fake volume and looking at what it leaves
// behind. The runs are judged mainly by two things: the list of sector writes, and the number of
// video mode sets, which tells how many passes got past the restore to the menu. leave_diverted
// prepares the directory entry for the restore tests and must follow every replace_machine, which
// discards the old volume.
TEST(MainLoopReset, PutsBuffersCountersAndStateBack) {
  fake::FakePlatform pc;
  folioglyph::Program program(pc.platform);
  ASSERT_TRUE(program.take_work_blocks());
  // Both 64 KB blocks get marker bytes, so the checks below can see where the reset stops as well
  // as that it ran.
  std::memset(program.blocks.text_buffer, 0xAA, 65536);
  std::memset(program.blocks.read_buffer, 0xBB, 65536);
  program.blocks.read_length = 7;
  program.blocks.read_position = 3;
  program.blocks.block_size = 65000;
  program.state.starting_address = {0x12, 0x34, 0x56, 0x78};
  program.state.filtered_text_on = FLAG_CLEAR;
  // This differs from the starting address, so the comparison after the reset holds only if the
  // address was copied over.
  program.hex_line.running_address = {0, 0, 0, 0x40};
  program.command_state.hex_mode = FLAG_TRUE;
  program.command_state.end_of_input = FLAG_TRUE;
  program.command_state.line_byte_count = 9;
  program.command_state.entry_count = 600;
  program.command_state.restore_mode = folioglyph::RestoreMode::RESTORE_FROM_MEMORY;

  program.reset_command_state();

  const uint8_t* text = program.blocks.text_buffer;
  EXPECT_EQ(text[0], 0x20);
  // The reset blanks offsets 0 to 65519; the marker at 65520 must survive. The read buffer is
  // zeroed in the same way over its first 65454 bytes.
  EXPECT_EQ(text[65519], 0x20);
  EXPECT_EQ(text[65520], 0xAA);
  const uint8_t* read = program.blocks.read_buffer;
  EXPECT_EQ(read[0], 0);
  EXPECT_EQ(read[65453], 0);
  EXPECT_EQ(read[65454], 0xBB);
  EXPECT_EQ(program.blocks.read_length, 0);
  EXPECT_EQ(program.blocks.read_position, 0);
  EXPECT_EQ(program.blocks.block_size, 20000);
  EXPECT_EQ(program.hex_line.running_address, program.state.starting_address);
  EXPECT_EQ(program.command_state.hex_mode, FLAG_CLEAR);
  EXPECT_EQ(program.command_state.end_of_input, FLAG_CLEAR);
  EXPECT_EQ(program.command_state.line_byte_count, 0);
  EXPECT_EQ(program.command_state.entry_count, 0);
  EXPECT_EQ(program.command_state.restore_mode, folioglyph::RestoreMode::CLEAR);
  // What lives for the whole run stays.
  EXPECT_EQ(program.state.filtered_text_on, FLAG_CLEAR);
  EXPECT_EQ(program.state.starting_address[3], 0x78);
}

class MainLoopTest : public ShellTest {
 protected:
  // The entry as a run that stopped mid-command left it: diverted to cluster
  // 9, with the saved cluster 5 beside it.
  void leave_diverted() {
    // Directory entries take 32 bytes, so slot 3 begins at byte 96 of the sector, the offset used
    // wherever this test reads or patches the entry.
    pc->dos.put_entry(fake::FLOPPY_ROOT_SECTOR, 3, "POINTER    ", 0x20, 9, 65536,
                      fake::FLOPPY_POINTER_CLUSTER);
    // Zeros mean the file no longer begins with its signature, which is what sends the program to
    // the saved cluster.
    pc->dos.pointer_contents = std::vector<uint8_t>(4096, 0);
  }
  uint16_t start_cluster_on_disk() {
    // Offset 26 of a FAT directory entry holds the start cluster, here bytes 122 and 123 of the
    // sector.
    return fake::FakeVolumeDos::get16(pc->dos.sector(fake::FLOPPY_ROOT_SECTOR) + 96, 26);
  }
};

TEST_F(MainLoopTest, ARunThatFindsTheSignatureWritesNothing) {
  // Esc leaves S and begins a second pass, hence two mode sets; T only redraws and X ends the run.
  ASSERT_EQ(run_typing("TS\x1bQX"), RunEnd::EXITED);
  EXPECT_EQ(video_mode_sets(), 2);
  EXPECT_TRUE(pc->dos.writes().empty());
}

TEST_F(MainLoopTest, AnEntryLeftDivertedIsWrittenBackOnceBeforeTheMenu) {
  leave_diverted();
  // The sector is copied before the run and only its start cluster patched, so the comparison also
  // proves that the restore leaves the other 510 bytes alone.
  std::vector<uint8_t> expected(pc->dos.sector(19), pc->dos.sector(19) + 512);
  fake::FakeVolumeDos::put16(expected.data() + 96, 26, fake::FLOPPY_POINTER_CLUSTER);

  ASSERT_EQ(run({}), RunEnd::WAITING_FOR_KEY);  // the menu is up
  EXPECT_EQ(pc->dos.writes(), std::vector<std::string>{"W 19 1"});
  EXPECT_EQ(std::vector<uint8_t>(pc->dos.sector(19), pc->dos.sector(19) + 512), expected);
  EXPECT_EQ(video_mode_sets(), 1);

  // Later passes have nothing to restore.
  replace_machine();
  fake::make_floppy_with_pointer(pc->dos);
  leave_diverted();
  // Three passes run here: the first, one after Esc and one after Enter on an empty field. Only
  // the first may write.
  ASSERT_EQ(run_typing("S\x1bS\rTX"), RunEnd::EXITED);
  EXPECT_EQ(video_mode_sets(), 3);
  EXPECT_EQ(pc->dos.writes(), std::vector<std::string>{"W 19 1"});
  EXPECT_EQ(start_cluster_on_disk(), fake::FLOPPY_POINTER_CLUSTER);
  EXPECT_EQ(pc->dos.volume_calls, (std::vector<std::string>{"lock 3 4 1", "unlock 3"}));
}

TEST_F(MainLoopTest, ARestoreThatKeepsFailingRetriesEveryPassUntilEsc) {
  // Each key answers one error screen. The first try plus one for each of the two keys gives the
  // three writes expected below.
  const std::vector<platform::KeyWord> retries = {fake::typed_key('a'), fake::KEY_ENTER};
  leave_diverted();
  pc->dos.write_errors = {{fake::FLOPPY_ROOT_SECTOR, 0x0300}};
  ASSERT_EQ(run(retries), RunEnd::WAITING_FOR_KEY);
  EXPECT_EQ(pc->dos.writes().size(), 3u);  // one try per pass, no menu between
  // The video mode is not set until a restore succeeds, so a failing one leaves the count at zero.
  EXPECT_EQ(video_mode_sets(), 0);
  EXPECT_NE(pc->bios.screen_text().find("ERROR Writing \"Pointer\" sector in root directory"),
            std::string::npos);

  replace_machine();
  fake::make_floppy_with_pointer(pc->dos);
  leave_diverted();
  pc->dos.write_errors = {{fake::FLOPPY_ROOT_SECTOR, 0x0300}};
  std::vector<uint8_t> image = pc->dos.image;
  std::vector<platform::KeyWord> keys = retries;
  keys.push_back(fake::KEY_ESC);
  ASSERT_EQ(run(keys), RunEnd::EXITED);
  EXPECT_EQ(pc->dos.writes().size(), 3u);  // Esc tries nothing more
  EXPECT_EQ(video_mode_sets(), 0);
  EXPECT_EQ(pc->dos.volume_calls, (std::vector<std::string>{"lock 3 4 1", "unlock 3"}));
  EXPECT_TRUE(pc->dos.terminated());
  EXPECT_EQ(pc->dos.return_code(), 0);
  // An empty screen reads as 25 newlines, one for each row with nothing on it.
  EXPECT_EQ(pc->bios.screen_text(), std::string(25, '\n'));
  EXPECT_EQ(pc->dos.image, image);
}

TEST_F(MainLoopTest, AnAbandonedCommandStartsANewPassWithTheReset) {
  ASSERT_EQ(run_typing("S\x1b"), RunEnd::WAITING_FOR_KEY);
  EXPECT_EQ(video_mode_sets(), 2);
  // The box starts at column 25, and row() has trimmed the blank that follows its right edge.
  EXPECT_EQ(row(1).substr(25), std::string(" \xB3 Folioglyphometer  V1.6 \xB3"));
}

}  // namespace
}  // namespace shell_test
