// A journal torn by a cut: whatever of the last record reached the file, the
// reader ignores it and undo puts back everything that reached the image.

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "machine/fat/memory_device.h"
#include "machine/journal/journal_reader.h"
#include "machine/journal/journal_writer.h"
#include "machine/journal/undo.h"
#include "machine_journal/journaled_volume.h"
#include "support/outside_tools.h"

namespace journal_test {
namespace {

using machine::fat::MemoryDevice;
namespace journal = machine::journal;

// Cuts the journal at every length from the start of the last record to the full file, each time
// beside an image that lacks the last write. Undo must give back the original whether that record
// is missing, partial or complete; when complete, sector 60 simply holds its old bytes already.
TEST(TornJournal, EveryCutInsideTheLastRecordStillUndoesWhatReachedTheImage) {
  outside::TempDir dir;
  const std::string path = dir.file("undo.jnl");
  MemoryDevice disk = small_volume();
  const std::vector<uint8_t> original = disk.bytes();
  auto identity = journal::identify_volume(disk);
  ASSERT_TRUE(identity.ok());
  uint64_t last_record_start = 0;
  uint64_t last_record_end = 0;  // the run's last batch follows: its outcome
  std::vector<uint8_t> image_before_last;
  {
    auto writer = journal::JournalWriter::prepare(path, *identity, {1, "test", "test"});
    ASSERT_TRUE(writer.ok()) << writer.error();
    JournaledGate journaled(disk, **writer);
    // Two writes that reach the image, one of them twice over.
    ASSERT_EQ(journaled.write_sectors(40, 2,
                                      [] {
                                        // The first 512 bytes are 0x11 and resize fills only the
                                        // added 512 with 0x22, so sector 40 gets one value and
                                        // sector 41 the other. The temporary vector lives until
                                        // the write has returned.
                                        std::vector<uint8_t> two = sector_of(0x11);
                                        two.resize(2 * SECTOR_BYTES, 0x22);
                                        return two;
                                      }()
                                          .data()),
              machine::fat::DeviceStatus::OK);
    // Sector 40 now holds its third content. Undo has to go back to the bytes before the run, not
    // to the 0x11 in between.
    ASSERT_EQ(journaled.write_sectors(40, 1, sector_of(0x33).data()),
              machine::fat::DeviceStatus::OK);
    last_record_start = outside::read_file_bytes(path).size();
    // The last write: its record is made durable, then the cut comes before
    // the write reaches the image.
    image_before_last = disk.bytes();
    // This write does reach the disk; putting image_before_last back further down is what plays
    // the cut.
    ASSERT_EQ(journaled.write_sectors(60, 1, sector_of(0x44).data()),
              machine::fat::DeviceStatus::OK);
    // Measured while the writer is still open, because the outcome batch is added only when this
    // block closes.
    last_record_end = outside::read_file_bytes(path).size();
  }
  disk.bytes() = image_before_last;
  const std::vector<uint8_t> whole = outside::read_file_bytes(path);
  // The last record carries the 512 old bytes of sector 60, so the file must grow by more than one
  // sector or the loop would not cover cuts inside it.
  ASSERT_GT(whole.size(), last_record_start + SECTOR_BYTES);
  for (uint64_t length = last_record_start; length <= whole.size(); ++length) {
    const std::vector<uint8_t> cut(whole.begin(), whole.begin() + static_cast<long>(length));
    // Written again for every length, because the undo below adds its mark to the file.
    ASSERT_TRUE(outside::write_file_bytes(path, cut));
    auto read = journal::read_journal(path);
    ASSERT_TRUE(read.ok()) << read.error();
    // Three lengths end exactly on a whole batch and are not torn: before the last record, after
    // it, and after the outcome. One byte past any but the last of these is torn.
    EXPECT_EQ(read->torn,
              length != whole.size() && length != last_record_start && length != last_record_end)
        << length;
    EXPECT_FALSE(read->damaged()) << length;
    // A fresh image for each cut, so that one undo cannot hide the failure of the next.
    MemoryDevice image(SECTOR_BYTES, image_before_last);
    auto outcome = journal::undo_runs(path, image, {}, 2);
    ASSERT_TRUE(outcome.ok()) << "cut at " << length << ": " << outcome.error();
    ASSERT_TRUE(image.bytes() == original) << "cut at " << length;
  }
}

// Each round leaves seven stray bytes behind its run. The second writer has to drop those of the
// first before it appends, or they would lie between the runs and the second could not be read as
// sound.
TEST(TornJournal, ANewRunAppendsAfterTheSoundPartOnly) {
  outside::TempDir dir;
  const std::string path = dir.file("undo.jnl");
  MemoryDevice disk = small_volume();
  // One identity serves both runs, because they write sector 50 only and leave the boot sector
  // alone.
  auto identity = journal::identify_volume(disk);
  ASSERT_TRUE(identity.ok());
  for (const char* program : {"first", "second"}) {
    auto writer = journal::JournalWriter::prepare(path, *identity, {1, program, program});
    ASSERT_TRUE(writer.ok()) << writer.error();
    JournaledGate journaled(disk, **writer);
    ASSERT_EQ(journaled.write_sectors(50, 1, sector_of(0x55).data()),
              machine::fat::DeviceStatus::OK);
    // A torn tail, as a cut inside a record leaves it.
    writer->reset();
    std::vector<uint8_t> bytes = outside::read_file_bytes(path);
    bytes.insert(bytes.end(), {2, 0, 0, 0, 16, 2, 0});
    ASSERT_TRUE(outside::write_file_bytes(path, bytes));
  }
  auto read = journal::read_journal(path);
  ASSERT_TRUE(read.ok()) << read.error();
  ASSERT_EQ(read->runs.size(), 2u);
  EXPECT_EQ(read->runs[1].program, "second");
  // Sector 50 already held 0x55 when the second run wrote it, yet the write is recorded all the
  // same.
  EXPECT_EQ(read->runs[1].records.size(), 1u);
  // No writer was opened after the second round, so its stray bytes are still at the end.
  EXPECT_TRUE(read->torn);
}

// A disk whose writes can be made durable, or not.
class DurabilityDisk final : public machine::fat::BlockDevice {
 public:
  // The base disk is borrowed and must outlive this one. Reads and writes go straight through to
  // it; only make_durable() is answered here.
  explicit DurabilityDisk(machine::fat::BlockDevice& base) : base_(base) {}
  uint32_t sector_size_bytes() const override { return base_.sector_size_bytes(); }
  uint64_t sector_count() const override { return base_.sector_count(); }
  bool is_read_only() const override { return base_.is_read_only(); }
  machine::fat::DeviceStatus read_sectors(uint64_t first, uint32_t count, uint8_t* out) override {
    return base_.read_sectors(first, count, out);
  }
  machine::fat::DeviceStatus write_sectors(uint64_t first, uint32_t count,
                                           const uint8_t* in) override {
    return base_.write_sectors(first, count, in);
  }
  machine::fat::DeviceStatus make_durable() override {
    // Failed calls are counted too, so the total covers every attempt.
    ++durable_calls;
    return durable_fails ? machine::fat::DeviceStatus::IO_ERROR : machine::fat::DeviceStatus::OK;
  }
  bool durable_fails = false;
  int durable_calls = 0;

 private:
  machine::fat::BlockDevice& base_;
};

// Fails the sync during a first undo, then lets a second one through. A mark written before the
// sync could outlast the sectors it vouches for if the power went in between.
TEST(TornJournal, UndoIsRecordedOnlyOnceThePutBackSectorsAreDurable) {
  outside::TempDir dir;
  const std::string path = dir.file("undo.jnl");
  MemoryDevice disk = small_volume();
  const std::vector<uint8_t> original = disk.bytes();
  auto identity = journal::identify_volume(disk);
  {
    auto writer = journal::JournalWriter::prepare(path, *identity, {1, "test", "test"});
    ASSERT_TRUE(writer.ok()) << writer.error();
    JournaledGate journaled(disk, **writer);
    ASSERT_EQ(journaled.write_sectors(50, 1, sector_of(0x55).data()),
              machine::fat::DeviceStatus::OK);
  }
  const std::vector<uint8_t> journal_bytes = outside::read_file_bytes(path);
  DurabilityDisk durability(disk);
  durability.durable_fails = true;
  EXPECT_FALSE(journal::undo_runs(path, durability, {}, 2).ok());
  EXPECT_TRUE(outside::read_file_bytes(path) == journal_bytes) << "recorded as undone";

  durability.durable_fails = false;
  auto again = journal::undo_runs(path, durability, {}, 3);
  ASSERT_TRUE(again.ok()) << again.error();
  // One call from the undo that failed and one from the retry. The retry has to sync again even
  // where sectors already hold their old bytes, since the first attempt never made them durable.
  EXPECT_EQ(durability.durable_calls, 2);
  EXPECT_TRUE(disk.bytes() == original);
  auto read = journal::read_journal(path);
  ASSERT_TRUE(read.ok()) << read.error();
  EXPECT_TRUE(read->runs[0].undone);
}

TEST(TornJournal, AnotherVolumesJournalIsRefusedBeforeAnythingIsWritten) {
  outside::TempDir dir;
  const std::string path = dir.file("undo.jnl");
  MemoryDevice disk = small_volume();
  auto identity = journal::identify_volume(disk);
  {
    auto writer = journal::JournalWriter::prepare(path, *identity, {1, "test", "test"});
    JournaledGate journaled(disk, **writer);
    ASSERT_EQ(journaled.write_sectors(50, 1, sector_of(0x55).data()),
              machine::fat::DeviceStatus::OK);
  }
  MemoryDevice other = small_volume();
  // Byte 39 lies in sector 0, so the boot hash differs while the sector count stays the same.
  other.bytes()[39] ^= 0x01;  // another serial number
  auto other_identity = journal::identify_volume(other);
  const std::vector<uint8_t> journal_bytes = outside::read_file_bytes(path);
  auto refused = journal::JournalWriter::prepare(path, *other_identity, {2, "test", "test"});
  EXPECT_FALSE(refused.ok());
  // Checks the reason as well, so that a refusal for some other cause does not pass.
  EXPECT_NE(refused.error().find("another volume"), std::string::npos) << refused.error();
  const std::vector<uint8_t> other_bytes = other.bytes();
  auto undo = journal::undo_runs(path, other, {}, 2);
  EXPECT_FALSE(undo.ok());
  EXPECT_TRUE(other.bytes() == other_bytes);
  // The copy was taken before both the refused writer and the refused undo, so this one comparison
  // covers them both.
  EXPECT_TRUE(outside::read_file_bytes(path) == journal_bytes);
}

}  // namespace
}  // namespace journal_test
