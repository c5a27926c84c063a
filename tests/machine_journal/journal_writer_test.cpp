// The journal writer's durability: whatever a batch appended is synced
// before make_durable() says so, rewrites as much as first writes.

#include "machine/journal/journal_writer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "machine/fat/memory_device.h"
#include "machine/image/volume_builder.h"
#include "support/outside_tools.h"

namespace journal_test {
namespace {

namespace journal = machine::journal;

constexpr uint32_t SECTOR_BYTES = 512;

journal::VolumeIdentity small_identity() {
  auto layout = machine::image::floppy_layout(machine::image::Floppy::SIZE_360K).value();
  machine::fat::MemoryDevice disk(layout.bytes_per_sector, layout.total_sectors);
  EXPECT_TRUE(machine::image::VolumeBuilder::format(disk, layout).ok());
  return journal::identify_volume(disk).value();
}

TEST(JournalWriter, EveryBatchThatAppendedIsSyncedBeforeItIsDurable) {
  struct Record {
    uint64_t sector;
    bool with_old_bytes;  // false: the run recorded the sector before
    bool with_new_bytes;  // false: kept ahead of a write that may come
  };
  struct Batch {
    const char* name;
    std::vector<Record> records;
    uint64_t syncs;  // syncs after make_durable(), from the run's start
  };
  // One run, batch after batch.
  const Batch batches[] = {
      {"a first write", {{50, true, true}}, 1},
      {"only a rewrite", {{50, false, true}}, 2},
      {"a sector kept ahead", {{60, true, false}}, 3},
      {"the kept sector written", {{60, false, true}}, 4},
      {"nothing", {}, 4},
      {"several writes", {{70, true, true}, {71, true, true}, {70, false, true}}, 5},
  };
  outside::TempDir dir;
  const std::string path = dir.file("undo.jnl");
  auto writer = journal::JournalWriter::prepare(path, small_identity(), {1, "test", "test"});
  ASSERT_TRUE(writer.ok()) << writer.error();
  const std::vector<uint8_t> old_bytes(SECTOR_BYTES, 0x11);
  const std::vector<uint8_t> new_bytes(SECTOR_BYTES, 0x22);
  for (const Batch& batch : batches) {
    SCOPED_TRACE(batch.name);
    for (const Record& record : batch.records) {
      ASSERT_TRUE((*writer)->record(record.sector,
                                    record.with_old_bytes ? old_bytes.data() : nullptr,
                                    record.with_new_bytes ? new_bytes.data() : nullptr));
    }
    ASSERT_TRUE((*writer)->make_durable()) << (*writer)->error();
    EXPECT_EQ((*writer)->syncs(), batch.syncs);
  }
  writer->reset();
  auto read = journal::read_journal(path);
  ASSERT_TRUE(read.ok()) << read.error();
  ASSERT_EQ(read->runs.size(), 1u);
  EXPECT_EQ(read->runs[0].records.size(), 7u);
}

}  // namespace
}  // namespace journal_test
