// The journal a run holds: made and locked before the program starts, never
// opened by name again, so neither a link put in its place, nor a second run,
// nor an undo or a report can get at it while the run lasts.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "reliability/fixture_images.h"
#include "reliability/holding_run.h"
#include "reliability/program_run.h"
#include "support/host_run.h"
#include "support/outside_tools.h"

namespace reliability {
namespace {

const std::string D_KEYS = "dWORK\\X.BU{Enter}\\MANY{Enter}x";

using host::folioprep;

// Waits until a started run holds the file; false when it never does.
bool held_soon(const std::string& path) {
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!is_locked(path) && std::chrono::steady_clock::now() < give_up) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return is_locked(path);
}

size_t line_count(const std::string& text) {
  return static_cast<size_t>(std::count(text.begin(), text.end(), '\n'));
}

TEST(RunJournal, ALinkPutInItsPlaceDuringTheRunIsNeverWritten) {
  outside::TempDir dir;
  const std::string image = dir.file("a.img");
  const std::string victim = dir.file("victim.img");
  ASSERT_TRUE(copy_fixture(ImageKind::DEMO, image));
  ASSERT_TRUE(copy_fixture(ImageKind::DEMO, victim));
  const std::vector<uint8_t> victim_before = outside::read_file_bytes(victim);
  const std::string journal = dir.file("J2");

  HoldingRun run(image, {"--journal", journal});
  ASSERT_TRUE(run.started());
  ASSERT_TRUE(held_soon(journal)) << "the run did not make and hold its journal at start";
  // The name is taken, so a link cannot simply be made there; one put in
  // its place after the file is removed is never followed.
  EXPECT_NE(::symlink(victim.c_str(), journal.c_str()), 0);
  ASSERT_EQ(::unlink(journal.c_str()), 0);
  ASSERT_EQ(::symlink(victim.c_str(), journal.c_str()), 0);
  EXPECT_EQ(run.finish(D_KEYS), EXIT_PROGRAM);
  EXPECT_TRUE(outside::read_file_bytes(victim) == victim_before) << "the link was followed";
}

TEST(RunJournal, ASecondRunOnTheSameJournalIsRefusedAndWritesNothing) {
  outside::TempDir dir;
  const std::string first = dir.file("first.img");
  const std::string second = dir.file("second.img");
  ASSERT_TRUE(copy_fixture(ImageKind::DEMO, first));
  ASSERT_TRUE(copy_fixture(ImageKind::DEMO, second));
  const std::vector<uint8_t> first_before = outside::read_file_bytes(first);
  const std::vector<uint8_t> second_before = outside::read_file_bytes(second);
  const std::string journal = dir.file("shared.jnl");

  HoldingRun holder(first, {"--journal", journal});
  ASSERT_TRUE(holder.started());
  ASSERT_TRUE(held_soon(journal));
  const std::vector<uint8_t> journal_before = outside::read_file_bytes(journal);

  ProgramRun refused = run_program({second, D_KEYS, {"--journal", journal}}, dir);
  EXPECT_EQ(refused.exit_status, EXIT_HOST_ERROR);
  EXPECT_EQ(line_count(refused.stderr_text), 1u) << refused.stderr_text;
  EXPECT_NE(refused.stderr_text.find("in use"), std::string::npos) << refused.stderr_text;
  EXPECT_TRUE(refused.transfers.empty()) << "the refused run reached its volume";
  EXPECT_TRUE(outside::read_file_bytes(second) == second_before);

  // Neither undo nor a report gets at it while the run holds it.
  for (const std::vector<std::string>& command :
       {std::vector<std::string>{"undo", journal, first},
        std::vector<std::string>{"changes", journal}}) {
    const outside::CommandResult result = folioprep(command);
    EXPECT_EQ(result.exit_status, EXIT_HOST_ERROR) << command[0] << ": " << result.output();
    EXPECT_NE(result.stderr_text.find("in use"), std::string::npos) << result.output();
  }
  EXPECT_TRUE(outside::read_file_bytes(journal) == journal_before);

  // The holder's run is whole in the journal and undone exactly.
  ASSERT_EQ(holder.finish(D_KEYS), EXIT_PROGRAM);
  ASSERT_NE(outside::read_file_bytes(first), first_before);
  const outside::CommandResult undo = folioprep({"undo", journal, first});
  ASSERT_TRUE(undo.ok()) << undo.output();
  EXPECT_TRUE(outside::read_file_bytes(first) == first_before);
}

TEST(RunJournal, AJournalThatCannotBeHeldIsRefusedBeforeTheRun) {
  struct Case {
    const char* name;
    const char* journal;     // in the test's folder
    const char* link_to;     // made a symbolic link to this file, when not null
    bool folder;             // made a folder
    const char* said;        // in the one line on stderr
  };
  const Case cases[] = {
      {"missing folder", "no/such/folder/undo.jnl", nullptr, false, "folder does not exist"},
      // The output check comes first, and follows the link to what it names.
      {"link to an image", "undo.jnl", "victim.img", false, "holds a FAT volume"},
      {"link to nothing", "undo.jnl", "nothing.jnl", false, "symbolic link"},
      {"a folder", "undo.jnl", nullptr, true, "not a regular file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    outside::TempDir dir;
    const std::string image = dir.file("a.img");
    const std::string victim = dir.file("victim.img");
    ASSERT_TRUE(copy_fixture(ImageKind::DEMO, image));
    ASSERT_TRUE(copy_fixture(ImageKind::DEMO, victim));
    const std::vector<uint8_t> before = outside::read_file_bytes(image);
    const std::string journal = dir.file(c.journal);
    if (c.link_to != nullptr) {
      ASSERT_EQ(::symlink(dir.file(c.link_to).c_str(), journal.c_str()), 0);
    }
    if (c.folder) {
      ASSERT_TRUE(std::filesystem::create_directory(journal));
    }

    ProgramRun run = run_program({image, D_KEYS, {"--journal", journal}}, dir);
    EXPECT_EQ(run.exit_status, EXIT_HOST_ERROR);
    EXPECT_EQ(line_count(run.stderr_text), 1u) << run.stderr_text;
    EXPECT_NE(run.stderr_text.find(c.said), std::string::npos) << run.stderr_text;
    EXPECT_TRUE(run.transfers.empty()) << "the run reached its volume";
    EXPECT_TRUE(outside::read_file_bytes(image) == before);
    EXPECT_TRUE(outside::read_file_bytes(victim) == before);
    EXPECT_FALSE(std::filesystem::exists(dir.file("nothing.jnl")));
  }
}

}  // namespace
}  // namespace reliability
