// A change set as the writer keeps it and the reader takes it back: every
// write in order with its new bytes, the old bytes at a sector's first write
// only; nothing on disk unless kept; new bytes refused where they do not
// belong (in a journal, or not matching their record).

#include "machine/journal/change_set_writer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "machine/fat/memory_device.h"
#include "machine/image/volume_builder.h"
#include "machine/journal/change_set.h"
#include "machine/journal/journal_reader.h"
#include "machine/journal/journal_writer.h"
#include "support/outside_tools.h"

namespace journal_test {
namespace {

namespace journal = machine::journal;

constexpr uint32_t SECTOR_BYTES = 512;

// Each test starts from a freshly formatted volume in memory and an empty temporary folder. The
// volume is no file, so whatever files_in_folder() counts was put there by the code under test.
class ChangeSet : public ::testing::Test {
 protected:
  void SetUp() override {
    auto layout = machine::image::floppy_layout(machine::image::Floppy::SIZE_360K).value();
    disk =
        std::make_unique<machine::fat::MemoryDevice>(layout.bytes_per_sector, layout.total_sectors);
    // A fatal failure in SetUp makes gtest skip the test body, so no test runs on a half-formatted
    // volume.
    ASSERT_TRUE(machine::image::VolumeBuilder::format(*disk, layout).ok());
    // Names the file without making it, so a test can check that it is absent until keep().
    path = dir.file("try.chg");
  }

  // ASSERT macros need a void function, so a failed prepare is noted here with EXPECT and comes
  // back as null. Callers must therefore assert on the pointer before using it.
  std::unique_ptr<journal::ChangeSetWriter> writer() {
    auto made = journal::ChangeSetWriter::prepare(path, *disk, "disk.img", {7, "test", "try"});
    EXPECT_TRUE(made.ok()) << made.error();
    return made.ok() ? std::move(made.value()) : nullptr;
  }

  static std::vector<uint8_t> filled(uint8_t value) {
    return std::vector<uint8_t>(SECTOR_BYTES, value);
  }

  // The files in the folder, hidden ones too.
  size_t files_in_folder() const {
    // directory_iterator leaves out only "." and "..", so a temporary file under a hidden name
    // would raise the count.
    size_t count = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
      (void)entry;
      ++count;
    }
    return count;
  }

  outside::TempDir dir;
  std::unique_ptr<machine::fat::MemoryDevice> disk;
  std::string path;
};

// Checks both ends of the same list: what the writer asks for while recording, then what the
// reader returns from the kept file.
TEST_F(ChangeSet, KeepsEveryWriteInOrderWithItsNewBytes) {
  struct Write {
    uint64_t sector;
    uint8_t old_fill;
    uint8_t new_fill;
    bool old_bytes_kept;  // the run's first write of the sector
  };
  // Sector 5 is written twice: 0x11 becomes 0x22, then 0x22 becomes 0x55. The second write's old
  // bytes are the first one's new bytes, so leaving them out loses nothing. Sector 9 gets the
  // bytes it already had and must still count as a write.
  const Write writes[] = {
      {5, 0x11, 0x22, true}, {7, 0x33, 0x44, true}, {5, 0x22, 0x55, false}, {9, 0x66, 0x66, true}};
  auto kept = writer();
  ASSERT_NE(kept, nullptr);
  for (const Write& write : writes) {
    const std::vector<uint8_t> old_bytes = filled(write.old_fill);
    const std::vector<uint8_t> new_bytes = filled(write.new_fill);
    // Must be asked before record(), since recording the sector's first write is what turns the
    // answer to false.
    const bool wanted = kept->wants_old_bytes(write.sector);
    EXPECT_EQ(wanted, write.old_bytes_kept) << write.sector;
    ASSERT_TRUE(kept->record(write.sector, wanted ? old_bytes.data() : nullptr, new_bytes.data()));
  }
  // Old bytes kept ahead of a write that may not come are no write.
  ASSERT_TRUE(kept->record(11, filled(0x77).data(), nullptr));
  // The recorded writes must not show under the final name before keep() is called.
  EXPECT_FALSE(std::filesystem::exists(path)) << "written before it was kept";
  ASSERT_TRUE(kept->keep().ok());
  // One entry means the kept file alone; a temporary file left beside it would make two.
  EXPECT_EQ(files_in_folder(), 1u) << "the temporary file is left";

  auto read = journal::read_journal(path);
  ASSERT_TRUE(read.ok()) << read.error();
  EXPECT_TRUE(read->change_set);
  EXPECT_FALSE(read->torn);
  EXPECT_FALSE(read->damaged());
  ASSERT_EQ(read->runs.size(), 1u);
  EXPECT_EQ(read->runs[0].command_line, "try");
  const auto& records = read->runs[0].records;
  // Four records, not five: the call for sector 11 gave old bytes but no new ones.
  ASSERT_EQ(records.size(), std::size(writes));
  for (size_t index = 0; index < records.size(); ++index) {
    SCOPED_TRACE(index);
    EXPECT_EQ(records[index].sector, writes[index].sector);
    EXPECT_EQ(records[index].new_bytes, filled(writes[index].new_fill));
    // Old bytes left out of the file come back as an empty vector, so index 2 must not show 0x22
    // or a sector of zeros.
    EXPECT_EQ(records[index].old_bytes, writes[index].old_bytes_kept
                                            ? filled(writes[index].old_fill)
                                            : std::vector<uint8_t>());
  }
  auto applied = journal::change_set_writes(*read);
  ASSERT_TRUE(applied.ok()) << applied.error();
  // Both writes of sector 5 are in the list to apply; writes to one sector are not merged into the
  // last.
  EXPECT_EQ(applied->size(), records.size());
}

TEST_F(ChangeSet, NothingOnDiskUnlessKept) {
  {
    // The inner scope destroys the writer without keep(), so the count after it also covers what
    // its destructor leaves behind.
    auto dropped = writer();
    ASSERT_NE(dropped, nullptr);
    ASSERT_TRUE(dropped->record(5, filled(1).data(), filled(2).data()));
  }
  EXPECT_EQ(files_in_folder(), 0u);
}

TEST_F(ChangeSet, AKeptChangeSetIsRefusedAsAJournalAndAJournalAsAChangeSet) {
  auto kept = writer();
  ASSERT_NE(kept, nullptr);
  ASSERT_TRUE(kept->record(5, filled(1).data(), filled(2).data()));
  ASSERT_TRUE(kept->keep().ok());
  // Taken from the same volume the change set was made for, so a differing volume cannot be the
  // cause of the refusal. The check on the error text then pins the reason.
  auto identity = journal::identify_volume(*disk);
  ASSERT_TRUE(identity.ok());
  auto appended = journal::JournalWriter::prepare(path, *identity, {1, "test", "run"});
  ASSERT_FALSE(appended.ok());
  EXPECT_NE(appended.error().find("a change set"), std::string::npos) << appended.error();

  // The other direction: a sound journal for the same volume must read without error and still be
  // refused as a source of writes to apply.
  const std::string journal_path = dir.file("undo.jnl");
  {
    // The block ends the run's writer before the file is read back by name.
    auto run = journal::JournalWriter::prepare(journal_path, *identity, {1, "test", "run"});
    ASSERT_TRUE(run.ok()) << run.error();
    ASSERT_TRUE((*run)->record(5, filled(1).data(), filled(2).data()));
    ASSERT_TRUE((*run)->make_durable());
  }
  auto plain = journal::read_journal(journal_path);
  ASSERT_TRUE(plain.ok()) << plain.error();
  EXPECT_FALSE(plain->change_set);
  EXPECT_FALSE(journal::change_set_writes(*plain).ok());
}

// Change sets built item by item: new bytes that do not belong make their
// batch count as damage, never as writes.
TEST_F(ChangeSet, NewBytesThatDoNotBelongAreNotTaken) {
  auto identity = journal::identify_volume(*disk);
  ASSERT_TRUE(identity.ok());
  const std::vector<uint8_t> old_bytes = filled(1);
  const std::vector<uint8_t> new_bytes = filled(2);
  // Builds a new-bytes item by hand: the sector number as 64 bits, then the bytes. The test can so
  // pair a record with an item that the writer itself would not produce.
  const auto new_bytes_item = [](uint64_t sector, const std::vector<uint8_t>& bytes) {
    std::vector<uint8_t> payload;
    journal::append_u64(payload, sector);
    payload.insert(payload.end(), bytes.begin(), bytes.end());
    return journal::encode_item(journal::ItemKind::NEW_BYTES, payload);
  };
  // The cases that hold a record share this one, for sector 5 with new bytes of 2. What differs
  // between them is the file kind or the new-bytes item.
  const std::vector<uint8_t> record =
      journal::encode_sector_write(5, old_bytes.data(), new_bytes.data(), SECTOR_BYTES);
  const struct {
    const char* name;
    journal::FileKind kind;
    // The run item is added by the loop, so an entry here lists what follows it in the batch.
    std::vector<std::vector<uint8_t>> items;  // after the run item
    bool taken;
  } cases[] = {
      {"as written", journal::FileKind::CHANGE_SET, {record, new_bytes_item(5, new_bytes)}, true},
      {"in a journal", journal::FileKind::JOURNAL, {record, new_bytes_item(5, new_bytes)}, false},
      {"not the bytes the record hashed",
       journal::FileKind::CHANGE_SET,
       {record, new_bytes_item(5, filled(3))},
       false},
      {"of another sector",
       journal::FileKind::CHANGE_SET,
       {record, new_bytes_item(6, new_bytes)},
       false},
      {"with no record before",
       journal::FileKind::CHANGE_SET,
       {new_bytes_item(5, new_bytes)},
       false},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    std::vector<uint8_t> bytes = journal::encode_header(*identity, test.kind);
    // Taken after the header and before the run item, so the batch that the commit closes holds
    // the run item and the case's items.
    const size_t batch_start = bytes.size();
    const std::vector<uint8_t> run = journal::encode_run({7, "test", "try"});
    bytes.insert(bytes.end(), run.begin(), run.end());
    for (const auto& item : test.items) bytes.insert(bytes.end(), item.begin(), item.end());
    // The commit is made last, over the items as they stand. Its hash therefore matches even in
    // the bad cases, and what gets refused is the meaning of an item, not a broken checksum.
    journal::append_commit(bytes, 1, batch_start);
    auto read = journal::parse_journal(bytes);
    // Parsing succeeds in the bad cases too: damage is reported inside the result, not as an error
    // of the call.
    ASSERT_TRUE(read.ok()) << read.error();
    EXPECT_EQ(!read->damaged(), test.taken);
    // Damage must also stop the change set from being applied; the case in a journal is refused
    // here as well.
    EXPECT_EQ(journal::change_set_writes(*read).ok(), test.taken);
  }
}

}  // namespace
}  // namespace journal_test
