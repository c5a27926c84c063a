// Undo of one run and of several: each run in turn, newest first, judged
// against the volume that undoing the newer runs leaves; whether a run is
// undone is read from the image; a damaged journal is refused, or with
// --force put back as far as it can be read, and never cut or marked.

#include "machine/journal/undo.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "machine/fat/memory_device.h"
#include "machine/journal/journal_reader.h"
#include "machine/journal/journal_writer.h"
#include "machine_journal/journaled_volume.h"
#include "support/outside_tools.h"

namespace journal_test {
namespace {

using machine::fat::MemoryDevice;
namespace journal = machine::journal;

// Another program's write, past the journal.
void write_unjournaled(MemoryDevice& disk, uint64_t sector, uint8_t fill) {
  ASSERT_EQ(disk.write_sectors(sector, 1, sector_of(fill).data()), machine::fat::DeviceStatus::OK);
}

::testing::AssertionResult refused_untouched(const std::string& path, MemoryDevice& disk,
                                             const journal::UndoRequest& request,
                                             const std::string& wanted) {
  const std::vector<uint8_t> image = disk.bytes();
  const std::vector<uint8_t> file = outside::read_file_bytes(path);
  auto outcome = journal::undo_runs(path, disk, request, 5);
  if (outcome.ok()) return ::testing::AssertionFailure() << "undo did not refuse";
  if (outcome.error().find(wanted) == std::string::npos) {
    return ::testing::AssertionFailure() << "the refusal does not say '" << wanted
                                         << "': " << outcome.error();
  }
  if (disk.bytes() != image) return ::testing::AssertionFailure() << "the refusal wrote the image";
  if (outside::read_file_bytes(path) != file) {
    return ::testing::AssertionFailure() << "the refusal changed the journal";
  }
  return ::testing::AssertionSuccess();
}

journal::UndoRequest all_runs(bool force = false) {
  journal::UndoRequest request;
  request.all_runs = true;
  request.force = force;
  return request;
}

journal::UndoRequest run_number(uint32_t number) {
  journal::UndoRequest request;
  request.run_number = number;
  return request;
}

TEST(Undo, SeveralRunsAreUndoneAsEachInTurn) {
  outside::TempDir dir;
  const std::string path = dir.file("undo.jnl");
  MemoryDevice disk = small_volume();
  const std::vector<uint8_t> original = disk.bytes();
  journaled_run(path, disk, {{40, 0x11}, {41, 0x12}});
  // Another program writes sector 40 between the runs; run 2 writes it over.
  write_unjournaled(disk, 40, 0x77);
  const std::vector<uint8_t> before_second = disk.bytes();
  journaled_run(path, disk, {{40, 0x22}, {42, 0x23}});

  // Undoing run 2 leaves sector 40 with the other program's bytes, which run 1 never wrote.
  EXPECT_TRUE(refused_untouched(path, disk, all_runs(), "sector 40"));
  EXPECT_TRUE(refused_untouched(path, disk, all_runs(), "since run 1"));
  // As run by run: run 1 alone is refused while run 2 holds the sector.
  EXPECT_TRUE(refused_untouched(path, disk, run_number(1), "run 2 wrote there since"));
  auto second = journal::undo_runs(path, disk, {}, 5);
  ASSERT_TRUE(second.ok()) << second.error();
  EXPECT_TRUE(disk.bytes() == before_second);
  EXPECT_TRUE(refused_untouched(path, disk, run_number(1), "since run 1"));
  // --force is the way past it.
  auto forced = journal::undo_runs(path, disk, all_runs(true), 6);
  ASSERT_TRUE(forced.ok()) << forced.error();
  EXPECT_TRUE(disk.bytes() == original);
  EXPECT_EQ(forced->runs, std::vector<uint32_t>{1});
  EXPECT_EQ(forced->already_undone, std::vector<uint32_t>{2});
  EXPECT_EQ(forced->sectors_forced, 1u);
}

TEST(Undo, AllRunsCutPartWayFinishWhenRunAgain) {
  outside::TempDir dir;
  const std::string path = dir.file("undo.jnl");
  MemoryDevice disk = small_volume();
  const std::vector<uint8_t> original = disk.bytes();
  journaled_run(path, disk, {{40, 0x11}, {41, 0x12}, {43, 0x13}});
  journaled_run(path, disk, {{40, 0x21}, {41, 0x22}, {44, 0x23}});
  const std::vector<uint8_t> after = disk.bytes();
  const std::vector<uint8_t> file = outside::read_file_bytes(path);
  for (const std::vector<uint64_t>& put_back :
       std::vector<std::vector<uint64_t>>{{40}, {41, 44}, {40, 41, 43}}) {
    ASSERT_TRUE(outside::write_file_bytes(path, file));
    disk.bytes() = after;
    for (uint64_t sector : put_back) {
      std::copy_n(original.begin() + static_cast<long>(sector * SECTOR_BYTES), SECTOR_BYTES,
                  disk.bytes().begin() + static_cast<long>(sector * SECTOR_BYTES));
    }
    auto outcome = journal::undo_runs(path, disk, all_runs(), 5);
    ASSERT_TRUE(outcome.ok()) << outcome.error();
    EXPECT_TRUE(disk.bytes() == original);
  }
}

TEST(Undo, CountsTheSectorsChangedSinceThatForcePutsBack) {
  struct Case {
    const char* name;
    std::vector<uint64_t> changed;  // written by another program after both runs
    journal::UndoRequest request;
    uint64_t forced;
  };
  const Case cases[] = {
      {"nothing changed", {}, all_runs(true), 0},
      {"one sector of run 2", {50}, all_runs(true), 1},
      {"a sector of each run", {50, 41}, all_runs(true), 2},
      {"a sector both runs wrote", {40}, all_runs(true), 1},
      {"a sector both runs wrote, the last run alone", {40}, {std::nullopt, false, true}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    outside::TempDir dir;
    const std::string path = dir.file("undo.jnl");
    MemoryDevice disk = small_volume();
    journaled_run(path, disk, {{40, 0x11}, {41, 0x12}});
    journaled_run(path, disk, {{40, 0x21}, {50, 0x22}});
    for (uint64_t sector : c.changed) write_unjournaled(disk, sector, 0x99);
    auto outcome = journal::undo_runs(path, disk, c.request, 5);
    ASSERT_TRUE(outcome.ok()) << outcome.error();
    EXPECT_EQ(outcome->sectors_forced, c.forced);
  }
}

TEST(Undo, WhetherARunIsUndoneIsReadFromTheImage) {
  outside::TempDir dir;
  const std::string path = dir.file("undo.jnl");
  MemoryDevice disk = small_volume();
  const std::vector<uint8_t> original = disk.bytes();
  journaled_run(path, disk, {{40, 0x11}, {41, 0x12}});
  // A trial copy is undone first: the real image can still be.
  MemoryDevice trial(SECTOR_BYTES, disk.bytes());
  auto on_trial = journal::undo_runs(path, trial, {}, 5);
  ASSERT_TRUE(on_trial.ok()) << on_trial.error();
  EXPECT_TRUE(trial.bytes() == original);
  for (const journal::UndoRequest& request : {journal::UndoRequest{}, all_runs()}) {
    MemoryDevice real(SECTOR_BYTES, disk.bytes());
    auto outcome = journal::undo_runs(path, real, request, 6);
    ASSERT_TRUE(outcome.ok()) << outcome.error();
    EXPECT_EQ(outcome->runs, std::vector<uint32_t>{1});
    EXPECT_EQ(outcome->sectors_restored, 2u);
    EXPECT_TRUE(real.bytes() == original);
  }
  // An image whose sectors hold their old bytes is undone already: nothing written.
  auto again = journal::undo_runs(path, trial, {}, 7);
  ASSERT_TRUE(again.ok()) << again.error();
  EXPECT_TRUE(again->runs.empty());
  EXPECT_EQ(again->already_undone, std::vector<uint32_t>{1});
  EXPECT_EQ(again->sectors_restored, 0u);
  // The marks stay as records of what was done, with the volume.
  auto read = journal::read_journal(path);
  ASSERT_TRUE(read.ok()) << read.error();
  ASSERT_FALSE(read->runs[0].undone_marks.empty());
  const journal::UndoneMark& mark = read->runs[0].undone_marks.front();
  EXPECT_TRUE(mark.names_volume);
  EXPECT_EQ(mark.sector_count, disk.sector_count());
  EXPECT_EQ(mark.boot_hash, journal::identify_volume(trial).value().boot_hash);
}

TEST(Undo, TheUndoneMarkOfARunWithATornTailIsKept) {
  outside::TempDir dir;
  const std::string path = dir.file("undo.jnl");
  MemoryDevice disk = small_volume();
  journaled_run(path, disk, {{40, 0x11}});
  std::vector<uint8_t> file = outside::read_file_bytes(path);
  file.insert(file.end(), {2, 0, 0, 0, 16, 2, 0});  // a batch torn by a cut
  ASSERT_TRUE(outside::write_file_bytes(path, file));
  auto outcome = journal::undo_runs(path, disk, {}, 5);
  ASSERT_TRUE(outcome.ok()) << outcome.error();
  auto read = journal::read_journal(path);
  ASSERT_TRUE(read.ok()) << read.error();
  EXPECT_TRUE(read->runs[0].undone);
  EXPECT_FALSE(read->torn);
  EXPECT_FALSE(read->damaged());
}

TEST(Undo, ADamagedJournalIsRefusedAndNeverCutAppendedToOrMarked) {
  outside::TempDir dir;
  const std::string path = dir.file("undo.jnl");
  MemoryDevice disk = small_volume();
  journaled_run(path, disk, {{40, 0x11}});
  const std::vector<uint8_t> after_first = disk.bytes();
  journaled_run(path, disk, {{50, 0x21}, {60, 0x22}});
  std::vector<uint8_t> file = outside::read_file_bytes(path);
  // One bit of the old bytes of sector 60, in run 2's second batch (its
  // commit, the run's outcome batch and its commit follow: 100 bytes).
  const size_t damaged_at = file.size() - 200;
  file[damaged_at] ^= 4;
  ASSERT_TRUE(outside::write_file_bytes(path, file));
  auto damaged = journal::read_journal(path);
  ASSERT_TRUE(damaged.ok());
  ASSERT_TRUE(damaged->damaged());
  const std::string byte = "damaged at byte " + std::to_string(damaged->damage.front().offset);

  EXPECT_TRUE(refused_untouched(path, disk, {}, byte));
  EXPECT_TRUE(refused_untouched(path, disk, all_runs(), "run 2"));
  // A run given it is refused, the journal as it was.
  auto identity = journal::identify_volume(disk).value();
  auto writer = journal::JournalWriter::prepare(path, identity, {1, "third", "third"});
  ASSERT_FALSE(writer.ok());
  EXPECT_NE(writer.error().find(byte), std::string::npos) << writer.error();
  EXPECT_TRUE(outside::read_file_bytes(path) == file);
  // --force puts back what can be read, and lists what it could not.
  journal::UndoRequest force;
  force.force = true;
  auto forced = journal::undo_runs(path, disk, force, 6);
  ASSERT_TRUE(forced.ok()) << forced.error();
  EXPECT_FALSE(forced->not_put_back.empty());
  std::vector<uint8_t> sector(SECTOR_BYTES);
  ASSERT_EQ(disk.read_sectors(50, 1, sector.data()), machine::fat::DeviceStatus::OK);
  EXPECT_EQ(sector, std::vector<uint8_t>(after_first.begin() + 50 * SECTOR_BYTES,
                                         after_first.begin() + 51 * SECTOR_BYTES));
  EXPECT_TRUE(outside::read_file_bytes(path) == file) << "a damaged journal was marked";
}

}  // namespace
}  // namespace journal_test

namespace journal_test {
namespace {

TEST(Undo, ATornTailThatReachedTheImageIsRefusedAsDamage) {
  struct Case {
    const char* name;
    uint8_t torn_fill;  // what the torn batch says it wrote over sector 40
    bool reached;       // the image holds it
    bool refused;
  };
  const Case cases[] = {
      {"torn before its write, as a cut leaves it", 0x22, false, false},
      {"torn, yet its write is on the image", 0x22, true, true},
      {"torn, rewriting what a sound record wrote", 0x11, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    outside::TempDir dir;
    const std::string path = dir.file("undo.jnl");
    MemoryDevice disk = small_volume();
    journaled_run(path, disk, {{40, 0x11}, {60, 0x12}});
    journaled_run(path, disk, {{40, c.torn_fill}});
    std::vector<uint8_t> file = outside::read_file_bytes(path);
    // Run 2's batches without their commits: a run item and a rewritten record.
    file.erase(file.end() - (2 * journal::COMMIT_ITEM_BYTES + 20), file.end());
    ASSERT_TRUE(outside::write_file_bytes(path, file));
    auto read = journal::read_journal(path);
    ASSERT_TRUE(read.ok()) << read.error();
    ASSERT_TRUE(read->torn);
    ASSERT_EQ(read->runs.size(), 1u);
    if (!c.reached) write_unjournaled(disk, 40, 0x11);
    if (c.refused) {
      EXPECT_TRUE(refused_untouched(path, disk, {}, "has no commit, yet sector 40"));
      // --force puts back what is sound, and neither cuts nor marks the journal.
      journal::UndoRequest force;
      force.force = true;
      auto forced = journal::undo_runs(path, disk, force, 6);
      ASSERT_TRUE(forced.ok()) << forced.error();
      EXPECT_FALSE(forced->not_put_back.empty());
      EXPECT_TRUE(outside::read_file_bytes(path) == file);
    } else {
      auto outcome = journal::undo_runs(path, disk, {}, 5);
      EXPECT_TRUE(outcome.ok()) << outcome.error();
    }
  }
}

}  // namespace
}  // namespace journal_test
