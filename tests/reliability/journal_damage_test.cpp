// A journal of real runs, damaged or overtaken by another program's writes:
// undo never says "undone" while a run's bytes are left on the image, and a
// refusal leaves the image and the journal byte for byte as they were.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <vector>

#include "machine/fat/memory_device.h"
#include "machine/journal/change_report.h"
#include "machine/journal/journal_reader.h"
#include "machine/journal/undo.h"
#include "reliability/fixture_images.h"
#include "reliability/program_run.h"
#include "support/host_run.h"
#include "support/outside_tools.h"

namespace reliability {
namespace {

constexpr uint32_t SECTOR_BYTES = 512;

using host::folioprep;

// A failed ASSERT here ends this helper alone, so the caller goes on and its own checks must
// notice a run that did not happen. Calls that pass the same journal path add one run after
// another to that file.
void journaled(const std::string& image, const std::string& keys, const std::string& journal,
               const outside::TempDir& dir) {
  ProgramRun run = run_program({image, keys, {"--journal", journal}}, dir);
  ASSERT_EQ(run.exit_status, EXIT_PROGRAM) << keys << "\n" << run.stderr_text;
}

// The demo volume, a D of \WORK into \PHOTOS, a file made read-only, then a
// REPLACE of \WORK from the back-up: two runs on one journal.
struct BackUpAndReplace {
  // The steps are checked with EXPECT, since gtest's ASSERT returns a value-less result and cannot
  // stand in a constructor.
  BackUpAndReplace() {
    EXPECT_TRUE(copy_fixture(ImageKind::DEMO, image));
    journaled(image, "dPHOTOS\\W.BU{Enter}\\WORK{Enter}x", journal, dir);
    // mattrib writes to the image outside the journal, so the state before run 2 is not the state
    // run 1 left. The snapshot on the next line must come after it: undoing the REPLACE has to
    // bring back the read-only bit as well.
    EXPECT_TRUE(outside::run_command({"mattrib", "-i", image, "+r", "::/WORK/TODO.TXT"}).ok());
    before_replace = outside::read_file_bytes(image);
    journaled(image, "r2PHOTOS\\W.BU{Enter}\\WORK{Enter}x", journal, dir);
    after = outside::read_file_bytes(image);
    journal_bytes = outside::read_file_bytes(journal);
  }
  // Declared ahead of image and journal because their initialisers call dir.file(), and members
  // are built in declaration order. The directory is likewise destroyed after them.
  outside::TempDir dir;
  std::string image = dir.file("u.img");
  std::string journal = dir.file("u.jnl");
  std::vector<uint8_t> before_replace;
  std::vector<uint8_t> after;
  std::vector<uint8_t> journal_bytes;
};

// For each byte of the journal one bit is flipped and the newest run is undone. Two endings are
// accepted: a success that gives back exactly before_replace, or a refusal that leaves both image
// and journal as they were handed in.
TEST(JournalDamage, NoBitFlipMakesUndoSayUndoneWithTheRunLeftOnTheImage) {
  BackUpAndReplace runs;
  // Were the two images equal, a success that restored nothing could not be told from a real undo,
  // and the loop would prove nothing.
  ASSERT_NE(runs.after, runs.before_replace) << "the REPLACE wrote nothing";
  const std::string path = runs.dir.file("flipped.jnl");
  for (size_t at = 0; at < runs.journal_bytes.size(); ++at) {
    std::vector<uint8_t> flipped = runs.journal_bytes;
    // The bit moves with the offset, so neighbouring bytes are hit in different places: byte 10
    // has bit 2 flipped (10 % 8 = 2, mask 4), byte 15 has bit 7 (mask 128).
    flipped[at] ^= static_cast<uint8_t>(1u << (at % 8));
    // The file is written anew for each offset, and the device below starts from a fresh copy of
    // the image, so nothing an earlier undo did carries over.
    ASSERT_TRUE(outside::write_file_bytes(path, flipped));
    machine::fat::MemoryDevice image(SECTOR_BYTES, runs.after);
    auto outcome = machine::journal::undo_runs(path, image, {}, 5);
    if (outcome.ok()) {
      // The request is left at its defaults, which stands for the newest run, here number 2.
      ASSERT_EQ(outcome->runs, std::vector<uint32_t>{2}) << "byte " << at;
      ASSERT_GT(outcome->sectors_restored, 0u) << "byte " << at;
      ASSERT_TRUE(image.bytes() == runs.before_replace) << "undone, yet not: byte " << at;
    } else {
      ASSERT_TRUE(image.bytes() == runs.after) << "a refusal wrote: byte " << at;
      ASSERT_TRUE(outside::read_file_bytes(path) == flipped) << "a refusal wrote: byte " << at;
    }
    // The report survives it, and never calls damage a cut.
    auto read = machine::journal::parse_journal(flipped);
    // A flip can make the file unreadable as a journal; there is then no report to look at, and
    // undo has been checked above.
    if (!read.ok()) continue;
    const auto report = machine::journal::describe_changes(*read, nullptr);
    if (report.ok() && read->damaged()) {
      ASSERT_NE(report->find("damaged at byte"), std::string::npos) << "byte " << at;
    }
  }
}

// One damaged record is followed through each way a user meets it: undo, the report as text and as
// JSON, a new run on the same journal, and a forced undo. The byte offset the reader gives is the
// one the messages must name.
TEST(JournalDamage, FolioprepRefusesADamagedRunAndSaysWhere) {
  BackUpAndReplace runs;
  auto read = machine::journal::parse_journal(runs.journal_bytes);
  ASSERT_TRUE(read.ok()) << read.error();
  ASSERT_EQ(read->runs.size(), 2u);
  // A bit inside the old bytes of the REPLACE's first record.
  std::vector<uint8_t> flipped = runs.journal_bytes;
  const std::string& command_line = read->runs[1].command_line;
  // The last occurrence is wanted, because run 2 is the last of the two runs and the offset below
  // is counted from the end of its command line.
  const auto found = std::find_end(flipped.begin(), flipped.end(), command_line.begin(),
                                   command_line.end());
  ASSERT_NE(found, flipped.end());
  // Past the run item's checksum, the sector item's framing and its two numbers.
  const size_t at = static_cast<size_t>(found - flipped.begin()) + command_line.size() + 8 + 8 +
                    16 + 100;
  // The flip lands 8 + 8 + 16 + 100 = 132 bytes past the command line. For a 200-byte command line
  // found at 1000 that is byte 1332, which is byte 100 of the record's old bytes and well inside a
  // 512-byte sector.
  ASSERT_LT(at, flipped.size());
  flipped[at] ^= 4;
  ASSERT_TRUE(outside::write_file_bytes(runs.journal, flipped));
  // Damage to a record does not stop the reader: it returns a journal that carries a list of
  // damage. The offset is taken from there instead of from the flip, as the damage may be reported
  // from a different byte than the one changed.
  auto damaged = machine::journal::read_journal(runs.journal);
  ASSERT_TRUE(damaged.ok()) << damaged.error();
  ASSERT_TRUE(damaged->damaged());
  ASSERT_NE(damaged->damage_touching(2), nullptr);
  const std::string where =
      "damaged at byte " + std::to_string(damaged->damage.front().offset);

  // The refusal has to be complete: the place and the run on standard error, nothing on standard
  // output, and no byte of image or journal changed.
  const outside::CommandResult undo = folioprep({"undo", runs.journal, runs.image});
  EXPECT_EQ(undo.exit_status, EXIT_HOST_ERROR) << undo.output();
  EXPECT_NE(undo.stderr_text.find(where), std::string::npos) << undo.stderr_text;
  EXPECT_NE(undo.stderr_text.find("run 2"), std::string::npos) << undo.stderr_text;
  EXPECT_EQ(undo.stdout_text, "");
  EXPECT_TRUE(outside::read_file_bytes(runs.image) == runs.after);
  EXPECT_TRUE(outside::read_file_bytes(runs.journal) == flipped);

  const outside::CommandResult changes = folioprep({"changes", runs.journal, runs.image});
  EXPECT_NE(changes.stdout_text.find(where), std::string::npos) << changes.output();
  EXPECT_EQ(changes.stdout_text.find("torn by a cut"), std::string::npos) << changes.output();
  // For scripts: JSON Lines, the damage in the last object.
  const outside::CommandResult json =
      folioprep({"changes", runs.journal, runs.image, "--json"});
  ASSERT_TRUE(json.ok()) << json.output();
  const std::string json_file = runs.dir.file("changes.json");
  ASSERT_TRUE(outside::write_file_bytes(json_file, json.stdout_text));
  // Each line is parsed on its own by Python, so one malformed line makes the script fail and the
  // check after it stops the test. The script prints how many objects come before the last one,
  // which is 2 here, then the offset of the first damage.
  const outside::CommandResult parsed = outside::run_command(
      {"python3", "-c",
       "import json, sys\n"
       "lines = [json.loads(line) for line in open(sys.argv[1])]\n"
       "print(len(lines) - 1, lines[-1]['journal']['damage'][0]['offset'])",
       json_file});
  ASSERT_TRUE(parsed.ok()) << parsed.output() << json.stdout_text;
  EXPECT_EQ(parsed.stdout_text,
            "2 " + std::to_string(damaged->damage.front().offset) + "\n");

  // A run given it is refused, and nothing is written.
  ProgramRun run = run_program({runs.image, "x", {"--journal", runs.journal}}, runs.dir);
  EXPECT_EQ(run.exit_status, EXIT_HOST_ERROR);
  EXPECT_NE(run.stderr_text.find(where), std::string::npos) << run.stderr_text;
  EXPECT_TRUE(outside::read_file_bytes(runs.journal) == flipped);

  // --force puts back what can be read, says what it could not, and fails.
  const outside::CommandResult forced =
      folioprep({"undo", runs.journal, runs.image, "--force"});
  // The image is not compared in this step, because a forced undo may write the records it can
  // still read. The journal must stay as it was even so.
  EXPECT_EQ(forced.exit_status, EXIT_HOST_ERROR) << forced.output();
  EXPECT_NE(forced.stderr_text.find("not put back"), std::string::npos) << forced.output();
  EXPECT_TRUE(outside::read_file_bytes(runs.journal) == flipped) << "a damaged journal was marked";
}

TEST(JournalDamage, OnlyARegularFileIsReadAsAJournal) {
  outside::TempDir dir;
  const std::string image = dir.file("u.img");
  ASSERT_TRUE(copy_fixture(ImageKind::DEMO, image));
  const std::string fifo = dir.file("fifo.jnl");
  // Opening a FIFO for reading waits until someone opens it for writing, and /dev/zero never ends,
  // so a command that simply read its argument would hang on either one. The directory is the
  // third kind of path refused.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  for (const std::string& journal : {std::string("/dev/zero"), dir.path(), fifo}) {
    for (const std::vector<std::string>& command :
         {std::vector<std::string>{"changes", journal}, {"undo", journal, image}}) {
      const outside::CommandResult result = folioprep(command);
      EXPECT_EQ(result.exit_status, EXIT_HOST_ERROR) << journal << "\n" << result.output();
      EXPECT_NE(result.stderr_text.find("not a regular file"), std::string::npos)
          << result.stderr_text;
      EXPECT_EQ(std::count(result.stderr_text.begin(), result.stderr_text.end(), '\n'), 1);
    }
  }
}

// Another program's change between two journaled runs.
struct BetweenRuns {
  // Also the last part of the test's name, so it has to keep to letters, digits and underscores,
  // as gtest demands.
  const char* name;
  std::vector<std::string> change;  // IMAGE and Q.TXT stand for the files
  std::string second_keys;
  std::string refused_owner;  // the file or directory the refusal names
};

// gtest finds this by argument-dependent lookup and prints the name; without it a failure would
// show the raw bytes of the struct.
void PrintTo(const BetweenRuns& between, std::ostream* out) { *out << between.name; }

class ChangeBetweenRuns : public ::testing::TestWithParam<BetweenRuns> {};

// Run 1, another program's change, then run 2. Putting back what run 1 found would wipe out the
// change in between, although run 2 was journaled after it. Undoing both at once must therefore
// refuse just as undoing them singly does.
TEST_P(ChangeBetweenRuns, UndoOfAllRunsRefusesAsRunByRunDoes) {
  const BetweenRuns& c = GetParam();
  outside::TempDir dir;
  const std::string image = dir.file("u.img");
  const std::string journal = dir.file("u.jnl");
  const std::string text = dir.file("Q.TXT");
  ASSERT_TRUE(outside::write_file_bytes(text, std::string(5000, 'q')));
  ASSERT_TRUE(copy_fixture(ImageKind::DEMO, image));
  journaled(image, "dPHOTOS\\W.BU{Enter}\\WORK{Enter}x", journal, dir);
  std::vector<std::string> change = c.change;
  // The parameters are built before the temporary directory exists, so they hold placeholder words
  // that are replaced here by the real paths.
  for (std::string& word : change) {
    if (word == "IMAGE") word = image;
    if (word == "Q.TXT") word = text;
  }
  ASSERT_TRUE(outside::run_command(change).ok()) << c.name;
  // Taken between the change and run 2: this is the image that undoing run 2 alone must give back.
  const std::vector<uint8_t> changed = outside::read_file_bytes(image);
  journaled(image, c.second_keys, journal, dir);
  const std::vector<uint8_t> after = outside::read_file_bytes(image);
  const std::vector<uint8_t> journal_bytes = outside::read_file_bytes(journal);

  // The report agrees: run 1's sector is another program's now.
  const outside::CommandResult report = folioprep({"changes", journal, image});
  ASSERT_TRUE(report.ok()) << report.output();
  const size_t second_run = report.stdout_text.find("run 2:");
  // The note has to stand in run 1's part of the report. If it is absent, find() gives npos, the
  // largest value, and the comparison fails.
  EXPECT_LT(report.stdout_text.find("(changed since by another program"), second_run)
      << report.stdout_text;

  const outside::CommandResult all = folioprep({"undo", journal, image, "--all"});
  // Refusing run 1 must hold back run 2 too: the image still equals the state after both runs, not
  // the one between them.
  EXPECT_EQ(all.exit_status, EXIT_HOST_ERROR) << all.output();
  EXPECT_NE(all.stderr_text.find("since run 1"), std::string::npos) << all.stderr_text;
  EXPECT_NE(all.stderr_text.find(c.refused_owner), std::string::npos) << all.stderr_text;
  EXPECT_TRUE(outside::read_file_bytes(image) == after) << "the refusal wrote";
  EXPECT_TRUE(outside::read_file_bytes(journal) == journal_bytes) << "the refusal wrote";
  // Run by run: run 2 goes, then run 1 is refused the same way.
  const outside::CommandResult second = folioprep({"undo", journal, image});
  EXPECT_TRUE(second.ok()) << second.output();
  EXPECT_TRUE(outside::read_file_bytes(image) == changed);
  const outside::CommandResult first = folioprep({"undo", journal, image, "--all"});
  EXPECT_EQ(first.exit_status, EXIT_HOST_ERROR) << first.output();
  EXPECT_NE(first.stderr_text.find("since run 1"), std::string::npos) << first.stderr_text;
  EXPECT_TRUE(outside::read_file_bytes(image) == changed);
  // The other program's change survives and the volume is consistent, although run 1 could not be
  // undone.
  EXPECT_TRUE(outside::fsck_fat_clean(image).ok()) << outside::fsck_fat_clean(image).output();
}

// The mcopy case changes \PHOTOS, the directory that run 1 wrote W.BU into, and the other two
// change the root directory. In those two the second run merely views \WORK, so it need not make a
// back-up of its own for the refusal to be due.
INSTANTIATE_TEST_SUITE_P(
    Changes, ChangeBetweenRuns,
    ::testing::Values(
        BetweenRuns{"mcopy", {"mcopy", "-i", "IMAGE", "Q.TXT", "::/PHOTOS/Q.TXT"},
                    "dPHOTOS\\X.BU{Enter}\\WORK{Enter}x", "of directory \\PHOTOS"},
        BetweenRuns{"mren", {"mren", "-i", "IMAGE", "::/IMPROVE.DOC", "::/BETTER.DOC"},
                    "v1\\WORK{Enter}{Esc}{Esc}x", "root directory"},
        BetweenRuns{"mattrib", {"mattrib", "-i", "IMAGE", "+h", "::/IMPROVE.DOC"},
                    "v1\\WORK{Enter}{Esc}{Esc}x", "root directory"}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

}  // namespace
}  // namespace reliability
