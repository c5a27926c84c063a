// The summary a run reads before it appends: for every journal it says what
// the whole read says (records aside), streaming only what checks and
// leaving anything amiss to the whole read.

#include "machine/journal/journal_summary.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "machine/journal/journal_reader.h"
#include "machine/journal/undo.h"
#include "machine_journal/journaled_volume.h"
#include "support/outside_tools.h"

namespace journal_test {
namespace {

namespace journal = machine::journal;
using journal::RecordsKept;

// The returned reader holds a reference to file, so the vector must outlive it and keep its size.
// Offsets must not exceed file.size(), because the subtraction is unsigned. A read running past
// the end is shortened: with 1000 bytes, 700 asked at offset 600 gives 400, and a read at offset
// 1000 gives 0.
journal::ReadJournalAt reader_of(const std::vector<uint8_t>& file) {
  return [&file](uint64_t offset, uint8_t* into, size_t length) -> machine::fat::Result<size_t> {
    const size_t count = static_cast<size_t>(std::min<uint64_t>(length, file.size() - offset));
    // An empty vector may return a null data(), which memcpy does not accept even for zero bytes.
    if (count != 0) std::memcpy(into, file.data() + offset, count);
    return count;
  };
}

// Builds the list of records the summary should hold by filtering the whole read. Under
// RecordsKept::ALL that is the full list; otherwise only records of sector 0 count, so a run that
// wrote sectors 0 and 50 is expected to show one record.
void expect_same_records(const journal::JournalRun& summary, const journal::JournalRun& whole,
                         RecordsKept kept) {
  std::vector<const journal::SectorRecord*> expected;
  for (const auto& record : whole.records) {
    if (kept == RecordsKept::ALL || record.sector == 0) expected.push_back(&record);
  }
  // The loop indexes both lists by the same number, so a wrong count has to stop the helper here.
  // ASSERT returns from this helper only; the calling test goes on.
  ASSERT_EQ(summary.records.size(), expected.size());
  for (size_t index = 0; index < expected.size(); ++index) {
    EXPECT_EQ(summary.records[index].sector, expected[index]->sector);
    EXPECT_EQ(summary.records[index].written, expected[index]->written);
    EXPECT_EQ(summary.records[index].new_hash, expected[index]->new_hash);
    EXPECT_EQ(summary.records[index].old_bytes, expected[index]->old_bytes);
  }
}

// Compares field by field, with each size asserted before the loop that indexes by it. Damage is
// compared through its text, and undone marks by their number alone.
void expect_same(const journal::Journal& summary, const journal::Journal& whole) {
  EXPECT_EQ(summary.format_version, whole.format_version);
  EXPECT_EQ(summary.change_set, whole.change_set);
  EXPECT_EQ(summary.volume.boot_hash, whole.volume.boot_hash);
  EXPECT_EQ(summary.volume.sector_count, whole.volume.sector_count);
  EXPECT_EQ(summary.valid_bytes, whole.valid_bytes);
  EXPECT_EQ(summary.torn, whole.torn);
  ASSERT_EQ(summary.damage.size(), whole.damage.size());
  for (size_t index = 0; index < whole.damage.size(); ++index) {
    EXPECT_EQ(journal::damage_text(summary.damage[index]), journal::damage_text(whole.damage[index]));
  }
  ASSERT_EQ(summary.runs.size(), whole.runs.size());
  for (size_t index = 0; index < whole.runs.size(); ++index) {
    SCOPED_TRACE("run " + std::to_string(index + 1));
    EXPECT_EQ(summary.runs[index].program, whole.runs[index].program);
    EXPECT_EQ(summary.runs[index].command_line, whole.runs[index].command_line);
    EXPECT_EQ(summary.runs[index].start_lost, whole.runs[index].start_lost);
    EXPECT_EQ(summary.runs[index].undone, whole.runs[index].undone);
    EXPECT_EQ(summary.runs[index].undone_marks.size(), whole.runs[index].undone_marks.size());
    // The filter follows the mode the summary itself reports, so the caller has to check that mode
    // separately.
    expect_same_records(summary.runs[index], whole.runs[index], summary.records_kept);
  }
}

// Three runs, the second writing the boot sector, the third undone.
struct ThreeRuns {
  // The order matters: one identity is taken before the boot sector changes and one after, and the
  // file is read last so that it includes the undone mark of run 3. Failures are EXPECTs because
  // ASSERT cannot return from a constructor.
  ThreeRuns() {
    journaled_run(path, disk, {{40, 0x11}, {41, 0x22}, {40, 0x23}}, "first");
    std::vector<uint8_t> boot(SECTOR_BYTES);
    EXPECT_EQ(disk.read_sectors(0, 1, boot.data()), machine::fat::DeviceStatus::OK);
    before_boot_write = journal::identify_volume(disk).value();
    boot[3] ^= 0x20;  // the OEM name: the volume stays readable, its identity changes
    auto writer = journal::JournalWriter::prepare(path, before_boot_write, {2, "second", "b"});
    EXPECT_TRUE(writer.ok()) << writer.error();
    {
      // The gate holds a pointer to the writer, so this block ends the gate before the writer is
      // released below.
      JournaledGate journaled(disk, **writer);
      EXPECT_EQ(journaled.write_sectors(0, 1, boot.data()), machine::fat::DeviceStatus::OK);
      EXPECT_EQ(journaled.write_sectors(50, 1, sector_of(0x33).data()),
                machine::fat::DeviceStatus::OK);
    }
    writer->reset();
    after_boot_write = journal::identify_volume(disk).value();
    journaled_run(path, disk, {{60, 0x44}}, "third");
    // The empty request undoes the newest run alone. Run 2 stays in force, so the boot sector
    // keeps its changed byte and after_boot_write still describes the disk.
    auto undone = journal::undo_runs(path, disk, {}, 9);
    EXPECT_TRUE(undone.ok()) << undone.error();
    file = outside::read_file_bytes(path);
  }
  // Members are initialised in this order and path is built from dir, so dir has to come first.
  outside::TempDir dir;
  std::string path = dir.file("undo.jnl");
  machine::fat::MemoryDevice disk = small_volume();
  journal::VolumeIdentity before_boot_write;
  journal::VolumeIdentity after_boot_write;
  std::vector<uint8_t> file;
};

TEST(JournalSummary, SaysWhatTheWholeReadSays) {
  struct Case {
    const char* name;
    std::function<void(std::vector<uint8_t>&)> change;
    RecordsKept read;  // BOOT_SECTOR: streamed; ALL: left to the whole read
  };
  const Case cases[] = {
      {"a sound journal", [](std::vector<uint8_t>&) {}, RecordsKept::BOOT_SECTOR},
      {"a tail torn by a cut",
       [](std::vector<uint8_t>& file) {
         // The smaller of 30 and the file size is cut, so the iterator cannot step before begin():
         // a 20-byte file would lose 20 bytes.
         file.erase(file.end() - std::min<std::ptrdiff_t>(30, std::ssize(file)), file.end());
       },
       RecordsKept::ALL},
      {"bytes after the last commit",
       [](std::vector<uint8_t>& file) { file.insert(file.end(), 7, 0x02); }, RecordsKept::ALL},
      {"a flipped byte in the first run's records",
       [](std::vector<uint8_t>& file) { file[journal::HEADER_BYTES + 200] ^= 0x01; },
       RecordsKept::ALL},
      {"a header only", [](std::vector<uint8_t>& file) { file.resize(journal::HEADER_BYTES); },
       RecordsKept::BOOT_SECTOR},
  };
  ThreeRuns three;
  for (const Case& each : cases) {
    // Each case changes its own copy, so no change carries over into the next case, and the copy
    // outlives the readers that borrow it.
    std::vector<uint8_t> file = three.file;
    each.change(file);
    auto whole = journal::parse_journal(file);
    // Torn and damaged journals still parse: what is amiss is reported inside the result, not as
    // an error.
    ASSERT_TRUE(whole.ok()) << each.name << ": " << whole.error();
    // Read sizes smaller than one item move the window inside every batch.
    for (size_t read_bytes : {size_t{1}, size_t{700}, journal::SUMMARY_READ_BYTES}) {
      SCOPED_TRACE(std::string(each.name) + ", reading " + std::to_string(read_bytes));
      auto summary = journal::summarize_journal(file.size(), reader_of(file), read_bytes);
      ASSERT_TRUE(summary.ok()) << summary.error();
      // Without this check, a summary that left every journal to the whole read would pass the
      // comparison below.
      EXPECT_EQ(summary->records_kept, each.read);
      expect_same(*summary, *whole);
      // Run 2 changed the volume's identity, so the summary is asked about the volume on both
      // sides of that write. Only agreement with the whole read is required here, not a particular
      // answer.
      for (const auto& identity : {three.before_boot_write, three.after_boot_write}) {
        EXPECT_EQ(journal::journal_belongs_to(*summary, identity),
                  journal::journal_belongs_to(*whole, identity));
      }
    }
  }
  // Agreement alone would also hold if both reads were wrong in the same way, so the sound journal
  // is checked against fixed answers too, this time with the default read size.
  auto sound = journal::summarize_journal(three.file.size(), reader_of(three.file));
  ASSERT_TRUE(sound.ok()) << sound.error();
  ASSERT_EQ(sound->runs.size(), 3u);
  EXPECT_TRUE(sound->runs[2].undone);
  EXPECT_TRUE(journal::journal_belongs_to(*sound, three.after_boot_write));
}

TEST(JournalSummary, FailsAsTheWholeReadFailsAndOnAFailedRead) {
  const std::vector<uint8_t> not_a_journal(4096, 'x');
  auto whole = journal::parse_journal(not_a_journal);
  auto summary = journal::summarize_journal(not_a_journal.size(), reader_of(not_a_journal));
  ASSERT_FALSE(whole.ok());
  ASSERT_FALSE(summary.ok());
  EXPECT_EQ(summary.error(), whole.error());

  ThreeRuns three;
  // Refuses a read that ends beyond the middle of the file. For a file of 2000 bytes, 256 bytes at
  // offset 512 end at 768 and succeed, while 256 at 768 end at 1024 and fail. Reads that succeed
  // therefore never need shortening.
  const journal::ReadJournalAt failing = [&three](uint64_t offset, uint8_t* into,
                                                  size_t length) -> machine::fat::Result<size_t> {
    if (offset + length > three.file.size() / 2) return machine::fat::fail("cannot read: EIO");
    std::memcpy(into, three.file.data() + offset, length);
    return length;
  };
  auto failed = journal::summarize_journal(three.file.size(), failing, 256);
  ASSERT_FALSE(failed.ok());
  // The reader's own message has to come back unchanged, with nothing put in front of it.
  EXPECT_EQ(failed.error(), "cannot read: EIO");
}

TEST(JournalSummary, AHeldJournalIsNamedInItsFailures) {
  outside::TempDir dir;
  const std::string path = dir.file("not.jnl");
  ASSERT_TRUE(outside::write_file_bytes(path, std::string(300, 'x')));
  auto held = journal::HeldJournal::hold(path, journal::JournalUse::RUN);
  ASSERT_TRUE(held.ok()) << held.error();
  auto summary = journal::summarize_journal(*held);
  ASSERT_FALSE(summary.ok());
  // rfind with position 0 can match only at the very start, so a result of 0 means that the
  // message begins with the path.
  EXPECT_EQ(summary.error().rfind(path + ": ", 0), 0u) << summary.error();
}

}  // namespace
}  // namespace journal_test
