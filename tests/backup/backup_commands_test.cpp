/*
 * Drives the two directory-to-file commands on a simulated machine and checks the screen, the
 * bytes written and the state of the POINTER entry. Keys are queued before a command starts,
 * because run carries it through in one call and reports whether it returned or gave up by an
 * exception. A finished run on a subdirectory leaves the output file open and POINTER diverted, so
 * the tests with several cases call reset_command_state before each one. Expected sizes follow
 * from 32-byte directory entries and 79-byte hexadecimal lines.
 */
#include "backup/backup_commands.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "disk/walk_fixture.h"
#include "shell/command_key_table.h"

namespace walk_test {
namespace {

using folioglyph::FLAG_CLEAR;
using folioglyph::FLAG_TRUE;

// The simulated disk keeps all 80,000 bytes under this one cluster number, so the output can be
// compared with a single block.
constexpr uint16_t HUGE_CLUSTER = 50;

// The walking volume with \HUGE of 2,500 entries (80,000 bytes), the program
// started in \WORK. \HUGE stands in the second root sector: the pointer
// sector, kept from start-up, is written back by every divert and restore.
class BackupCommandTest : public WalkTest {
 protected:
  void SetUp() override {
    pc.dos.put_entry(fake::FLOPPY_ROOT_SECTOR + 1, 0, "HUGE       ", 0x10, HUGE_CLUSTER);
    pc.dos.clusters[HUGE_CLUSTER] = big_directory(2500);
    set_current_directory("WORK");
  }
  // Both exceptions come back as ABANDONED, but running out of keys also fails the test, so a
  // command that waits for an unexpected key cannot pass for one ended by Esc.
  Ended run(folioglyph::BackupCommand command) {
    try {
      command(program.backup_parts);
      return Ended::RETURNED;
    } catch (const folioglyph::AbortToMainLoop&) {
      return Ended::ABANDONED;
    } catch (const fake::KeysRanOut&) {
      ADD_FAILURE() << "waited for a key:\n" << pc.bios.screen_text();
      return Ended::ABANDONED;
    }
  }
  void type(const std::string& text) {
    pc.bios.push_keys(fake::typed_keys(text));
    pc.bios.push_key(fake::KEY_ENTER);
  }
};

TEST_F(BackupCommandTest, BothCommandsAreOnTheMainMenu) {
  EXPECT_EQ(folioglyph::find_command('D'), folioglyph::Command{&folioglyph::backup_command});
  EXPECT_EQ(folioglyph::find_command('C'), folioglyph::Command{&folioglyph::hex_image_command});
}

TEST_F(BackupCommandTest, HeadersComeBeforeTheFileNamePrompt) {
  struct Case {
    folioglyph::BackupCommand command;
    bool filtered_text;
    std::vector<std::string> rows;  // rows 0 to 8, trimmed
  };
  const std::string esc = " Press ESC to abort";
  const std::string prompt = "Create file: FileName >";
  const Case cases[] = {
      {folioglyph::backup_command,
       true,
       {"  Copy a Directory to a File (Un-Modified BU)", "", " Local Dir: C:\\WORK", "", esc, "",
        "IMPORTANT: Do NOT Create file in \"target\" dir (you specify later)",
        "TIP: Use the \"target\" dir name for the base name with \"DIR\" or \"BU\" extension",
        prompt}},
      {folioglyph::hex_image_command,
       true,
       {"  Create a Hexadecimal Image File of a Directory", "",
        " NOTE: Filtered Ascii text will be added", "", esc, "",
        " TIP: Use the \"target\" dir name for the base name with \"HEX\" extension", prompt, ""}},
      {folioglyph::hex_image_command,
       false,
       {"  Create a Hexadecimal Image File of a Directory", "", esc, "",
        " TIP: Use the \"target\" dir name for the base name with \"HEX\" extension", prompt}},
  };
  for (const Case& c : cases) {
    program.reset_command_state();
    program.state.filtered_text_on = c.filtered_text ? FLAG_TRUE : FLAG_CLEAR;
    pc.bios.push_key(fake::KEY_ESC);
    ASSERT_EQ(run(c.command), Ended::ABANDONED);
    // Only the listed rows are compared, six in the last case and nine in the others. The note
    // about filtered text takes two rows, so without it the rows below move up by two.
    for (unsigned r = 0; r < c.rows.size(); ++r) {
      EXPECT_EQ(row(r), c.rows[r]) << "row " << r << "\n" << pc.bios.screen_text();
    }
    EXPECT_EQ(pc.bios.attribute_at(0, 1), 0x30);
    EXPECT_TRUE(screen_shows("  ABORTED")) << "Esc at the name prompt";
    // Esc came before a name was entered, so no file may have been created.
    EXPECT_TRUE(pc.dos.creates.empty());
  }
}

TEST_F(BackupCommandTest, DirectoryBytesGoOutInWritesOf60000) {
  struct Case {
    folioglyph::BackupCommand command;
    const char* name;
    std::vector<uint16_t> writes;
    size_t file_bytes;
  };
  // The last write carries the rest: 80,000 - 60,000 = 20,000 for the raw copy, and 395,000 - 6 *
  // 60,000 = 35,000 for the hexadecimal text.
  const Case cases[] = {
      {folioglyph::backup_command, "HUGE.BU", {60000, 20000}, 80000},
      // 5,000 lines of 79 bytes.
      {folioglyph::hex_image_command,
       "HUGE.HEX",
       {60000, 60000, 60000, 60000, 60000, 60000, 35000},
       395000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    program.reset_command_state();
    pc.dos.write_counts.clear();
    type(c.name);
    type("\\huge");
    uint64_t ticks_before = pc.bios.tick_reads();
    ASSERT_EQ(run(c.command), Ended::RETURNED) << pc.bios.screen_text();
    EXPECT_EQ(pc.dos.write_counts, c.writes);
    EXPECT_EQ(pc.dos.files[c.name].size(), c.file_bytes);
    if (c.command == folioglyph::backup_command) {
      EXPECT_TRUE(pc.dos.files[c.name] == pc.dos.clusters[HUGE_CLUSTER]);
    }
    // "File was Created" alone on the screen, centred, then two pauses.
    EXPECT_EQ(row(12), std::string(32, ' ') + "File was Created");
    EXPECT_EQ(pc.bios.attribute_at(12, 32), 0x0F);
    // The 16 characters start at column 32 of 80. Comparing the whole screen, 12 rows above and 12
    // below, also proves that the prompts are gone.
    EXPECT_EQ(pc.bios.screen_text(), std::string(12, '\n') + std::string(32, ' ') +
                                         "File was Created\n" + std::string(12, '\n'));
    EXPECT_TRUE(pc.bios.cursor_hidden());
    EXPECT_GE(pc.bios.tick_reads() - ticks_before, 2u * 10u);
    // The next pass's reset closes the file and points POINTER home again.
    EXPECT_EQ(program.output_file.output_open, FLAG_TRUE);
    EXPECT_EQ(pc.dos.pointer_cluster_on_disk(), HUGE_CLUSTER);
    program.reset_command_state();
    EXPECT_EQ(pc.dos.open_file_count(), 0u);
    EXPECT_EQ(pc.dos.open_handles, 0);
    EXPECT_EQ(pc.dos.pointer_cluster_on_disk(), fake::FLOPPY_POINTER_CLUSTER);
  }
}

TEST_F(BackupCommandTest, RootIsBackedUpWithoutTouchingPointer) {
  type("ROOT.BU");
  type("\\");
  ASSERT_EQ(run(folioglyph::backup_command), Ended::RETURNED);
  const std::vector<uint8_t>& written = pc.dos.files["ROOT.BU"];
  // A wrong size must stop the test here, because std::equal below reads as many bytes from the
  // simulated disk as were written.
  ASSERT_EQ(written.size(), 224u * 32u);
  EXPECT_TRUE(std::equal(written.begin(), written.end(), pc.dos.sector(fake::FLOPPY_ROOT_SECTOR)));
  // The root has a fixed place on the disk, so it is read without diverting the POINTER entry.
  EXPECT_EQ(pointer_sector_writes(), 0u);
  EXPECT_TRUE(pc.dos.pointer_opens.empty());
}

TEST_F(BackupCommandTest, AbandonedAtTheTargetPromptLeavesAnEmptyFile) {
  type("EMPTY.BU");
  pc.bios.push_key(fake::KEY_ESC);
  ASSERT_EQ(run(folioglyph::backup_command), Ended::ABANDONED);
  // The file is created between the two prompts, so Esc at the second one leaves it behind with no
  // bytes.
  EXPECT_EQ(pc.dos.creates, std::vector<std::string>{"EMPTY.BU 32"});
  EXPECT_TRUE(pc.dos.files["EMPTY.BU"].empty());
  EXPECT_TRUE(pc.dos.write_counts.empty());
}

}  // namespace
}  // namespace walk_test
