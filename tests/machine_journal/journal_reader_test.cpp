// Reading a journal back: every committed batch counts; a batch cut short
// at the end is a tail torn by a cut; a bad item in a committed batch is
// damage, told by its byte and its run, never taken for a cut.

#include "machine/journal/journal_reader.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "machine/fat/bytes.h"
#include "machine/journal/journal_format.h"
#include "machine/journal/journal_writer.h"
#include "machine/journal/undo.h"
#include "machine_journal/journaled_volume.h"
#include "support/outside_tools.h"

namespace journal_test {
namespace {

using machine::fat::MemoryDevice;
namespace journal = machine::journal;
using journal::ItemKind;

// Where each item of a journal file lies, by its framing alone.
struct ItemPlace {
  // Counted from the start of the file, so it compares directly with the offset the reader reports
  // for damage.
  uint64_t offset = 0;
  ItemKind kind{};
  // The whole item: framing, payload and checksum. Adding it to the offset gives the start of the
  // next item.
  uint64_t bytes = 0;
};

// Walks from item to item by the length fields and checks no checksum, so it gives the tests
// positions that do not come from the reader under test. The length fields must be intact; one
// wrong length misplaces whatever follows it.
std::vector<ItemPlace> item_places(const std::vector<uint8_t>& file) {
  std::vector<ItemPlace> places;
  for (uint64_t at = journal::HEADER_BYTES; at + journal::ITEM_PAYLOAD <= file.size();) {
    const uint32_t payload = machine::fat::load_u32(file.data(), at + journal::ITEM_PAYLOAD_BYTES);
    // The payload length is widened to 64 bits before the sum, so a very large length field cannot
    // wrap round to a small step.
    const uint64_t bytes = journal::ITEM_PAYLOAD + uint64_t{payload} + journal::ITEM_CHECKSUM_BYTES;
    places.push_back(
        {at, static_cast<ItemKind>(machine::fat::load_u32(file.data(), at)), bytes});
    at += bytes;
  }
  return places;
}

// The n-th item (from 0) of a kind.
ItemPlace nth(const std::vector<ItemPlace>& places, ItemKind kind, size_t n) {
  for (const ItemPlace& place : places) {
    // The && lets n count down only on items of the wanted kind. With n = 1 the first match lowers
    // n to 0 and is passed over, and the second is returned.
    if (place.kind == kind && n-- == 0) return place;
  }
  // Marks the test as failed and goes on with an all-zero place, because a function that returns a
  // value cannot use a fatal assertion.
  ADD_FAILURE() << "no such item";
  return {};
}

// Stores the lowest byte first: 0x0102 becomes 02 01 and six zeros. The eight bytes from `at` must
// already be in the file, since nothing is resized.
void store_u64(std::vector<uint8_t>& file, uint64_t at, uint64_t value) {
  for (int index = 0; index < 8; ++index) file[at + index] = static_cast<uint8_t>(value >> (8 * index));
}

// The checksum covers the item from its first byte up to the checksum itself, framing included.
// Call this after the last change to the item, as a later change would break it again.
void reseal_item(std::vector<uint8_t>& file, const ItemPlace& item) {
  const uint64_t checked = item.bytes - journal::ITEM_CHECKSUM_BYTES;
  store_u64(file, item.offset + checked, journal::hash_bytes(file.data() + item.offset, checked));
}

// The commit item after `item`, its batch hash recomputed and the commit resealed.
void reseal_batch_of(std::vector<uint8_t>& file, const ItemPlace& item) {
  const std::vector<ItemPlace> places = item_places(file);
  for (const ItemPlace& place : places) {
    // Stops at the first commit at or after the item, which is the one that closes its batch.
    if (place.kind != ItemKind::COMMIT || place.offset < item.offset) continue;
    const uint64_t payload = place.offset + journal::ITEM_PAYLOAD;
    // The commit holds the length of its batch, and the batch ends where the commit item begins.
    // Going back by that length from the commit's offset finds the first byte to hash.
    const uint64_t batch_bytes = machine::fat::load_u32(file.data(), payload + journal::COMMIT_BATCH_BYTES);
    store_u64(file, payload + journal::COMMIT_BATCH_HASH,
              journal::hash_bytes(file.data() + place.offset - batch_bytes, batch_bytes));
    // The new hash lies in the commit's payload, so the commit's own checksum is stale until it is
    // recomputed. The changed item itself is not resealed here.
    reseal_item(file, place);
    return;
  }
}

// Two runs, one batch per write: run 1 writes 40 and 41, run 2 writes 50, then 40 again.
struct TwoRuns {
  // Writes the two runs to a real file, then loads it. Tests alter the loaded copy, so the file on
  // disk stays as the runs left it.
  TwoRuns() {
    journaled_run(path, disk, {{40, 0x11}, {41, 0x22}}, "first");
    // Sector items are numbered over both runs: 0 and 1 are run 1's writes of 40 and 41, while 2
    // and 3 are run 2's writes of 50 and 40. The cases below pick their targets by these numbers.
    journaled_run(path, disk, {{50, 0x33}, {40, 0x44}}, "second");
    file = outside::read_file_bytes(path);
    places = item_places(file);
  }
  outside::TempDir dir;
  // Needs `dir`, so it must stay declared after it: members are initialized in the order of
  // declaration.
  std::string path = dir.file("undo.jnl");
  MemoryDevice disk = small_volume();
  std::vector<uint8_t> file;
  std::vector<ItemPlace> places;
};

TEST(JournalReader, ReadsEveryBatchOfEveryRunWithItsOutcome) {
  TwoRuns two;
  auto read = journal::parse_journal(two.file);
  ASSERT_TRUE(read.ok()) << read.error();
  EXPECT_EQ(read->format_version, journal::JOURNAL_FORMAT_VERSION);
  EXPECT_FALSE(read->torn);
  EXPECT_FALSE(read->damaged());
  ASSERT_EQ(read->runs.size(), 2u);
  EXPECT_EQ(read->runs[0].program, "first");
  EXPECT_EQ(read->runs[1].program, "second");
  ASSERT_EQ(read->runs[1].records.size(), 2u);
  EXPECT_EQ(read->runs[1].records[0].sector, 50u);
  // Run 2's old bytes for sector 40 are what run 1 wrote there, not what the volume held at first.
  // Undoing run 2 alone depends on this.
  EXPECT_EQ(read->runs[1].records[1].old_bytes, sector_of(0x11));
  for (const auto& run : read->runs) {
    for (const auto& record : run.records) {
      EXPECT_EQ(record.outcome, journal::BatchOutcome::REACHED_IMAGE) << record.sector;
    }
  }
  // Every write is a batch with its commit; each run's outcomes close it.
  size_t commits = 0;
  for (const ItemPlace& place : two.places) commits += place.kind == ItemKind::COMMIT;
  // Four writes give four commits, and each of the two runs adds one for its outcomes.
  EXPECT_EQ(commits, 6u);
  EXPECT_EQ(two.places.back().kind, ItemKind::COMMIT);
}

// Changes a sound file in one way per case and checks which of the two the reader reports. The
// dividing line is whether a commit still follows the bad bytes: with none after them they are a
// torn tail, otherwise damage.
TEST(JournalReader, TellsDamageFromATornTail) {
  struct Case {
    const char* name;
    // Edits the loaded file in place. The offset must be taken before an edit that would move or
    // misread items.
    std::function<uint64_t(TwoRuns&)> change;  // returns the first damaged byte (0: none)
    bool torn;
    uint32_t damaged_run;  // 0: not damaged
    size_t second_run_records;
    // False where the damage may reach into the neighbouring run, so that no claim is made about
    // that run.
    bool other_run_sound = true;
  };
  const Case cases[] = {
      {"a cut inside the last batch of records",
       [](TwoRuns& two) {
         // Cuts 100 bytes into run 2's second write. Its commit is gone with the rest, so one
         // record of run 2 is left and nothing counts as damaged.
         two.file.resize(nth(two.places, ItemKind::SECTOR, 3).offset + 100);
         return uint64_t{0};
       },
       true, 0, 1},
      {"full-length garbage after the last commit",
       [](TwoRuns& two) {
         // Longer than a whole sector of old bytes, so the tail cannot be known as torn by being
         // short. What decides is that no commit follows it; both records of run 2 stay.
         two.file.insert(two.file.end(), 600, 0x5A);
         return uint64_t{0};
       },
       true, 0, 2},
      {"one bit flipped in old bytes",
       [](TwoRuns& two) {
         // Run 2's first write. Its checksum no longer matches, but later commits show that the
         // file went on after it, so this is not a cut.
         const ItemPlace item = nth(two.places, ItemKind::SECTOR, 2);
         two.file[item.offset + journal::ITEM_PAYLOAD + journal::SECTOR_OLD_BYTES + 7] ^= 4;
         return item.offset;
       },
       false, 2, 1},
      {"a length field flipped: a sound record that looks torn",
       [](TwoRuns& two) {
         const ItemPlace item = nth(two.places, ItemKind::SECTOR, 1);
         // This bit of the length field is worth 0x4000, so the item claims 16384 bytes more than
         // it has and seems to run past the end of this small file. Taken for a torn tail, it
         // would silently drop the sound batches that follow.
         two.file[item.offset + journal::ITEM_PAYLOAD_BYTES + 1] ^= 0x40;
         return item.offset;
       },
       false, 1, 2},
      // The next commit closes another batch: the next run may have begun in between.
      {"a commit in the middle flipped",
       [](TwoRuns& two) {
         // Counting from 0, this is the commit of run 1's second write. The records before it are
         // untouched, yet without a good commit they cannot be relied on.
         const ItemPlace item = nth(two.places, ItemKind::COMMIT, 1);
         two.file[item.offset + journal::ITEM_PAYLOAD + journal::COMMIT_BATCH_HASH] ^= 1;
         return item.offset;
       },
       false, 1, 2, false},
      {"old bytes changed and the batch's hash made to match",
       [](TwoRuns& two) {
         // The batch hash is made to match while the item's checksum stays wrong, so the reader
         // has to check the items too and can name the exact item.
         const ItemPlace item = nth(two.places, ItemKind::SECTOR, 3);
         two.file[item.offset + journal::ITEM_PAYLOAD + journal::SECTOR_OLD_BYTES] ^= 1;
         reseal_batch_of(two.file, item);
         return item.offset;
       },
       false, 2, 1},
      {"old bytes changed and the item's checksum made to match",
       [](TwoRuns& two) {
         // The reverse of the case before: the item passes its own checksum and the batch hash is
         // what fails. No single item can then be blamed. The batch of the file's first write
         // starts right after the header, with the run item.
         const ItemPlace item = nth(two.places, ItemKind::SECTOR, 0);
         two.file[item.offset + journal::ITEM_PAYLOAD + journal::SECTOR_OLD_BYTES] ^= 1;
         reseal_item(two.file, item);
         // Every item checks, the batch does not: damage from the batch's first byte.
         return uint64_t{journal::HEADER_BYTES};
       },
       false, 1, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Built anew for each case because the change edits the file it is given.
    TwoRuns two;
    const uint64_t damaged_at = c.change(two);
    auto read = journal::parse_journal(two.file);
    ASSERT_TRUE(read.ok()) << read.error();
    EXPECT_EQ(read->torn, c.torn);
    // Must be fatal: the check of damage.front() below would read from an empty list if no damage
    // had been found.
    ASSERT_EQ(read->damaged(), c.damaged_run != 0);
    ASSERT_EQ(read->runs.size(), 2u);
    if (c.damaged_run != 0) {
      EXPECT_EQ(read->damage.front().offset, damaged_at);
      EXPECT_NE(read->damage_touching(c.damaged_run), nullptr);
      if (c.other_run_sound) {
        // 3 minus the run number gives the other run: 1 becomes 2 and 2 becomes 1.
        EXPECT_EQ(read->damage_touching(3 - c.damaged_run), nullptr) << "the other run is sound";
      }
    }
    // Run 2's records are counted when it is undamaged, which includes damage in run 1: a bad
    // batch there must not cost run 2 its records.
    if (c.damaged_run != 2) {
      EXPECT_EQ(read->runs[1].records.size(), c.second_run_records);
    }
  }
}

// A version-1 journal: the header says 1 and no batch has a commit.
std::vector<uint8_t> first_version_journal(MemoryDevice& disk) {
  // Built by hand from the present header, and it also makes the write it records. The volume
  // passed in comes back changed at sector 60, so a caller that wants the first state must copy it
  // beforehand.
  auto identity = journal::identify_volume(disk).value();
  std::vector<uint8_t> file = journal::encode_header(identity);
  file[journal::HEADER_VERSION] = 1;
  // Cuts off the checksum made for the other version number, so that the hash below covers exactly
  // the header bytes before it, the changed version included.
  file.resize(journal::HEADER_CHECKSUM);
  journal::append_u64(file, journal::hash_bytes(file.data(), file.size()));
  const auto add = [&](ItemKind kind, const std::vector<uint8_t>& payload) {
    const std::vector<uint8_t> item = journal::encode_item(kind, payload);
    file.insert(file.end(), item.begin(), item.end());
  };
  // The payload is a 64-bit number and two texts, each text led by its length in 32 bits.
  std::vector<uint8_t> run;
  journal::append_u64(run, 7);
  for (const std::string text : {"old", "old run"}) {
    journal::append_u32(run, static_cast<uint32_t>(text.size()));
    run.insert(run.end(), text.begin(), text.end());
  }
  add(ItemKind::RUN, run);
  // Read before the sector is overwritten below; these are the bytes that undo has to put back.
  std::vector<uint8_t> old_bytes(SECTOR_BYTES);
  (void)disk.read_sectors(60, 1, old_bytes.data());
  std::vector<uint8_t> record;
  journal::append_u64(record, 60);
  // The new bytes themselves are not stored, just their hash, while the old bytes follow in full.
  journal::append_u64(record, journal::hash_bytes(sector_of(0x66).data(), SECTOR_BYTES));
  record.insert(record.end(), old_bytes.begin(), old_bytes.end());
  add(ItemKind::SECTOR, record);
  (void)disk.write_sectors(60, 1, sector_of(0x66).data());
  return file;
}

TEST(JournalReader, ReadsAVersionOneJournalByItsOwnRule) {
  outside::TempDir dir;
  const std::string path = dir.file("old.jnl");
  MemoryDevice disk = small_volume();
  // Copied before the journal is made, because making it also writes sector 60.
  const std::vector<uint8_t> original = disk.bytes();
  std::vector<uint8_t> file = first_version_journal(disk);
  const size_t sound = file.size();
  // Seven bytes are fewer than an item's checksum alone takes, so no complete item can be read
  // from them.
  file.insert(file.end(), {2, 0, 0, 0, 16, 2, 0});  // a torn record
  ASSERT_TRUE(outside::write_file_bytes(path, file));
  auto read = journal::read_journal(path);
  ASSERT_TRUE(read.ok()) << read.error();
  EXPECT_EQ(read->format_version, journal::JOURNAL_FIRST_FORMAT_VERSION);
  ASSERT_EQ(read->runs.size(), 1u);
  EXPECT_EQ(read->runs[0].records.size(), 1u);
  EXPECT_TRUE(read->torn);
  // The sound part ends where the torn bytes begin, at the length noted before they were added.
  EXPECT_EQ(read->valid_bytes, sound);
  // No run appends to it; undo puts it back and marks it in its own format.
  auto identity = journal::identify_volume(disk).value();
  // Refused although the identity is that of the very volume the journal was made for; the format
  // version is what stands in the way.
  EXPECT_FALSE(journal::JournalWriter::prepare(path, identity, {1, "new", "new"}).ok());
  auto undone = journal::undo_runs(path, disk, {}, 9);
  ASSERT_TRUE(undone.ok()) << undone.error();
  EXPECT_TRUE(disk.bytes() == original);
  auto again = journal::read_journal(path);
  ASSERT_TRUE(again.ok()) << again.error();
  EXPECT_TRUE(again->runs[0].undone);
  // The torn bytes must be gone once undo has marked the run. A mark put after them would lie
  // behind bytes that no reader can get past.
  EXPECT_FALSE(again->torn);
}

TEST(JournalWriter, RecordsWhetherEachBatchReachedTheImage) {
  outside::TempDir dir;
  const std::string path = dir.file("undo.jnl");
  MemoryDevice disk = small_volume();
  // Refuses writes to sector 60 and passes others on to the disk, so one run has a batch of each
  // outcome.
  FailingSector failing(disk, 60);
  {
    auto identity = journal::identify_volume(disk).value();
    auto writer = journal::JournalWriter::prepare(path, identity, {1, "test", "test"});
    ASSERT_TRUE(writer.ok()) << writer.error();
    // The gate stands in front of the failing device: a write is recorded in the journal and then
    // tried on the volume, which is why the refused one has a record too.
    JournaledGate journaled(failing, **writer);
    EXPECT_EQ(journaled.write_sectors(44, 1, sector_of(1).data()), machine::fat::DeviceStatus::OK);
    EXPECT_NE(journaled.write_sectors(60, 1, sector_of(2).data()), machine::fat::DeviceStatus::OK);
  }
  auto read = journal::read_journal(path);
  ASSERT_TRUE(read.ok()) << read.error();
  ASSERT_EQ(read->runs.size(), 1u);
  const auto& records = read->runs[0].records;
  // The refused write keeps its record and is told apart by its outcome alone.
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].outcome, journal::BatchOutcome::REACHED_IMAGE);
  EXPECT_EQ(records[1].outcome, journal::BatchOutcome::REFUSED);
}

TEST(JournalBelongs, ToTheVolumeAsAnyOfItsRunsFoundOrLeftIt) {
  outside::TempDir dir;
  const std::string path = dir.file("undo.jnl");
  MemoryDevice disk = small_volume();
  const std::vector<uint8_t> original = disk.bytes();
  // Each run rewrites one of the boot sector's last bytes.
  std::vector<uint8_t> boot(SECTOR_BYTES);
  ASSERT_EQ(disk.read_sectors(0, 1, boot.data()), machine::fat::DeviceStatus::OK);
  std::vector<uint8_t> boot_after_first;
  // The identity is taken again for each run, so run 2 starts from the boot sector that run 1
  // left. Its prepare must accept a journal whose first run knew a different boot sector.
  for (size_t at : {500, 501}) {
    auto identity = journal::identify_volume(disk).value();
    auto writer = journal::JournalWriter::prepare(path, identity, {1, "boot", "boot"});
    ASSERT_TRUE(writer.ok()) << writer.error();
    JournaledGate journaled(disk, **writer);
    // Flipping all eight bits changes the byte whatever it held, so the boot sector is sure to
    // differ after each run.
    boot[at] ^= 0xFF;
    ASSERT_EQ(journaled.write_sectors(0, 1, boot.data()), machine::fat::DeviceStatus::OK);
    // Kept after the first run only, as the state between the two runs that a case below puts
    // back.
    if (boot_after_first.empty()) boot_after_first = boot;
  }
  auto read = journal::read_journal(path);
  ASSERT_TRUE(read.ok()) << read.error();
  // Applies a change to a copy of the volume and asks whether the journal belongs to the result.
  // The disk itself stays as run 2 left it, so the cases do not affect one another.
  const auto with = [&](const std::function<void(std::vector<uint8_t>&)>& change) {
    std::vector<uint8_t> bytes = disk.bytes();
    change(bytes);
    MemoryDevice volume(SECTOR_BYTES, bytes);
    return journal::journal_belongs_to(*read, journal::identify_volume(volume).value());
  };
  struct Case {
    const char* name;
    std::function<void(std::vector<uint8_t>&)> change;
    bool belongs;
  };
  // The first three are the boot sectors the runs found or left, and all belong. The two size
  // cases keep the last boot sector, so the volume's length alone must rule them out. Byte 39 is
  // the first byte of the serial number in a FAT12 or FAT16 boot sector, so that case changes the
  // serial and leaves the length alone.
  const Case cases[] = {
      {"as the last run left it", [](std::vector<uint8_t>&) {}, true},
      {"with run 2 undone", [&](std::vector<uint8_t>& bytes) {
         std::copy(boot_after_first.begin(), boot_after_first.end(), bytes.begin());
       }, true},
      {"before any run", [&](std::vector<uint8_t>& bytes) { bytes = original; }, true},
      {"one sector appended", [](std::vector<uint8_t>& bytes) { bytes.resize(bytes.size() + SECTOR_BYTES); }, false},
      {"one sector fewer", [](std::vector<uint8_t>& bytes) { bytes.erase(bytes.end() - SECTOR_BYTES, bytes.end()); }, false},
      {"another serial number", [](std::vector<uint8_t>& bytes) { bytes[39] ^= 1; }, false},
  };
  for (const Case& c : cases) EXPECT_EQ(with(c.change), c.belongs) << c.name;
}

}  // namespace
}  // namespace journal_test
