// Try first, then apply: a command tried with --scratch --changes, reviewed
// with `folioprep changes`, written with `folioprep apply --journal` gives
// the image a direct run of the same keys gives, byte for byte, and undo of
// the apply's journal gives the original back. A changed image is refused
// with nothing written; an apply cut after any write is undone whole.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "machine/journal/journal_reader.h"
#include "reliability/cut_cases.h"
#include "reliability/fixture_images.h"
#include "reliability/program_run.h"
#include "support/host_run.h"
#include "support/outside_tools.h"

namespace reliability {
namespace {

using host::folioprep;

// A case's fixture with its setup done; the change set of its command tried
// on it; and the image a direct run of the same keys leaves.
class TriedCommand : public ::testing::TestWithParam<std::string> {
 protected:
  // The steps build on each other: setup changes the image first, then its bytes are kept, then
  // the command is tried and run directly. A failed ASSERT here leaves SetUp at once, and
  // GoogleTest then skips the test body, so the tests can rely on all the fields being filled.
  void SetUp() override {
    cut_case = &cut_case_named(GetParam());
    image = dir.file("volume.img");
    ASSERT_TRUE(copy_fixture(cut_case->image, image));
    ASSERT_TRUE(run_setup(cut_case->setup, image, dir));
    before = outside::read_file_bytes(image);
    changes = dir.file("try.chg");
    // The command keys stop short of leaving the program; the added "x" leaves through its menu.
    // Without it the run would end with EXIT_POWER_CUT and no change set would be written.
    ProgramRun tried = run_program(
        {image, cut_case->command_keys + "x", {"--scratch", "--changes", changes}}, dir);
    ASSERT_EQ(tried.exit_status, EXIT_PROGRAM) << tried.stderr_text;
    ASSERT_NE(tried.stderr_text.find("change set written to"), std::string::npos)
        << tried.stderr_text;
    // The image must still hold its old bytes here, because the tests below apply the change set
    // to this same file.
    ASSERT_TRUE(outside::read_file_bytes(image) == before) << "the scratch run wrote the image";
    // The direct run starts from the bytes kept after setup, not from the fixture, so both runs
    // see the same volume and can differ only in how the writes reach it.
    const std::string direct_image = dir.file("direct.img");
    ASSERT_TRUE(outside::write_file_bytes(direct_image, before));
    ProgramRun direct = run_program({direct_image, cut_case->command_keys + "x"}, dir);
    ASSERT_EQ(direct.exit_status, EXIT_PROGRAM) << direct.stderr_text;
    direct_bytes = outside::read_file_bytes(direct_image);
    // A command that changed nothing would let the apply and undo comparisons pass without proving
    // anything.
    ASSERT_NE(direct_bytes, before) << "the command changed nothing";
    auto read = machine::journal::read_journal(changes);
    ASSERT_TRUE(read.ok()) << read.error();
    // read_journal reads undo journals as well as change sets, so this flag is what tells that the
    // file is a change set.
    ASSERT_TRUE(read->change_set);
    ASSERT_EQ(read->runs.size(), 1u);
    change_set_writes = read->runs[0].records.size();
    first_written_sector = read->runs[0].records[0].sector;
    // The cut test counts from 1 to one below this number, so with a single write its loop would
    // not run at all.
    ASSERT_GT(change_set_writes, 1u);
  }

  outside::TempDir dir;
  // Points at the case that cut_case_named returned by reference; the fixture does not own it.
  const CutCase* cut_case = nullptr;
  std::string image;
  std::string changes;
  // The image after the case's setup and before its command: the state an undo has to give back.
  std::vector<uint8_t> before;
  // The expected result of an apply, taken from a separate run that used no change set.
  std::vector<uint8_t> direct_bytes;
  // The number of records in the change set's one run, used as the upper limit for the cuts.
  uint64_t change_set_writes = 0;
  // The sector of the run's first record. The refusal test spoils a byte in it and expects the
  // message to name it.
  uint64_t first_written_sector = 0;
};

TEST_P(TriedCommand, AppliedAsTriedThenUndoneByteForByte) {
  const outside::CommandResult review = folioprep({"changes", changes, image});
  ASSERT_TRUE(review.ok()) << review.output();
  EXPECT_NE(review.stdout_text.find("run 1"), std::string::npos) << review.stdout_text;
  const outside::CommandResult json = folioprep({"changes", changes, image, "--json"});
  ASSERT_TRUE(json.ok()) << json.output();
  EXPECT_NE(json.stdout_text.find("\"state\":\"as written\""), std::string::npos)
      << json.stdout_text;
  // Checked after both reviews and before the apply, so that a write made by `changes` is not
  // taken for one made by `apply`.
  ASSERT_TRUE(outside::read_file_bytes(image) == before) << "changes wrote the image";

  // Undo needs this journal of the apply; the change set itself is refused by undo, as a case
  // further down shows.
  const std::string journal = dir.file("apply.jnl");
  const outside::CommandResult applied = folioprep({"apply", changes, image, "--journal", journal});
  ASSERT_TRUE(applied.ok()) << applied.output();
  EXPECT_TRUE(outside::read_file_bytes(image) == direct_bytes) << "not what a direct run leaves";
  // Equal bytes show only that both ways agree. The outside checker also catches damage that the
  // direct run and the apply would have in common.
  EXPECT_TRUE(outside::fsck_fat_clean(image).ok()) << outside::fsck_fat_clean(image).output();

  const outside::CommandResult undone = folioprep({"undo", journal, image});
  ASSERT_TRUE(undone.ok()) << undone.output();
  EXPECT_TRUE(outside::read_file_bytes(image) == before);
}

TEST_P(TriedCommand, ApplyRefusesAChangedImageWritingNothing) {
  // The image the command was tried on, changed since in one byte of a
  // sector the run writes.
  std::vector<uint8_t> changed = before;
  // The offset 100 lies inside the 512-byte sector: for sector 40 the byte is 40 * 512 + 100 =
  // 20580. An XOR with a value other than zero changes the byte whatever it held, and at() throws
  // if the sector lies past the end of the image.
  changed.at(first_written_sector * 512 + 100) ^= 0x5A;
  ASSERT_TRUE(outside::write_file_bytes(image, changed));
  const std::string journal = dir.file("apply.jnl");
  const outside::CommandResult refused = folioprep({"apply", changes, image, "--journal", journal});
  EXPECT_EQ(refused.exit_status, EXIT_HOST_ERROR) << refused.output();
  // The message must name the sector that was spoiled, so a refusal for some other reason does not
  // pass.
  EXPECT_NE(refused.stderr_text.find("sector " + std::to_string(first_written_sector)),
            std::string::npos)
      << refused.stderr_text;
  EXPECT_TRUE(outside::read_file_bytes(image) == changed);
  // A refused apply may not leave a journal behind, not even an empty one.
  EXPECT_FALSE(std::filesystem::exists(journal));
  // Applied already: said, and nothing written.
  ASSERT_TRUE(outside::write_file_bytes(image, direct_bytes));
  // An image that holds the run's result already differs from the one the command was tried on
  // too, yet this counts as success, not as a refusal. No journal is asked for, as there is
  // nothing to undo.
  const outside::CommandResult again = folioprep({"apply", changes, image});
  EXPECT_TRUE(again.ok()) << again.output();
  EXPECT_NE(again.stdout_text.find("applied already"), std::string::npos) << again.stdout_text;
  EXPECT_TRUE(outside::read_file_bytes(image) == direct_bytes);
}

// Tries each point at which an apply can stop with writes still to come. With 4 writes in the
// change set the cuts are 1, 2 and 3; the apply that gets through all 4 is the first test's
// matter.
TEST_P(TriedCommand, EveryCutApplyIsUndoneByteForByte) {
  const std::string journal = dir.file("apply.jnl");
  for (uint64_t cut = 1; cut < change_set_writes; ++cut) {
    // The image goes back to its starting bytes in each pass, so a failure belongs to this cut and
    // not to one before it.
    ASSERT_TRUE(outside::write_file_bytes(image, before));
    // Runs given the same journal are added to it, so a file left from the last cut would hold
    // more than this apply. On the first pass there is none, and remove() then just returns false.
    std::filesystem::remove(journal);
    const outside::CommandResult cut_apply = folioprep(
        {"apply", changes, image, "--journal", journal, "--cut-after-writes", std::to_string(cut)});
    // The exit status proves that the cut took place; an apply that ended normally would make the
    // undo below a test of something else.
    ASSERT_EQ(cut_apply.exit_status, EXIT_POWER_CUT) << "cut after " << cut << "\n"
                                                     << cut_apply.output();
    const outside::CommandResult undone = folioprep({"undo", journal, image});
    ASSERT_TRUE(undone.ok()) << "cut after " << cut << "\n" << undone.output();
    ASSERT_TRUE(outside::read_file_bytes(image) == before) << "cut after " << cut;
  }
}

// The case name becomes the last part of the test's name. GoogleTest takes only letters, digits
// and underscores there, so the name of a case added here must keep to them.
INSTANTIATE_TEST_SUITE_P(Commands, TriedCommand,
                         ::testing::Values("REPLACE_big_fat16", "RESTORE_dst_fat16"),
                         [](const auto& param_info) { return param_info.param; });

// Files apply must not take, each refused in one line with the image, and
// the folder, as they were.
TEST(ApplyOfAChangeSet, RefusesWhatIsNoChangeSetOfThisImage) {
  const CutCase& cut_case = cut_case_named("C_docs_demo");
  outside::TempDir dir;
  const std::string image = dir.file("volume.img");
  ASSERT_TRUE(copy_fixture(cut_case.image, image));
  // A copy of a different fixture, so that the change set can be offered to a volume it was not
  // made on.
  const std::string other = dir.file("other.img");
  ASSERT_TRUE(copy_fixture(ImageKind::FAT16, other));
  const std::string changes = dir.file("try.chg");
  ProgramRun tried =
      run_program({image, cut_case.command_keys + "x", {"--scratch", "--changes", changes}}, dir);
  ASSERT_EQ(tried.exit_status, EXIT_PROGRAM) << tried.stderr_text;
  const std::string journal = dir.file("run.jnl");
  // The same keys run for real on a copy of their own. This gives a true undo journal for the
  // cases and, at the end, an image that already holds the change set's result, while `image`
  // stays as it was.
  const std::string journaled = dir.file("journaled.img");
  ASSERT_TRUE(copy_fixture(cut_case.image, journaled));
  ProgramRun run =
      run_program({journaled, cut_case.command_keys + "x", {"--journal", journal}}, dir);
  ASSERT_EQ(run.exit_status, EXIT_PROGRAM) << run.stderr_text;
  // Read after the scratch run, which leaves the image alone, so these are still the fixture's
  // bytes.
  const std::vector<uint8_t> original = outside::read_file_bytes(image);
  const std::vector<uint8_t> other_bytes = outside::read_file_bytes(other);
  const struct {
    const char* name;
    std::vector<std::string> arguments;
    const char* refusal;  // a part of the one stderr line
  } cases[] = {
      {"an undo journal", {"apply", journal, image}, "an undo journal, not a change set"},
      {"another volume", {"apply", changes, other}, "the change set of another volume"},
      {"the change set as the apply's journal",
       {"apply", changes, image, "--journal", changes},
       "--journal names the change set itself"},
      {"the image as the apply's journal",
       {"apply", changes, image, "--journal", image},
       "--journal names the image itself"},
      {"the image as the change set", {"apply", image, image}, "not a change set"},
      {"undo of a change set", {"undo", changes, image}, "a change set, not an undo journal"},
      {"no image", {"apply", changes}, "apply takes a change set and the image"},
  };
  // The cases share both images and the two files without a reset in between. That works because a
  // refusal writes nothing, which the end of each pass checks for the images.
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    const outside::CommandResult refused = folioprep(test.arguments);
    EXPECT_EQ(refused.exit_status, EXIT_HOST_ERROR) << refused.output();
    EXPECT_NE(refused.stderr_text.find(test.refusal), std::string::npos) << refused.stderr_text;
    // One newline means one complete line: neither a second message nor a missing line end passes.
    EXPECT_EQ(std::count(refused.stderr_text.begin(), refused.stderr_text.end(), '\n'), 1)
        << refused.stderr_text;
    EXPECT_TRUE(outside::read_file_bytes(image) == original);
    EXPECT_TRUE(outside::read_file_bytes(other) == other_bytes);
  }
  // changes on an image that no longer holds what the run found says apply refuses it.
  ASSERT_TRUE(outside::write_file_bytes(image, outside::read_file_bytes(journaled)));
  // The image now holds what the journaled run left. The report is still given with success, and
  // the note comes on stderr, apart from the report on stdout.
  const outside::CommandResult review = folioprep({"changes", changes, image});
  EXPECT_TRUE(review.ok()) << review.output();
  EXPECT_NE(review.stderr_text.find("applied already"), std::string::npos) << review.stderr_text;
}

// docpager writes nothing: --changes is taken and no change set is made.
TEST(ChangeSetOfDocpager, IsNeverMade) {
  outside::TempDir dir;
  const std::string image = dir.file("volume.img");
  ASSERT_TRUE(copy_fixture(ImageKind::DEMO, image));
  const std::string changes = dir.file("try.chg");
  host::Run run =
      host::run_program("docpager", {"--scratch", "--changes", changes, image}, "{Esc}", dir);
  EXPECT_EQ(run.exit_status, EXIT_PROGRAM) << run.stderr_text;
  // The shorter text covers both messages, "change set written to" and "no change set written to":
  // docpager has to keep quiet about change sets altogether.
  EXPECT_EQ(run.stderr_text.find("change set"), std::string::npos) << run.stderr_text;
  EXPECT_FALSE(std::filesystem::exists(changes));
}

// A scratch run that does not end through the program's own exit writes no
// change set, and says so; a change set already there stays as it was.
TEST(ChangeSetOfAStoppedRun, IsNotWrittenAndTheOldOneStays) {
  const CutCase& cut_case = cut_case_named("RESTORE_dst_fat16");
  // Two ways to end early. The first leaves out the "x", so the keys run out inside the program;
  // the second has the "x" but is cut after 3 sector writes. The options are added to those of the
  // scratch run.
  const struct {
    const char* name;
    std::string keys;
    std::vector<std::string> options;
    int exit_status;
  } stops[] = {
      {"the key script ran out", cut_case.command_keys, {}, EXIT_POWER_CUT},
      {"the power cut", cut_case.command_keys + "x", {"--cut-after-writes", "3"}, EXIT_POWER_CUT},
  };
  for (const auto& stop : stops) {
    SCOPED_TRACE(stop.name);
    // A new folder for each stop, so that no change set is there before the first stopped run. One
    // setup serves the three runs below, since they are all scratch runs and leave the image
    // alone.
    outside::TempDir dir;
    const std::string image = dir.file("volume.img");
    ASSERT_TRUE(copy_fixture(cut_case.image, image));
    ASSERT_TRUE(run_setup(cut_case.setup, image, dir));
    const std::string changes = dir.file("try.chg");
    std::vector<std::string> options = {"--scratch", "--changes", changes};
    options.insert(options.end(), stop.options.begin(), stop.options.end());
    ProgramRun stopped = run_program({image, stop.keys, options}, dir);
    EXPECT_EQ(stopped.exit_status, stop.exit_status) << stopped.stderr_text;
    EXPECT_NE(stopped.stderr_text.find("no change set written to " + changes), std::string::npos)
        << stopped.stderr_text;
    EXPECT_FALSE(std::filesystem::exists(changes));
    // A change set of an earlier try stays whole.
    ProgramRun tried =
        run_program({image, cut_case.command_keys + "x", {"--scratch", "--changes", changes}}, dir);
    ASSERT_EQ(tried.exit_status, EXIT_PROGRAM) << tried.stderr_text;
    const std::vector<uint8_t> kept = outside::read_file_bytes(changes);
    // The same stopped run once more, this time with a whole change set at the path it was told to
    // write.
    stopped = run_program({image, stop.keys, options}, dir);
    EXPECT_EQ(stopped.exit_status, stop.exit_status) << stopped.stderr_text;
    EXPECT_TRUE(outside::read_file_bytes(changes) == kept);
    size_t files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
      // rfind with position 0 matches only at the start of the name: ".try.chg.1" would count,
      // "try.chg" itself does not.
      files += entry.path().filename().string().rfind(".try.chg", 0) == 0 ? 1 : 0;
    }
    EXPECT_EQ(files, 0u) << "a temporary change set is left";
  }
}

}  // namespace
}  // namespace reliability
