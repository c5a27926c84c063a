// Which message each kind of fault shows, sector by named sector; a full
// disk during D and C; and a restore write that keeps failing, which the
// user can leave.

#include <gtest/gtest.h>

#include <filesystem>

#include "reliability/fixture_images.h"
#include "reliability/program_run.h"
#include "reliability/screen_messages.h"
#include "reliability/soundness.h"

namespace reliability {
namespace {

namespace m = message;

// \LATE and below lie beyond the root block that start-up reads.
const std::string D_LATE_KEYS = "dLATE\\ER\\X.BU{Enter}\\LATE\\ER\\STILL{Enter}";

// Each test starts from its own fresh FAT16 volume, with its baseline held in before. A test that
// runs the program several times writes before.image back over the file ahead of each run, so
// before must stay as SetUp left it.
class FaultMessageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    image = dir.file("volume.img");
    ASSERT_TRUE(copy_fixture(ImageKind::FAT16, image));
    before = take_baseline(image);
    layout = before.layout;
  }
  // Looks the path up in the bytes passed in, not in the file on disk, so a file that exists only
  // after a run can be located in that run's bytes. An unknown path records a test failure and
  // gives 0; EXPECT is used because ASSERT cannot return from a function that has a value.
  uint32_t first_sector_of(const std::string& dos_path, const Bytes& bytes) {
    std::optional<uint16_t> cluster = start_cluster_of(bytes, layout, dos_path);
    EXPECT_TRUE(cluster.has_value()) << dos_path;
    return cluster ? layout.cluster_first_sector(*cluster) : 0;
  }

  outside::TempDir dir;
  std::string image;
  Baseline before;
  ImageLayout layout;
};

TEST_F(FaultMessageTest, EachNamedSectorShowsItsMessage) {
  // Where D's output file goes: its first sector is known once D has run.
  const std::string probe = dir.file("probe.img");
  // The trial run works on a copy, so image keeps its baseline. The faulted run starts from the
  // same bytes with the same command keys, which is why the output's sector found here can serve
  // there.
  std::filesystem::copy_file(image, probe);
  ASSERT_EQ(run_program({probe, D_LATE_KEYS + "x"}, dir).exit_status, EXIT_PROGRAM);
  const Bytes probed = outside::read_file_bytes(probe);

  struct Case {
    const char* what;
    const char* knob;
    uint32_t sector;
    // Held by reference: whatever a row names here must outlive the table.
    const std::string& message;
    const char* code_text;  // the error code as shown, or "" when none is
    bool reaches_menu;
  };
  // The knob and the moment decide the message, not the sector alone. before.pointer.sector
  // appears twice: a read error stops start-up with POINTER_NOT_IN_ROOT, while a write error lets
  // start-up pass and shows WRITE_POINTER_SECTOR once the command runs. The first three rows fail
  // during start-up, so they never reach the menu.
  const std::vector<Case> cases = {
      {"boot sector", "--read-error", 0, m::READ_SECTOR, "1,032 AX Error code", false},
      {"root sector holding POINTER", "--read-error", before.pointer.sector, m::POINTER_NOT_IN_ROOT,
       "", false},
      {"\\POINTER's first data sector", "--read-error",
       layout.cluster_first_sector(before.pointer.start_cluster), m::POINTER_READ, "", false},
      {"\\LATE\\ER, where the output goes", "--read-error",
       first_sector_of("\\LATE\\ER", before.image), m::CREATE_FAILED, "", true},
      {"\\LATE\\ER\\STILL, the walk's last level", "--read-error",
       first_sector_of("\\LATE\\ER\\STILL", before.image), m::POINTER_READ, "", true},
      {"the pointer sector", "--write-error", before.pointer.sector, m::WRITE_POINTER_SECTOR,
       "768 AX Error code", true},
      {"\\LATE\\ER's entry sector, at creation", "--write-error",
       first_sector_of("\\LATE\\ER", before.image), m::CREATE_FAILED, "", true},
      {"the output file's first sector", "--write-error",
       first_sector_of("\\LATE\\ER\\X.BU", probed), m::WRITE_FILE, "", true},
  };
  for (const Case& c : cases) {
    // An earlier row may have left X.BU or other changes behind; every row needs the sectors
    // worked out above to hold.
    ASSERT_TRUE(outside::write_file_bytes(image, before.image));
    // After the message's key prompt: Esc, then X at the menu.
    ProgramRun run = run_program(
        {image, D_LATE_KEYS + "{Esc}x", {c.knob, std::to_string(c.sector)}, Trace::ON}, dir);
    EXPECT_EQ(run.exit_status, EXIT_PROGRAM) << c.what;
    std::vector<std::string> shown = m::shown_failures(run);
    ASSERT_FALSE(shown.empty()) << c.what << "\n" << run.trace_text();
    EXPECT_EQ(shown.front(), c.message) << c.what;
    std::optional<size_t> at = m::first_screen_showing(run, c.message);
    EXPECT_TRUE(run.screens[*at].shows(m::PRESS_ANY_KEY)) << c.what;
    // An empty code_text skips this check; it does not assert that no code is shown.
    if (*c.code_text != 0) {
      EXPECT_TRUE(run.screens[*at].shows(c.code_text)) << c.what;
    }
    // The menu has to be on the very next screen: a message on screen 3 needs the menu on screen
    // 4. When the program ends at the message there may be no next screen, and the bounds test
    // then gives false, as the start-up rows expect.
    bool menu_after =
        at && *at + 1 < run.screens.size() && run.screens[*at + 1].shows(m::MENU_TITLE);
    EXPECT_EQ(menu_after, c.reaches_menu) << c.what << "\n" << run.trace_text();
    std::vector<std::string> problems = check_volume_sound(before, image, {{"LATE/ER/X.BU"}});
    EXPECT_TRUE(problems.empty()) << c.what << ":\n" << join_lines(problems);
  }
}

TEST_F(FaultMessageTest, FullDiskDuringDAndCShowsTheWriteErrorAndKeepsAnEmptyFile) {
  struct Case {
    const char* keys;
    const char* output;
  };
  for (const Case& c : {Case{"dSUB\\FULL.BU{Enter}\\BIG{Enter}", "SUB/FULL.BU"},
                        Case{"cSUB\\FULL.HEX{Enter}\\BIG{Enter}", "SUB/FULL.HEX"}}) {
    ASSERT_TRUE(outside::write_file_bytes(image, before.image));
    ProgramRun run =
        run_program({image, std::string(c.keys) + "{Esc}x", {"--disk-full"}, Trace::ON}, dir);
    EXPECT_EQ(run.exit_status, EXIT_PROGRAM) << c.keys;
    // The whole list is compared, so a second failure message after the write error fails the test
    // too.
    EXPECT_EQ(m::shown_failures(run), std::vector<std::string>{m::WRITE_FILE}) << run.trace_text();
    EXPECT_TRUE(run.last_wait().shows(m::MENU_TITLE)) << c.keys;
    std::vector<std::string> problems = check_volume_sound(before, image, {{c.output}});
    EXPECT_TRUE(problems.empty()) << c.keys << ":\n" << join_lines(problems);
    outside::CommandResult typed = outside::mtype_command(image, std::string("\\") + c.output);
    // A missing file would also give no text, so success is checked apart from emptiness.
    EXPECT_TRUE(typed.ok()) << c.keys << ": the created file is there";
    EXPECT_TRUE(typed.stdout_text.empty()) << c.keys << ": and it is empty";
  }
}

// The entry is left diverted by a cut in the pager; the restore of the
// next start then meets a pointer sector that cannot be written.
TEST_F(FaultMessageTest, RestoreThatKeepsFailingCanBeLeftWithEsc) {
  // The keys stop with the pager still open and no x to leave, so the run ends as a power cut.
  ASSERT_EQ(run_program({image, "v1\\SUB{Enter}"}, dir).exit_status, EXIT_POWER_CUT);
  const Bytes diverted = outside::read_file_bytes(image);
  PointerEntry left = find_pointer_entry(diverted, layout);
  // Proves the entry really points at \SUB; otherwise the next start would have nothing to restore
  // and the rest would test nothing.
  ASSERT_EQ(left.start_cluster, *start_cluster_of(before.image, layout, "\\SUB"));

  const std::vector<std::string> fault = {"--write-error", std::to_string(before.pointer.sector)};
  // The keys a and b each lead to another failed try and Esc gives up, which makes three waits
  // showing the message; x is then taken at a fourth.
  ProgramRun run = run_program({image, "ab{Esc}x", fault, Trace::ON}, dir);
  EXPECT_EQ(run.exit_status, EXIT_PROGRAM);
  ASSERT_GE(run.screens.size(), 4u) << run.trace_text();
  for (size_t wait = 0; wait < 3; ++wait) {
    EXPECT_TRUE(run.screens[wait].shows(m::WRITE_POINTER_SECTOR)) << "try " << wait + 1;
  }
  EXPECT_FALSE(run.showed(m::MENU_TITLE)) << "the menu waits for a written restore";
  // Compared with the diverted bytes, not the baseline: the entry must still be diverted for the
  // repair below to have work to do.
  EXPECT_EQ(outside::read_file_bytes(image), diverted) << "nothing reached the volume";

  // Without the fault the next start repairs the entry.
  ProgramRun repaired = run_program({image, "x", {}, Trace::ON}, dir);
  EXPECT_EQ(repaired.exit_status, EXIT_PROGRAM);
  EXPECT_TRUE(repaired.screens.front().shows(m::MENU_TITLE));
  // The baseline dates from before the diversion and no path may change, so the cut, the failed
  // tries and the repair together must leave no trace in the files.
  std::vector<std::string> problems = check_volume_sound(before, image, {});
  EXPECT_TRUE(problems.empty()) << join_lines(problems);
}

}  // namespace
}  // namespace reliability
