// folioprep pointer with --journal: all or nothing. The journal takes every
// record before the first write reaches the image, so a journal that cannot
// grow (a full disk, here a file size limit) leaves the image as it was.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "machine/journal/journal_format.h"
#include "machine/journal/journal_reader.h"
#include "reliability/fixture_images.h"
#include "support/host_run.h"
#include "support/outside_tools.h"

namespace reliability {
namespace {

constexpr int EXIT_HOST_ERROR = 2;

// folioprep pointer on image with a journal, its files limited to limit_bytes
// when not 0 (writes past it fail as on a full disk).
outside::CommandResult journaled_pointer(const std::string& image, const std::string& journal,
                                         uint64_t limit_bytes) {
  std::vector<std::string> argv;
  if (limit_bytes != 0) {
    // Ignored, so that a write past the limit fails instead of ending folioprep.
    argv = {"sh", "-c", "trap '' XFSZ; exec \"$@\"", "sh", "prlimit",
            "--fsize=" + std::to_string(limit_bytes)};
  }
  const std::vector<std::string> command = {host::program_path("folioprep"), "pointer", image,
                                            "--size", "262144", "--journal", journal};
  argv.insert(argv.end(), command.begin(), command.end());
  return outside::run_command(argv);
}

TEST(JournaledFolioprep, RecordsItsOwnCommandLine) {
  outside::TempDir dir;
  const std::string image = dir.file("volume.img");
  ASSERT_TRUE(copy_fixture(ImageKind::FAT16, image));
  const std::string journal = dir.file("undo.jnl");
  const outside::CommandResult done = journaled_pointer(image, journal, 0);
  ASSERT_TRUE(done.ok()) << done.output();
  auto read = machine::journal::read_journal(journal);
  ASSERT_TRUE(read.ok()) << read.error();
  ASSERT_EQ(read->runs.size(), 1u);
  EXPECT_EQ(read->runs[0].command_line, host::program_path("folioprep") + " pointer " + image +
                                            " --size 262144 --journal " + journal);
}

// An outcome item (its kind, length, a 4-byte outcome and its checksum) and
// the commit that closes it.
constexpr uint64_t OUTCOME_BATCH_BYTES = machine::journal::ITEM_PAYLOAD + 4 +
                                         machine::journal::ITEM_CHECKSUM_BYTES +
                                         machine::journal::COMMIT_ITEM_BYTES;

TEST(JournaledFolioprep, AJournalThatCannotTakeEveryRecordLeavesTheImageAsItWas) {
  outside::TempDir dir;
  const std::string image = dir.file("volume.img");
  ASSERT_TRUE(copy_fixture(ImageKind::FAT16, image));
  const std::vector<uint8_t> before = outside::read_file_bytes(image);
  const std::string journal = dir.file("undo.jnl");
  ASSERT_TRUE(journaled_pointer(image, journal, 0).ok());
  const uint64_t journal_bytes = std::filesystem::file_size(journal);
  ASSERT_GT(journal_bytes, 1000u);

  // What follows the image's writes: the outcome of the one batch, with its
  // own commit. Everything before it must be durable before the first write.
  const uint64_t records_bytes = journal_bytes - OUTCOME_BATCH_BYTES;
  // The journal stops inside its header, its first record, its middle, its
  // last record, one byte short of the batch's commit.
  const uint64_t limits[] = {64,
                             1000,
                             records_bytes / 4,
                             records_bytes / 2,
                             records_bytes * 3 / 4,
                             records_bytes - 600,
                             records_bytes - 1};
  for (uint64_t limit : limits) {
    SCOPED_TRACE("journal limited to " + std::to_string(limit) + " of " +
                 std::to_string(journal_bytes) + " bytes");
    ASSERT_TRUE(outside::write_file_bytes(image, before));
    std::filesystem::remove(journal);
    const outside::CommandResult refused = journaled_pointer(image, journal, limit);
    EXPECT_EQ(refused.exit_status, EXIT_HOST_ERROR) << refused.output();
    EXPECT_EQ(refused.stderr_text.rfind("folioprep: " + journal + ": cannot write the journal", 0),
              0u)
        << refused.stderr_text;
    EXPECT_NE(refused.stderr_text.find("nothing written"), std::string::npos)
        << refused.stderr_text;
    EXPECT_TRUE(outside::read_file_bytes(image) == before) << "written before its records";
    EXPECT_FALSE(std::filesystem::exists(journal)) << "a journal of nothing was left";
  }
}

}  // namespace
}  // namespace reliability
