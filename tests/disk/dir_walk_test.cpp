/*
 * Drives the target-directory prompt and the walk behind it on a fake volume, from typed keys to
 * the first block read. One table of typed lines goes through run_path_case, which builds a rig
 * per line and compares the path shown, the search pattern, the messages and the program state
 * with what is expected. The other tests look closer at what the walk does on the way: how often
 * the POINTER entry is diverted, which blocks are read through it and what failures leave behind.
 * The last one checks the screen drawn before the prompt. In each test the keys must be queued
 * before the prompt is run.
 */
#include "disk/dir_walk.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "disk/walk_fixture.h"

namespace walk_test {
namespace {

using namespace std::string_literals;

using folioglyph::FLAG_CLEAR;
using folioglyph::FLAG_TRUE;
using folioglyph::POINTER_BLOCK_SIZE;
using PointerRead = fake::WalkVolumeDos::PointerRead;

// Both texts are searched for on the screen, so they must match the program's wording letter for
// letter.
constexpr char NOT_LOCATED[] = "Did NOT located the directory you wanted ";
constexpr char FORMAT_ERROR_MESSAGE[] = "Error in the format ";

// ROOT and FOUND return to the caller, while NOT_FOUND and FORMAT_ERROR abandon the command.
// FORMAT_ERROR differs from NOT_FOUND in that it comes before the first sector is read.
enum class Outcome { ROOT, FOUND, NOT_FOUND, FORMAT_ERROR };

const char* outcome_name(Outcome outcome) {
  switch (outcome) {
    case Outcome::ROOT:
      return "root";
    case Outcome::FOUND:
      return "found";
    case Outcome::NOT_FOUND:
      return "not found";
    case Outcome::FORMAT_ERROR:
      return "format error";
  }
  return "?";
}

struct PathCase {
  std::string current_directory;  // as DOS gives it
  std::string typed;
  std::string complete_path;  // empty: refused before it is shown
  std::string find_pattern;   // empty: no count is taken
  Outcome outcome;
  uint16_t target_cluster = 0;  // FOUND
};

// Runs one case on a fresh program and volume.
void run_path_case(const PathCase& c) {
  // A new rig per case keeps the logs and the diverted entry of one case out of the next. ROOT,
  // for one, expects no POINTER sector write at all.
  WalkRig rig;
  fake::WalkVolumeDos& dos = rig.pc.dos;
  folioglyph::Program& program = rig.program;
  using Ended = WalkRig::Ended;
  {
    SCOPED_TRACE("current \""s + c.current_directory + "\", typed \""s + c.typed + "\": expect " +
                 outcome_name(c.outcome));
    rig.set_current_directory(c.current_directory);
    // The answer is planted under the expected pattern, and FOUND later wants the same 6 back in
    // entry_count.
    dos.find_counts[c.find_pattern] = 6;
    rig.type_line(c.typed);
    Ended ended = rig.ask_target_directory();
    folioglyph::DirWalk& walk = program.dir_walk;
    folioglyph::CommandState& state = program.command_state;

    // Read as a C string, so a refused path, expected as empty, means that the first byte is zero.
    EXPECT_EQ(std::string(walk.complete_path.data()), c.complete_path);
    EXPECT_EQ(rig.screen_shows(" Complete Format: "), !c.complete_path.empty());
    // Exactly one search, or none. The NOT_FOUND cases expect none, so the count may be taken only
    // after the walk has succeeded.
    EXPECT_EQ(dos.find_patterns, c.find_pattern.empty() ? std::vector<std::string>{}
                                                        : std::vector<std::string>{c.find_pattern});
    for (uint8_t mask : dos.find_masks) EXPECT_EQ(mask, 0x16);
    switch (c.outcome) {
      case Outcome::ROOT:
        ASSERT_EQ(ended, Ended::RETURNED);
        EXPECT_EQ(state.root_target, FLAG_TRUE);
        EXPECT_EQ(state.end_of_input, FLAG_TRUE);
        // The root area is read whole: 224 entries of 32 bytes make 7168 bytes, which is why
        // end_of_input is already set.
        EXPECT_EQ(program.blocks.read_length, 224 * 32);
        EXPECT_EQ(program.blocks.read_position, 0);
        EXPECT_EQ(program.pointer_file.pointer_open, FLAG_CLEAR);
        EXPECT_EQ(rig.pointer_sector_writes(), 0u) << "nothing diverted";
        EXPECT_EQ(state.entry_count, 0);
        break;
      case Outcome::FOUND:
        ASSERT_EQ(ended, Ended::RETURNED);
        EXPECT_EQ(state.root_target, FLAG_CLEAR);
        EXPECT_EQ(walk.found_cluster, c.target_cluster);
        // The cluster the program remembers and the one in the POINTER entry on disk must agree,
        // since later blocks are read through that entry.
        EXPECT_EQ(dos.pointer_cluster_on_disk(), c.target_cluster);
        EXPECT_EQ(program.pointer_file.pointer_open, FLAG_TRUE);
        // One handle stays open for the blocks still to come. More than one would mean that a
        // level was left without closing its handle.
        EXPECT_EQ(dos.open_handles, 1);
        EXPECT_EQ(state.entry_count, 6);
        break;
      case Outcome::NOT_FOUND:
        ASSERT_EQ(ended, Ended::ABANDONED);
        EXPECT_TRUE(rig.screen_shows(NOT_LOCATED)) << rig.pc.bios.screen_text();
        EXPECT_EQ(dos.open_handles, 0) << "\\POINTER closed";
        break;
      case Outcome::FORMAT_ERROR:
        ASSERT_EQ(ended, Ended::ABANDONED);
        EXPECT_TRUE(rig.screen_shows(FORMAT_ERROR_MESSAGE)) << rig.pc.bios.screen_text();
        EXPECT_EQ(dos.transfers, std::vector<std::string>{}) << "nothing read";
        break;
    }
  }
}

TEST(DirWalk, TypedLinesResolveAsTheWalkFindsThem) {
  // With this directory, "DOCS\ARCHIVE" gives 3 + 63 + 1 + 12 = 79 characters, over the limit of
  // 77, so the length is judged after the current directory is joined on.
  const std::string long_directory(63, 'D');
  // In WORK, "docs" is upper-cased and joined to give C:\WORK\DOCS, but the search pattern keeps
  // the relative form DOCS\*.*. A typed drive letter likewise stays in the pattern only.
  // LONGDIRNAM and LONGDIRN.AM reach one cluster because both fill the 8+3 stored name alike.
  const PathCase cases[] = {
      {"WORK", "\\", "C:\\", "", Outcome::ROOT},
      {"", "C:", "C:\\", "", Outcome::ROOT},
      // Only blanks: the cleaned line is empty and names the current directory.
      {"WORK", "   ", "C:\\WORK\\", "*.*", Outcome::FOUND, WORK_CLUSTER},
      {"WORK", "C:", "C:\\WORK\\", "C:*.*", Outcome::FOUND, WORK_CLUSTER},
      {"WORK", "a:\\dos", "C:\\DOS", "A:\\DOS\\*.*", Outcome::FOUND, DOS_CLUSTER},
      {"WORK", "docs", "C:\\WORK\\DOCS", "DOCS\\*.*", Outcome::FOUND, DOCS_CLUSTER},
      {"WORK", "my docs", "C:\\WORK\\MYDOCS", "MYDOCS\\*.*", Outcome::FOUND, MYDOCS_CLUSTER},
      {"", "sub", "C:\\SUB", "SUB\\*.*", Outcome::FOUND, SUB_CLUSTER},
      {"", "sub\\", "C:\\SUB\\", "SUB\\*.*", Outcome::FOUND, SUB_CLUSTER},
      {"", "\\SUB\\\\X", "C:\\SUB\\\\X", "", Outcome::NOT_FOUND},
      {"", "\\SUB\\X", "C:\\SUB\\X", "\\SUB\\X\\*.*", Outcome::FOUND, 13},
      {"WORK", ".", "C:\\WORK\\.", "", Outcome::NOT_FOUND},
      {"WORK", "..", "C:\\WORK\\..", "", Outcome::NOT_FOUND},
      {"", "\\WORK\\..\\DOS", "C:\\WORK\\..\\DOS", "", Outcome::NOT_FOUND},
      {"", "LONGDIRNAM", "C:\\LONGDIRNAM", "LONGDIRNAM\\*.*", Outcome::FOUND, LONG_NAME_CLUSTER},
      {"", "LONGDIRN.AM", "C:\\LONGDIRN.AM", "LONGDIRN.AM\\*.*", Outcome::FOUND, LONG_NAME_CLUSTER},
      {"", "\\NOSUCH", "C:\\NOSUCH", "", Outcome::NOT_FOUND},
      {"", "\\WORK\\NOSUCH", "C:\\WORK\\NOSUCH", "", Outcome::NOT_FOUND},
      {"", "\\WORK\\NOTES.TXT", "C:\\WORK\\NOTES.TXT", "\\WORK\\NOTES.TXT\\*.*", Outcome::FOUND,
       NOTES_CLUSTER},
      // 77 characters are walked; one more is refused before anything is read.
      {"", "\\"s + std::string(74, 'A'), "C:\\"s + std::string(74, 'A'), "", Outcome::NOT_FOUND},
      {"", "\\"s + std::string(75, 'A'), "", "", Outcome::FORMAT_ERROR},
      {long_directory, "DOCS\\ARCHIVE", "", "", Outcome::FORMAT_ERROR},
  };
  // A failed ASSERT leaves only run_path_case, so the remaining cases still run.
  for (const PathCase& c : cases) run_path_case(c);
}

TEST_F(WalkTest, ThreeLevelsDivertThePointerEntryThreeTimes) {
  type_line("\\work\\docs\\archive");
  ASSERT_EQ(ask_target_directory(), Ended::RETURNED);
  EXPECT_EQ(pointer_sector_writes(), 3u);
  // Each open must already find the entry pointing at the next directory, so the divert has to
  // come before the open at each level.
  EXPECT_EQ(pc.dos.pointer_opens,
            (std::vector<uint16_t>{WORK_CLUSTER, DOCS_CLUSTER, ARCHIVE_CLUSTER}));
  EXPECT_EQ(pc.dos.pointer_cluster_on_disk(), ARCHIVE_CLUSTER);
  EXPECT_EQ(program.pointer_file.pointer_diverted, FLAG_TRUE);
  // The first block of the target is ready for the pump.
  EXPECT_EQ(program.blocks.read_length, 512);
  EXPECT_EQ(program.blocks.read_position, 0);
  EXPECT_EQ(std::memcmp(program.blocks.read_buffer, pc.dos.clusters[ARCHIVE_CLUSTER].data(), 512),
            0);
  // 512 bytes are less than a full block, and a short read marks the end of the directory.
  EXPECT_EQ(program.command_state.end_of_input, FLAG_TRUE);
}

// The flag set beforehand matters because the wanted entry is in the second block: a walk that
// believed it was at the end would give up after the first. The short second read sets the flag
// again, so it has to be cleared per level, not just once.
TEST_F(WalkTest, SevenHundredthEntryIsFoundInTheSecondBlockAtEveryLevel) {
  // Left set by an earlier read of the command: every directory entered starts clear.
  program.command_state.end_of_input = FLAG_TRUE;
  type_line("\\BIG\\LEVEL2\\LEVEL3");
  ASSERT_EQ(ask_target_directory(), Ended::RETURNED);
  EXPECT_EQ(pc.dos.pointer_opens,
            (std::vector<uint16_t>{BIG_CLUSTER, LEVEL2_CLUSTER, LEVEL3_CLUSTER}));
  // The second read's 6400 bytes are 200 entries of 32 bytes. With 600 entries in a first block of
  // 19200 bytes, the 700th is the 100th of the second. LEVEL3 is read once, as the target's first
  // block.
  EXPECT_EQ(pc.dos.pointer_reads, (std::vector<PointerRead>{{BIG_CLUSTER, POINTER_BLOCK_SIZE},
                                                            {BIG_CLUSTER, 6400},
                                                            {LEVEL2_CLUSTER, POINTER_BLOCK_SIZE},
                                                            {LEVEL2_CLUSTER, 6400},
                                                            {LEVEL3_CLUSTER, POINTER_BLOCK_SIZE}}));
  EXPECT_EQ(program.dir_walk.found_cluster, LEVEL3_CLUSTER);
  EXPECT_EQ(program.blocks.read_length, POINTER_BLOCK_SIZE);
  EXPECT_EQ(program.command_state.end_of_input, FLAG_CLEAR) << "the target's first block is full";
}

// A full block cannot tell whether more follows, so the walk gives up on MISSING only after a read
// that returns 0 bytes.
TEST_F(WalkTest, DirectoryEndingAtABlockBoundaryTakesOneMoreEmptyRead) {
  type_line("\\EDGE\\MISSING");
  ASSERT_EQ(ask_target_directory(), Ended::ABANDONED);
  EXPECT_TRUE(screen_shows(NOT_LOCATED));
  EXPECT_EQ(pc.dos.pointer_reads,
            (std::vector<PointerRead>{{EDGE_CLUSTER, POINTER_BLOCK_SIZE}, {EDGE_CLUSTER, 0}}));
  EXPECT_EQ(program.pointer_file.pointer_open, FLAG_CLEAR);
  // Still diverted: the main loop's reset restores it.
  EXPECT_EQ(program.pointer_file.pointer_diverted, FLAG_TRUE);
}

// The file's bytes land in read_buffer unchanged, just as a directory's would.
TEST_F(WalkTest, FileAsLastComponentIsReadAsEntries) {
  type_line("\\WORK\\NOTES.TXT");
  ASSERT_EQ(ask_target_directory(), Ended::RETURNED);
  const std::vector<uint8_t>& notes = pc.dos.clusters[NOTES_CLUSTER];
  EXPECT_EQ(program.blocks.read_length, notes.size());
  EXPECT_EQ(std::memcmp(program.blocks.read_buffer, notes.data(), notes.size()), 0);
}

TEST_F(WalkTest, CancelledPromptAbandonsWithoutAMessageOrARead) {
  pc.bios.push_key(fake::KEY_ESC);
  ASSERT_EQ(ask_target_directory(), Ended::ABANDONED);
  EXPECT_EQ(pc.bios.beep_count(), 0u);
  EXPECT_TRUE(pc.dos.transfers.empty());
  // Enter on an empty line abandons like Esc, whereas a line of blanks names the current
  // directory. The transfer log is not cleared in between, so the last check covers both prompts.
  pc.bios.push_key(fake::KEY_ENTER);
  ASSERT_EQ(ask_target_directory(), Ended::ABANDONED);
  EXPECT_TRUE(pc.dos.transfers.empty());
}

TEST_F(WalkTest, PointerFailuresDuringTheWalkAbandonAfterTheirMessage) {
  struct Case {
    bool open_fails;
    const char* message;
  };
  const Case cases[] = {
      {true, "\"POINTER\" file isn`t in the root directory (current drive) "},
      {false, "ERROR, Reading a sub-directory via \"POINTER\" "},
  };
  for (const Case& c : cases) {
    // The local rig hides the fixture's own pc and program, so each failure starts from an
    // undiverted entry.
    WalkRig rig;
    rig.pc.dos.pointer_open_fails = c.open_fails;
    // Exactly one of the two failures is switched on per case, so the message can come from that
    // one only.
    rig.pc.dos.pointer_read_fails = !c.open_fails;
    rig.type_line("\\WORK\\DOCS");
    ASSERT_EQ(rig.ask_target_directory(), Ended::ABANDONED) << c.message;
    EXPECT_TRUE(rig.screen_shows(c.message)) << rig.pc.bios.screen_text();
    // True even when the open fails, because the entry is diverted before the file is opened.
    EXPECT_EQ(rig.program.pointer_file.pointer_diverted, FLAG_TRUE) << "the reset restores it";
  }
}

// The screen before the path is typed, for each kind of command.
TEST_F(WalkTest, TargetScreenShowsTheNoteThatFitsTheCommand) {
  set_current_directory("work");
  const std::string output = "OUT.BU";
  // std::string::copy adds no terminator, so the name relies on the bytes after it already being
  // zero in the fresh program.
  output.copy(program.file_names.output_name.data(), output.size());
  const std::string input = "\\WORK\\IN.BU";
  input.copy(program.file_names.input_name.data(), input.size());

  using folioglyph::CommandState;
  struct Case {
    const char* command;
    void (*mark)(CommandState& state);  // what the command sets; nullptr for V
    std::vector<std::string> rows;      // rows 0 to 8
  };
  const std::string target = " \"Target\" dir, Current drive ONLY. Don't include drive.";
  const std::string prompt = " Enter Path\\Dir Name >";  // and a blank, trimmed
  const std::string caution =
      " CAUTION: You are going to \"REPLACE\" or \"RESTORE\" a sub-directory.";
  const std::string make_sure = " Make SURE you enter the CORRECT path\\directory name.";
  const Case cases[] = {
      {"view", nullptr, {" Local Dir: C:\\WORK", "", target, prompt}},
      {"D or C",
       [](CommandState& state) { state.create_file_mode = FLAG_TRUE; },
       {" Local Dir: C:\\WORK", "", " NOTE: Creating File > \"OUT.BU\"", "", target, prompt}},
      {"REPLACE",
       [](CommandState& state) { state.replace_mode = FLAG_TRUE; },
       {" Local Dir: C:\\WORK", "", " NOTE: The BackUp FileName > \"\\WORK\\IN.BU\"", "", caution,
        make_sure, "", target, prompt}},
      {"RESTORE",
       [](CommandState& state) { state.restore_mode = folioglyph::RestoreMode::RESTORING; },
       {" Local Dir: C:\\WORK", "", " NOTE: The BackUp FileName > \"\\WORK\\IN.BU\"", "", caution,
        make_sure, "", target, prompt}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    // The marks only ever set a mode. Without this reset, create_file_mode would still be on when
    // REPLACE draws its screen.
    program.command_state = CommandState{};
    if (c.mark != nullptr) c.mark(program.command_state);
    pc.bios.push_key(fake::KEY_ESC);
    ASSERT_EQ(ask_target_directory(), Ended::ABANDONED);
    for (unsigned r = 0; r < c.rows.size(); ++r)
      EXPECT_EQ(row(r), c.rows[r]) << "row " << r << "\n" << pc.bios.screen_text();
    // The row below the prompt must be blank, so a line too many is caught as well as a wrong one.
    EXPECT_EQ(row(static_cast<unsigned>(c.rows.size())), "");
    unsigned prompt_row = static_cast<unsigned>(c.rows.size() - 1);
    // The echo of typed keys follows the prompt, in 0x0F.
    EXPECT_FALSE(pc.bios.cursor_hidden());
    EXPECT_EQ(pc.bios.cursor().row, prompt_row);
    // The prompt fills columns 0 to 21 and its trimmed blank column 22, which leaves the cursor at
    // 23.
    EXPECT_EQ(pc.bios.cursor().column, prompt.size() + 1);
    EXPECT_EQ(program.screen.text_attribute(), 0x0F);
    EXPECT_EQ(pc.bios.attribute_at(0, 1), 0x0D);
    // Column 13 is the colon in "C:\WORK", so the path has another attribute than its label.
    EXPECT_EQ(pc.bios.attribute_at(0, 13), 0x0F);
    EXPECT_EQ(pc.bios.attribute_at(prompt_row - 1, 1), 0x0F);
    // Column 16 lies inside "Current", which stands out from the rest of the line.
    EXPECT_EQ(pc.bios.attribute_at(prompt_row - 1, 16), 0x0C);
    EXPECT_EQ(pc.bios.attribute_at(prompt_row, 1), 0x0A);
    if (c.mark != nullptr) {
      EXPECT_EQ(pc.bios.attribute_at(2, 1), 0x0B);
      // The quote is searched for because the two kinds of note put the file name at different
      // columns.
      EXPECT_EQ(pc.bios.attribute_at(2, static_cast<unsigned>(row(2).find('"'))), 0x0F);
    }
    // Only REPLACE and RESTORE, with nine rows, have the caution. The create screen has exactly
    // six.
    if (c.rows.size() > 6) {
      // 0x8E is 0x0E with bit 7 added, the blink bit of PC text mode. It covers "CAUTION" but not
      // the "You" at column 10.
      EXPECT_EQ(pc.bios.attribute_at(4, 1), 0x8E);
      EXPECT_EQ(pc.bios.attribute_at(4, 10), 0x0E);
      EXPECT_EQ(pc.bios.attribute_at(2, 11), 0x0F) << "BackUp";
    }
  }
}

}  // namespace
}  // namespace walk_test
