// Runs journaled with --journal and undone by `folioprep undo`: the image is
// byte for byte what it was before the run, whole or cut after any sector
// write; undo refuses a volume changed since and another volume's journal,
// and finishes a cut undo when run again.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "machine/fat/image_file_device.h"
#include "machine/image/volume_builder.h"
#include "machine/journal/journal_reader.h"
#include "reliability/cut_cases.h"
#include "reliability/fixture_images.h"
#include "reliability/program_run.h"
#include "support/host_run.h"
#include "support/outside_tools.h"

namespace reliability {
namespace {

using host::folioprep;

// A case's fixture with its setup done, and its bytes before the command.
struct Prepared {
  std::string image;
  // Read after the setup, so an undo is measured against the state the command found, not against
  // the bare fixture.
  std::vector<uint8_t> before;
};

// Uses EXPECT because GoogleTest's ASSERT macros need a function that returns void. A failed copy
// or setup is therefore recorded and the caller goes on with what there is.
Prepared prepare(const CutCase& cut_case, const outside::TempDir& dir, const std::string& name) {
  Prepared prepared{dir.file(name), {}};
  EXPECT_TRUE(copy_fixture(cut_case.image, prepared.image));
  EXPECT_TRUE(run_setup(cut_case.setup, prepared.image, dir));
  prepared.before = outside::read_file_bytes(prepared.image);
  return prepared;
}

// Copies image to a new file; its bytes are then what `bytes` says.
void put_bytes(const std::string& image, const std::vector<uint8_t>& bytes) {
  // A failure here leaves only this helper. The calling test carries on, and its own later checks
  // run on whatever the file then holds.
  ASSERT_TRUE(outside::write_file_bytes(image, bytes));
}

::testing::AssertionResult undone(const std::string& journal, const std::string& image,
                                  const std::vector<std::string>& options = {}) {
  // Options follow the two paths, as in undo, journal, image, --force. The result tells only
  // whether the command succeeded, with its output in the failure text; callers compare the
  // image's bytes themselves.
  std::vector<std::string> arguments = {"undo", journal, image};
  arguments.insert(arguments.end(), options.begin(), options.end());
  const outside::CommandResult result = folioprep(arguments);
  if (result.ok()) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "folioprep undo: " << result.output();
}

// Holds no state: the parameter is the name of a cut case, and the test prepares its own image
// from it.
class JournaledCommand : public ::testing::TestWithParam<std::string> {};

TEST_P(JournaledCommand, UndoGivesBackTheImageByteForByte) {
  const CutCase& cut_case = cut_case_named(GetParam());
  outside::TempDir dir;
  Prepared prepared = prepare(cut_case, dir, "volume.img");
  const std::string journal = dir.file("undo.jnl");
  ProgramRun run =
      run_program({prepared.image, cut_case.command_keys + "x", {"--journal", journal}}, dir);
  ASSERT_EQ(run.exit_status, EXIT_PROGRAM) << run.stderr_text;
  // Without a change to take back, the comparison after the undo would pass for an undo that does
  // nothing.
  ASSERT_NE(outside::read_file_bytes(prepared.image), prepared.before) << "the run changed nothing";
  ASSERT_TRUE(undone(journal, prepared.image));
  EXPECT_TRUE(outside::read_file_bytes(prepared.image) == prepared.before);
  // The journal says so, and a second undo writes nothing.
  auto read = machine::journal::read_journal(journal);
  ASSERT_TRUE(read.ok()) << read.error();
  // Undo marks the run in the journal instead of adding one of its own, so there is still one run
  // after it.
  ASSERT_EQ(read->runs.size(), 1u);
  EXPECT_TRUE(read->runs[0].undone);
  // The mark read above lies in the file, so a separate call of folioprep can see it. Undoing
  // twice counts as success, not as a refusal.
  const outside::CommandResult again = folioprep({"undo", journal, prepared.image});
  EXPECT_TRUE(again.ok()) << again.output();
  EXPECT_NE(again.stdout_text.find("undone already"), std::string::npos) << again.stdout_text;
}

INSTANTIATE_TEST_SUITE_P(Commands, JournaledCommand,
                         ::testing::Values("D_many_demo", "C_docs_demo", "REPLACE_big_fat16",
                                           "RESTORE_dst_fat16", "RESTORE_grow_fat16"),
                         [](const auto& param_info) { return param_info.param; });

// A suite of its own, so that it can take a shorter list of cases than JournaledCommand: each case
// costs a program run and an undo for nearly every sector write of its command.
class CutJournaledCommand : public ::testing::TestWithParam<std::string> {};

TEST_P(CutJournaledCommand, EveryCutRunIsUndoneByteForByte) {
  const CutCase& cut_case = cut_case_named(GetParam());
  outside::TempDir dir;
  Prepared prepared = prepare(cut_case, dir, "volume.img");
  // A whole run without a journal comes first, only to learn how many sectors the command writes.
  ProgramRun whole = run_program({prepared.image, cut_case.command_keys + "x"}, dir);
  ASSERT_EQ(whole.exit_status, EXIT_PROGRAM) << whole.stderr_text;
  const uint64_t write_total = whole.sector_writes();
  ASSERT_GT(write_total, 1u);
  const std::string journal = dir.file("undo.jnl");
  // Stops one below the total, because a cut after the last write would leave nothing undone by
  // the cut. With 5 writes the cuts are 1 to 4.
  for (uint64_t cut = 1; cut < write_total; ++cut) {
    // Takes back the counting run on the first pass, and puts each later cut on the same starting
    // bytes.
    put_bytes(prepared.image, prepared.before);
    // A run adds itself to a journal that is already there, so the old file has to go for the
    // journal to hold this cut run alone.
    std::filesystem::remove(journal);
    ProgramRun run =
        run_program({prepared.image,
                     cut_case.command_keys + "x",
                     {"--journal", journal, "--cut-after-writes", std::to_string(cut)}},
                    dir);
    // Makes sure the run really was cut. The image and the journal now stand as they were at that
    // write, and the undo has to work from them.
    ASSERT_EQ(run.exit_status, EXIT_POWER_CUT) << "cut after " << cut << "\n" << run.stderr_text;
    ASSERT_TRUE(undone(journal, prepared.image)) << "cut after " << cut;
    ASSERT_TRUE(outside::read_file_bytes(prepared.image) == prepared.before) << "cut after " << cut;
  }
}

INSTANTIATE_TEST_SUITE_P(Commands, CutJournaledCommand,
                         ::testing::Values("REPLACE_big_fat16", "RESTORE_dst_fat16",
                                           "RESTORE_grow_fat16"),
                         [](const auto& param_info) { return param_info.param; });

// REPLACE of \BIG journaled, for the refusals.
class JournaledReplace : public ::testing::Test {
 protected:
  // Runs the command once with a journal and leaves the image as the run left it. The tests then
  // start from `after` and change the image or the journal's surroundings to suit.
  void SetUp() override {
    const CutCase& cut_case = cut_case_named("REPLACE_big_fat16");
    prepared = prepare(cut_case, dir, "volume.img");
    journal = dir.file("undo.jnl");
    ProgramRun run =
        run_program({prepared.image, cut_case.command_keys + "x", {"--journal", journal}}, dir);
    ASSERT_EQ(run.exit_status, EXIT_PROGRAM) << run.stderr_text;
    after = outside::read_file_bytes(prepared.image);
    auto read = machine::journal::read_journal(journal);
    ASSERT_TRUE(read.ok()) << read.error();
    // A copy of the first run's records, taken while the journal holds only that run; it stays as
    // it is when a test adds runs or undoes them.
    records = read->runs.at(0).records;
  }
  // The first sector the run wrote in \BIG's clusters (a directory sector).
  uint64_t big_directory_sector() {
    // Opens the image as it stands now, so this has to be called before a test spoils it. The
    // checks are EXPECTs because the method returns a value.
    auto image = machine::fat::ImageFile::open(prepared.image);
    EXPECT_TRUE(image.ok());
    machine::fat::ImageFileDevice device(std::move(image.value()), 512);
    auto builder = machine::image::VolumeBuilder::open(device);
    EXPECT_TRUE(builder.ok());
    const uint32_t cluster = builder->find("\\BIG").value().start_cluster;
    const uint64_t first = builder->volume().cluster_first_sector(cluster);
    for (const auto& record : records) {
      // The range takes in the first sector and leaves out the one past the cluster: with first =
      // 200 and 4 sectors per cluster it covers 200 to 203. Records not marked as written are
      // passed over.
      if (record.written && record.sector >= first &&
          record.sector < first + builder->volume().geometry().sectors_per_cluster) {
        // The first match in the order of the records, which need not be the lowest sector of the
        // cluster.
        return record.sector;
      }
    }
    // Marks the test as failed but does not stop it; the value returned below only gives the
    // caller something to go on with.
    ADD_FAILURE() << "the run wrote nothing in \\BIG's first cluster";
    return first;
  }

  outside::TempDir dir;
  Prepared prepared;
  std::string journal;
  // The image right after the journaled run: the state undo accepts without --force, and the base
  // for the altered images below.
  std::vector<uint8_t> after;
  std::vector<machine::journal::SectorRecord> records;
};

TEST_F(JournaledReplace, UndoRefusesAVolumeChangedSinceUnlessForced) {
  const uint64_t sector = big_directory_sector();
  std::vector<uint8_t> changed = after;
  // Flips all the bits of one byte, so the sector is sure to differ from what the run wrote. For
  // sector 10 the byte is 10 * 512 + 100 = 5220.
  changed[sector * 512 + 100] ^= 0xFF;
  put_bytes(prepared.image, changed);
  const outside::CommandResult refused = folioprep({"undo", journal, prepared.image});
  EXPECT_EQ(refused.exit_status, EXIT_HOST_ERROR);
  // The text after the number closes it: "sector 12" alone would also be found in "sector 123".
  EXPECT_NE(refused.stderr_text.find("sector " + std::to_string(sector) + " (cluster"),
            std::string::npos)
      << refused.stderr_text;
  EXPECT_NE(refused.stderr_text.find("of directory \\BIG"), std::string::npos)
      << refused.stderr_text;
  EXPECT_EQ(std::count(refused.stderr_text.begin(), refused.stderr_text.end(), '\n'), 1);
  EXPECT_TRUE(outside::read_file_bytes(prepared.image) == changed) << "the refusal wrote";
  // The changed byte lies in a sector the journal covers, so the forced undo overwrites it with
  // the old bytes and the whole image matches again. A change in a sector outside the journal
  // would not go away like this.
  ASSERT_TRUE(undone(journal, prepared.image, {"--force"}));
  EXPECT_TRUE(outside::read_file_bytes(prepared.image) == prepared.before);
}

TEST_F(JournaledReplace, AnotherVolumesJournalIsRefused) {
  outside::TempDir other_dir;
  const std::string other = other_dir.file("other.img");
  ASSERT_TRUE(copy_fixture(ImageKind::DEMO, other));
  const std::vector<uint8_t> other_bytes = outside::read_file_bytes(other);
  // Kept so that the end of the test can show that neither refusal touched the journal, which
  // still belongs to its own volume.
  const std::vector<uint8_t> journal_bytes = outside::read_file_bytes(journal);
  // Neither undo nor a journaled run takes it.
  const outside::CommandResult refused = folioprep({"undo", journal, other});
  EXPECT_EQ(refused.exit_status, EXIT_HOST_ERROR);
  EXPECT_NE(refused.stderr_text.find("another volume"), std::string::npos) << refused.stderr_text;
  // The keys only leave the program, so the error has to come from the journal given and not from
  // a command.
  ProgramRun run = run_program({other, "x", {"--journal", journal}}, dir);
  EXPECT_EQ(run.exit_status, EXIT_HOST_ERROR);
  EXPECT_NE(run.stderr_text.find("the journal of another volume"), std::string::npos)
      << run.stderr_text;
  EXPECT_EQ(std::count(run.stderr_text.begin(), run.stderr_text.end(), '\n'), 1);
  EXPECT_TRUE(outside::read_file_bytes(other) == other_bytes);
  EXPECT_TRUE(outside::read_file_bytes(journal) == journal_bytes);
}

TEST_F(JournaledReplace, ACutUndoRunAgainFinishes) {
  // What an undo cut part-way leaves: the newest half of the sectors put back.
  std::vector<uint8_t> half_undone = after;
  size_t put_back = 0;
  for (const auto& record : records) {
    // Records without old bytes have nothing to put back and are not counted. The limit is half of
    // all records: with 10 of them, at most 5 sectors get their old bytes.
    if (record.old_bytes.empty() || put_back >= records.size() / 2) continue;
    // The place in the image is the sector number times 512, so sector 3 starts at byte 1536. The
    // cast gives the iterator the signed offset it works with.
    std::copy(record.old_bytes.begin(), record.old_bytes.end(),
              half_undone.begin() + static_cast<long>(record.sector * 512));
    ++put_back;
  }
  // With nothing put back the image would equal `after`, and the test would only repeat a plain
  // undo.
  ASSERT_GT(put_back, 0u);
  put_bytes(prepared.image, half_undone);
  // Some sectors hold their old bytes and the others what the run wrote. Undo has to accept both
  // without --force, or a cut undo could not be finished.
  ASSERT_TRUE(undone(journal, prepared.image));
  EXPECT_TRUE(outside::read_file_bytes(prepared.image) == prepared.before);
}

TEST_F(JournaledReplace, SeveralRunsShareAJournalAndUndoNewestFirst) {
  // A second run on the same journal: D of \BIG into \SUB.
  ProgramRun second = run_program(
      {prepared.image, "dSUB\\AGAIN.BU{Enter}\\BIG{Enter}x", {"--journal", journal}}, dir);
  ASSERT_EQ(second.exit_status, EXIT_PROGRAM) << second.stderr_text;
  auto read = machine::journal::read_journal(journal);
  ASSERT_TRUE(read.ok()) << read.error();
  // The second run was added to the journal and did not replace the first.
  ASSERT_EQ(read->runs.size(), 2u);
  // The last run by default, then every run still standing.
  ASSERT_TRUE(undone(journal, prepared.image));
  // Only the newer run is gone: the image is back at the state between the two runs, which is
  // where the second one started.
  EXPECT_TRUE(outside::read_file_bytes(prepared.image) == after);
  // With the second run marked as undone already, --all has the first one left to undo, and that
  // leads back to the state before both.
  ASSERT_TRUE(undone(journal, prepared.image, {"--all"}));
  EXPECT_TRUE(outside::read_file_bytes(prepared.image) == prepared.before);
}

TEST(ChangesReport, ARestoreRescueNamesEachLongNamedEntryWithItsClusters) {
  const CutCase& cut_case = cut_case_named("RESTORE_dst_fat16");
  outside::TempDir dir;
  Prepared prepared = prepare(cut_case, dir, "volume.img");
  const std::string journal = dir.file("undo.jnl");
  // Opens the image anew on each call, because the program changes the file between the calls. An
  // entry that is not found is recorded as a failure and gives 0, which is no data cluster on a
  // FAT volume, as those start at 2.
  const auto start_cluster = [&](const std::string& path) -> uint32_t {
    auto image = machine::fat::ImageFile::open(prepared.image);
    EXPECT_TRUE(image.ok());
    machine::fat::ImageFileDevice device(std::move(image.value()), 512);
    auto builder = machine::image::VolumeBuilder::open(device);
    auto found = builder.value().find(path);
    EXPECT_TRUE(found.ok()) << path;
    return found.ok() ? found->start_cluster : 0;
  };
  struct Entry {
    const char* short_name;
    const char* long_name;
    uint32_t cluster_before = 0;
  };
  // Each short name is paired with the long name of the same entry: the report is searched for the
  // short one in the line before the change and for the long one in the line after it.
  std::vector<Entry> entries = {{"FIRSTR~1.TXT", "First report.txt"},
                                {"SECOND~1.TXT", "Second report.txt"},
                                {"BUDGET~1.CSV", "Budget plan.csv"}};
  // The clusters have to be looked up before the run, since afterwards the image shows only the
  // new ones.
  for (Entry& entry : entries) {
    entry.cluster_before = start_cluster(std::string("\\DST\\") + entry.short_name);
  }
  ProgramRun run =
      run_program({prepared.image, cut_case.command_keys + "x", {"--journal", journal}}, dir);
  ASSERT_EQ(run.exit_status, EXIT_PROGRAM) << run.stderr_text;
  // The same command that reviews a change set also reads an undo journal.
  const outside::CommandResult report = folioprep({"changes", journal, prepared.image});
  ASSERT_TRUE(report.ok()) << report.output();
  for (const Entry& entry : entries) {
    const uint32_t cluster_after = start_cluster(std::string("\\DST\\") + entry.short_name);
    // For cluster 57 the text ends in "cluster 57,". The comma closes the number, so that cluster
    // 5 is not found in 57.
    const std::string before_line = std::string(entry.short_name) +
                                    "  before: attributes 20h, cluster " +
                                    std::to_string(entry.cluster_before) + ",";
    const std::string after_line = std::string("after:  \"") + entry.long_name +
                                   "\", attributes 20h, cluster " + std::to_string(cluster_after) +
                                   ",";
    const size_t before_at = report.stdout_text.find(before_line);
    EXPECT_NE(before_at, std::string::npos) << before_line << "\n" << report.stdout_text;
    // The search starts at the "before" line, so an "after" line further up does not count. If the
    // first text was missing, before_at is npos and this search fails as well.
    EXPECT_NE(report.stdout_text.find(after_line, before_at), std::string::npos)
        << after_line << "\n"
        << report.stdout_text;
  }
  EXPECT_NE(report.stdout_text.find("of directory \\DST"), std::string::npos) << report.stdout_text;
}

}  // namespace
}  // namespace reliability

namespace reliability {
namespace {

TEST(JournalFile, IsMadeOnlyByARunThatWrites) {
  struct Case {
    const char* program;
    const char* keys;
    // When false, the run is not given the path of the copied image.
    bool with_image;
    int exit_status;
  };
  const Case cases[] = {
      {"docpager", "{Esc}", true, EXIT_PROGRAM},
      {"folioglyph", "v3READ-ME.DOC{Enter}{Esc}{Esc}x", true, EXIT_PROGRAM},
      {"folioglyph", "x", false, EXIT_HOST_ERROR},  // the demo volume is never kept
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.program) + " " + c.keys);
    outside::TempDir dir;
    const std::string image = dir.file("volume.img");
    ASSERT_TRUE(copy_fixture(ImageKind::DEMO, image));
    const std::string journal = dir.file("undo.jnl");
    RunSpec spec{c.with_image ? image : "", c.keys, {"--journal", journal}};
    // The program is set after the other fields, so the same spec serves docpager and folioglyph.
    spec.program = c.program;
    ProgramRun run = run_program(spec, dir);
    EXPECT_EQ(run.exit_status, c.exit_status) << run.stderr_text;
    // Holds for the two normal exits and for the refused start alike: not even an empty journal
    // may be left.
    EXPECT_FALSE(std::filesystem::exists(journal));
  }
}

}  // namespace
}  // namespace reliability

namespace reliability {
namespace {

TEST(JournalFile, FolioprepPointerIsJournaledAndUndone) {
  outside::TempDir dir;
  const std::string image = dir.file("volume.img");
  ASSERT_TRUE(copy_fixture(ImageKind::FAT16, image));
  const std::vector<uint8_t> before = outside::read_file_bytes(image);
  const std::string journal = dir.file("undo.jnl");
  // A larger POINTER: a longer chain, its FAT links and its entry rewritten.
  const outside::CommandResult grown =
      folioprep({"pointer", image, "--size", "262144", "--journal", journal});
  ASSERT_TRUE(grown.ok()) << grown.output();
  // Shows that the larger size really rewrote the image, so that the undo has something to take
  // back.
  ASSERT_NE(outside::read_file_bytes(image), before);
  const outside::CommandResult report = folioprep({"changes", journal, image});
  ASSERT_TRUE(report.ok()) << report.output();
  // The journal keeps which command made the run, and the report names it, here a folioprep
  // command and not a run of the main program.
  EXPECT_NE(report.stdout_text.find("folioprep pointer"), std::string::npos) << report.stdout_text;
  EXPECT_NE(report.stdout_text.find("POINTER  before:"), std::string::npos)
      << report.stdout_text;
  ASSERT_TRUE(undone(journal, image));
  EXPECT_TRUE(outside::read_file_bytes(image) == before);
}

TEST(JournalFile, IsRefusedForAnImageThatCannotBeWritten) {
  outside::TempDir dir;
  const std::string image = dir.file("volume.img");
  ASSERT_TRUE(copy_fixture(ImageKind::DEMO, image));
  // Where the image stays writable, the refusal cannot be brought about, so the test is skipped
  // and does not fail.
  if (!outside::make_unwritable(image)) GTEST_SKIP() << "cannot make an image unwritable here";
  const std::string journal = dir.file("undo.jnl");
  ProgramRun run = run_program({image, "x", {"--journal", journal}}, dir);
  // Given back straight after the run and ahead of the checks, so the image does not stay
  // unwritable whatever they find.
  outside::make_writable(image);
  EXPECT_EQ(run.exit_status, EXIT_HOST_ERROR);
  EXPECT_NE(run.stderr_text.find("cannot be written"), std::string::npos) << run.stderr_text;
  // The refusal has to come before a journal is made, even though the keys only leave the program
  // and would write nothing.
  EXPECT_FALSE(std::filesystem::exists(journal));
}

}  // namespace
}  // namespace reliability
