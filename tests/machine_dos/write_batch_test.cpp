// The write path: writes wait in the batch, reads see them, and nothing
// reaches the device before the journal's record of it is durable.

#include "machine/dos/write_batch.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "dos_machine.h"
#include "machine/fat/memory_device.h"

namespace machine::dos {
namespace {

using fat::DeviceStatus;
using testing::pattern_bytes;

constexpr uint32_t SECTOR_BYTES = 512;

// What reached the device or the journal, in order: "W first count",
// "R sector" (a record), "D" (made durable).
using Events = std::vector<std::string>;

class RecordingDevice final : public testing::ForwardingDevice {
 public:
  RecordingDevice(fat::BlockDevice& base, Events& events)
      : ForwardingDevice(base), events_(events) {}
  DeviceStatus write_sectors(uint64_t first, uint32_t count, const uint8_t* in) override {
    events_.push_back("W " + std::to_string(first) + " " + std::to_string(count));
    return ForwardingDevice::write_sectors(first, count, in);
  }

 private:
  Events& events_;
};

struct Recorded {
  uint64_t sector = 0;
  std::vector<uint8_t> old_bytes;  // empty: none given
  std::vector<uint8_t> new_bytes;  // empty: kept ahead
};

// Wants each sector's old bytes once, as the file journal does, or every
// time; its Nth record (from 1) fails when fail_at_record says so.
class FakeJournal final : public journal::WriteAheadJournal {
 public:
  explicit FakeJournal(Events& events) : events_(events) {}
  bool wants_old_bytes(uint64_t sector) const override {
    return wants_every_time || !kept_.contains(sector);
  }
  bool record(uint64_t sector, const uint8_t* old_bytes, const uint8_t* new_bytes) override {
    if (++records_ == fail_at_record) return false;
    if (old_bytes != nullptr) kept_.insert(sector);
    Recorded item{sector, {}, {}};
    if (old_bytes != nullptr) item.old_bytes.assign(old_bytes, old_bytes + SECTOR_BYTES);
    if (new_bytes != nullptr) item.new_bytes.assign(new_bytes, new_bytes + SECTOR_BYTES);
    recorded.push_back(std::move(item));
    events_.push_back("R " + std::to_string(sector));
    return true;
  }
  bool make_durable() override {
    events_.push_back("D");
    ++durable_calls;
    return true;
  }

  bool wants_every_time = false;
  uint64_t fail_at_record = 0;  // 0: none fails
  std::vector<Recorded> recorded;
  int durable_calls = 0;

 private:
  Events& events_;
  std::set<uint64_t> kept_;
  uint64_t records_ = 0;
};

std::vector<uint8_t> filled(uint32_t sectors, uint8_t fill) {
  return std::vector<uint8_t>(static_cast<size_t>(sectors) * SECTOR_BYTES, fill);
}

// A small disk whose sector N holds the byte N & 0xFF throughout.
struct Rig {
  Rig() : disk(SECTOR_BYTES, 64), device(disk, events), batch(device), journal(events) {
    for (uint64_t sector = 0; sector < 64; ++sector) {
      std::vector<uint8_t> bytes = filled(1, static_cast<uint8_t>(sector));
      (void)disk.write_sectors(sector, 1, bytes.data());
    }
    batch.attach_journal(&journal);
  }
  std::vector<uint8_t> on_disk(uint64_t sector, uint32_t count = 1) {
    std::vector<uint8_t> bytes(static_cast<size_t>(count) * SECTOR_BYTES);
    EXPECT_EQ(disk.read_sectors(sector, count, bytes.data()), DeviceStatus::OK);
    return bytes;
  }
  bool device_written() const {
    return std::any_of(events.begin(), events.end(),
                       [](const std::string& event) { return event[0] == 'W'; });
  }

  Events events;
  fat::MemoryDevice disk;
  RecordingDevice device;
  WriteBatch batch;
  FakeJournal journal;
};

TEST(WriteBatch, AReadSeesTheWritesWaitingBeforeIt) {
  struct Case {
    const char* name;
    uint64_t first;
    uint32_t count;
    uint32_t skip_bytes;
    uint32_t length;
    bool served;  // wholly from the waiting writes, the device not read
  };
  // Sectors 10-13 wait, written as 0xA0 + the sector's place in the run.
  const Case cases[] = {
      {"its first sector", 10, 1, 0, SECTOR_BYTES, true},
      {"two middle sectors, in part", 11, 2, 100, 700, true},
      {"its last sector", 13, 1, 0, SECTOR_BYTES, true},
      {"the whole run", 10, 4, 0, 4 * SECTOR_BYTES, true},
      {"from before its first", 9, 2, 0, 2 * SECTOR_BYTES, false},
      {"from before its first, in part", 8, 3, 1000, 300, false},
      {"on past its last", 13, 2, 0, 2 * SECTOR_BYTES, false},
      {"over all of it and more", 8, 8, 10, 8 * SECTOR_BYTES - 20, false},
      {"none of it", 20, 3, 0, 3 * SECTOR_BYTES, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig;
    std::vector<uint8_t> waiting;
    for (uint8_t place = 0; place < 4; ++place) {
      const std::vector<uint8_t> sector = filled(1, static_cast<uint8_t>(0xA0 + place));
      waiting.insert(waiting.end(), sector.begin(), sector.end());
    }
    rig.batch.begin();
    rig.batch.collect(10, 4, waiting.data());
    // What the read must see: the disk with the waiting writes on it.
    std::vector<uint8_t> expected = rig.on_disk(c.first, c.count);
    for (uint32_t index = 0; index < c.count; ++index) {
      const uint64_t sector = c.first + index;
      if (sector >= 10 && sector < 14) {
        std::copy_n(waiting.begin() + static_cast<long>((sector - 10) * SECTOR_BYTES),
                    SECTOR_BYTES, expected.begin() + static_cast<long>(index * SECTOR_BYTES));
      }
    }
    expected = std::vector<uint8_t>(expected.begin() + c.skip_bytes,
                                    expected.begin() + c.skip_bytes + c.length);

    // As the gate reads: from the batch, or from the device with the batch over it.
    std::vector<uint8_t> out(c.length, 0xEE);
    const bool served = rig.batch.serve(c.first, c.count, c.skip_bytes, c.length, out.data());
    EXPECT_EQ(served, c.served);
    if (!served) {
      ASSERT_EQ(rig.device.read_sector_bytes(c.first, c.count, c.skip_bytes, c.length, out.data()),
                DeviceStatus::OK);
      rig.batch.overlay(c.first, c.count, c.skip_bytes, c.length, out.data());
    }
    EXPECT_TRUE(out == expected);
    EXPECT_FALSE(rig.device_written()) << "a read made the batch hand over";
    EXPECT_FALSE(rig.batch.is_empty());
  }
}

TEST(WriteBatch, AJournalThatFailsLetsNothingReachTheDevice) {
  // Three runs of writes: 5 records in all.
  for (uint64_t failing = 1; failing <= 5; ++failing) {
    SCOPED_TRACE("record " + std::to_string(failing) + " fails");
    Rig rig;
    rig.journal.fail_at_record = failing;
    const std::vector<uint8_t> before = rig.disk.bytes();
    rig.batch.begin();
    rig.batch.collect(3, 2, filled(2, 0x33).data());
    rig.batch.collect(40, 1, filled(1, 0x44).data());
    rig.batch.collect(7, 2, filled(2, 0x77).data());
    ASSERT_TRUE(rig.batch.end());
    EXPECT_EQ(rig.batch.hand_over(), DeviceStatus::IO_ERROR);
    EXPECT_EQ(rig.batch.take_lost_writes(), DeviceStatus::IO_ERROR);
    EXPECT_FALSE(rig.device_written());
    EXPECT_TRUE(rig.disk.bytes() == before);
    EXPECT_EQ(rig.journal.durable_calls, 0);
    EXPECT_TRUE(rig.batch.is_empty());
  }
}

TEST(WriteBatch, AJournalThatFailsIsReportedAndStopsEveryLaterWrite) {
  testing::MemoryVolume volume = testing::memory_floppy();
  Events events;
  FakeJournal journal(events);
  journal.fail_at_record = 1;
  auto machine = testing::DosMachine::on_device(*volume.device);
  ASSERT_TRUE(machine);
  machine->drive().gate().attach_journal(&journal);
  const std::vector<uint8_t> before = volume.device->bytes();
  // The writes wait; handing them over (a key wait) fails at the journal.
  EXPECT_EQ(machine->write_all("\\NEW.TXT", pattern_bytes(3000)), platform::DosError::NONE);
  machine->drive().hand_over_waiting_writes();
  EXPECT_TRUE(volume.device->bytes() == before);
  // The next service says so, and no later write lands.
  EXPECT_NE(machine->write_all("\\LATER.TXT", pattern_bytes(100)), platform::DosError::NONE);
  machine->drive().hand_over_waiting_writes();
  EXPECT_NE(machine->write_all("\\LAST.TXT", pattern_bytes(100)), platform::DosError::NONE);
  machine->drive().hand_over_waiting_writes();
  EXPECT_TRUE(volume.device->bytes() == before);
}

TEST(WriteBatch, ASectorWrittenTwiceHasTheFirstWritesBytesAsItsOldOnes) {
  struct Case {
    const char* name;
    bool wants_every_time;
  };
  const Case cases[] = {{"old bytes wanted once", false}, {"old bytes wanted every time", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig;
    rig.journal.wants_every_time = c.wants_every_time;
    const std::vector<uint8_t> original = rig.on_disk(5);
    const std::vector<uint8_t> first = filled(1, 0x51);
    const std::vector<uint8_t> second = filled(1, 0x52);
    rig.batch.begin();
    rig.batch.collect(5, 1, first.data());
    rig.batch.collect(9, 1, filled(1, 0x99).data());
    rig.batch.collect(5, 1, second.data());
    std::vector<uint8_t> seen(SECTOR_BYTES);
    EXPECT_TRUE(rig.batch.serve(5, 1, 0, SECTOR_BYTES, seen.data()));
    EXPECT_TRUE(seen == second) << "a read sees the latest write";
    ASSERT_TRUE(rig.batch.end());
    ASSERT_EQ(rig.batch.hand_over(), DeviceStatus::OK);

    ASSERT_EQ(rig.journal.recorded.size(), 3u);
    const Recorded& once = rig.journal.recorded[0];
    const Recorded& again = rig.journal.recorded[2];
    EXPECT_EQ(once.sector, 5u);
    EXPECT_TRUE(once.old_bytes == original);
    EXPECT_TRUE(once.new_bytes == first);
    EXPECT_EQ(again.sector, 5u);
    EXPECT_TRUE(again.new_bytes == second);
    if (c.wants_every_time) {
      EXPECT_TRUE(again.old_bytes == first) << "the old bytes of a second write are the first's";
    } else {
      EXPECT_TRUE(again.old_bytes.empty());
    }
    EXPECT_TRUE(rig.on_disk(5) == second);
    EXPECT_EQ(rig.events, (Events{"R 5", "R 9", "R 5", "D", "W 5 1", "W 9 1", "W 5 1"}));
  }
}

// The batch's buffer and its table of earlier writes are kept from one
// hand-over to the next: a sector written again in a later batch takes its
// old bytes from the disk (what the earlier batch left there), never from
// the earlier batch's place in the buffer, which the later one wrote over.
TEST(WriteBatch, ASectorWrittenAgainInALaterBatchHasTheDisksBytesAsItsOldOnes) {
  Rig rig;
  rig.journal.wants_every_time = true;
  const std::vector<uint8_t> first = filled(1, 0x61);
  const std::vector<uint8_t> second = filled(1, 0x62);
  rig.batch.begin();
  rig.batch.collect(5, 1, first.data());
  ASSERT_TRUE(rig.batch.end());
  ASSERT_EQ(rig.batch.hand_over(), DeviceStatus::OK);
  rig.batch.begin();
  rig.batch.collect(5, 1, second.data());
  ASSERT_TRUE(rig.batch.end());
  ASSERT_EQ(rig.batch.hand_over(), DeviceStatus::OK);

  ASSERT_EQ(rig.journal.recorded.size(), 2u);
  EXPECT_TRUE(rig.journal.recorded[1].old_bytes == first);
  EXPECT_TRUE(rig.journal.recorded[1].new_bytes == second);
  EXPECT_TRUE(rig.on_disk(5) == second);
}

// A device whose reads fail when they touch one sector.
class ReadFailsAt final : public testing::ForwardingDevice {
 public:
  ReadFailsAt(fat::BlockDevice& base, std::optional<uint64_t> failing)
      : ForwardingDevice(base), failing_(failing) {}
  DeviceStatus read_sectors(uint64_t first, uint32_t count, uint8_t* out) override {
    if (failing_ && *failing_ >= first && *failing_ - first < count) return DeviceStatus::IO_ERROR;
    return ForwardingDevice::read_sectors(first, count, out);
  }

 private:
  std::optional<uint64_t> failing_;
};

// The old bytes of every record are the disk's bytes before the batch, or
// those of the sector's earlier write in the batch, however the batch's runs
// lie: a file's clusters between their FAT writes, runs that overlap, runs
// before one another, runs longer than one read of old bytes takes; and a
// read that fails stops the records where the run that meets it begins.
TEST(WriteBatch, OldBytesAreTheDisksBeforeTheBatchHoweverItsRunsLie) {
  struct Run {
    uint64_t first;
    uint32_t count;
  };
  struct Case {
    const char* name;
    std::vector<Run> runs;
    bool wants_every_time;
    std::optional<uint64_t> failing_read;
  };
  const std::vector<Run> clusters = {{40, 4}, {1, 1},  {2, 1}, {44, 4}, {1, 1},
                                     {2, 1},  {48, 4}, {1, 1}, {2, 1},  {40, 12}};
  const Case cases[] = {
      {"a file's clusters between FAT writes", clusters, false, {}},
      {"the same, old bytes wanted every time", clusters, true, {}},
      // (a sector between, so that the batch does not fold them into one)
      {"runs that overlap", {{10, 4}, {30, 1}, {12, 4}, {30, 1}, {14, 4}}, true, {}},
      {"a run before the one read", {{20, 2}, {18, 2}, {22, 2}}, false, {}},
      {"runs longer than one read", {{0, 100}, {100, 100}, {200, 100}}, false, {}},
      {"a failing read past the first run", {{10, 2}, {5, 1}, {12, 2}}, false, 13},
      {"a failing read in the first run", {{10, 2}, {12, 2}}, false, 11},
      {"a failing read in a later file cluster", clusters, false, 49},
  };
  constexpr uint64_t SECTORS = 400;
  auto disk_byte = [](uint64_t sector) { return static_cast<uint8_t>(sector * 7 + 3); };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fat::MemoryDevice disk(SECTOR_BYTES, SECTORS);
    for (uint64_t sector = 0; sector < SECTORS; ++sector) {
      (void)disk.write_sectors(sector, 1, filled(1, disk_byte(sector)).data());
    }
    ReadFailsAt device(disk, c.failing_read);
    Events events;
    FakeJournal journal(events);
    journal.wants_every_time = c.wants_every_time;
    WriteBatch batch(device);
    batch.attach_journal(&journal);

    // The records a batch must make, worked out sector by sector.
    std::vector<Recorded> expected;
    std::map<uint64_t, uint8_t> latest;  // sector -> fill of its last write in the batch
    std::set<uint64_t> kept;
    bool stopped = false;
    batch.begin();
    for (size_t at = 0; at < c.runs.size(); ++at) {
      const Run& run = c.runs[at];
      const auto fill = static_cast<uint8_t>(0x80 + at);
      batch.collect(run.first, run.count, filled(run.count, fill).data());
      bool reads_disk = false;
      for (uint64_t sector = run.first; sector < run.first + run.count; ++sector) {
        const bool wants = c.wants_every_time || !kept.contains(sector);
        reads_disk = reads_disk || (wants && !latest.contains(sector));
      }
      if (reads_disk && c.failing_read && *c.failing_read >= run.first &&
          *c.failing_read - run.first < run.count) {
        stopped = true;
      }
      for (uint64_t sector = run.first; sector < run.first + run.count && !stopped; ++sector) {
        Recorded record{sector, {}, filled(1, fill)};
        if (c.wants_every_time || !kept.contains(sector)) {
          record.old_bytes =
              filled(1, latest.contains(sector) ? latest[sector] : disk_byte(sector));
          kept.insert(sector);
        }
        expected.push_back(record);
      }
      for (uint64_t sector = run.first; sector < run.first + run.count; ++sector) {
        latest[sector] = fill;
      }
    }
    ASSERT_TRUE(batch.end());
    EXPECT_EQ(batch.hand_over(), stopped ? DeviceStatus::IO_ERROR : DeviceStatus::OK);
    ASSERT_EQ(journal.recorded.size(), expected.size());
    for (size_t at = 0; at < expected.size(); ++at) {
      SCOPED_TRACE("record " + std::to_string(at) + ", sector " +
                   std::to_string(expected[at].sector));
      EXPECT_EQ(journal.recorded[at].sector, expected[at].sector);
      EXPECT_TRUE(journal.recorded[at].old_bytes == expected[at].old_bytes);
      EXPECT_TRUE(journal.recorded[at].new_bytes == expected[at].new_bytes);
    }
  }
}

// True when every device write of a sector came after a record of it (one
// record for each write) and a sync after that record.
::testing::AssertionResult recorded_durably_first(const Events& events) {
  std::map<uint64_t, int> recorded;  // records since the last sync, by sector
  std::map<uint64_t, int> durable;   // durable records not yet used by a write
  for (size_t at = 0; at < events.size(); ++at) {
    const std::string& event = events[at];
    if (event == "D") {
      for (const auto& [sector, records] : recorded) durable[sector] += records;
      recorded.clear();
    } else if (event[0] == 'R') {
      ++recorded[std::stoull(event.substr(2))];
    } else {
      const size_t blank = event.find(' ', 2);
      const uint64_t first = std::stoull(event.substr(2, blank - 2));
      const uint64_t count = std::stoull(event.substr(blank + 1));
      for (uint64_t sector = first; sector < first + count; ++sector) {
        if (durable[sector] == 0) {
          return ::testing::AssertionFailure()
                 << "event " << at << " (" << event << ") writes sector " << sector
                 << " before its record is durable";
        }
        --durable[sector];
      }
    }
  }
  return ::testing::AssertionSuccess();
}

TEST(WriteBatch, AFileOfManyClustersIsHandedOverAfterOneSync) {
  testing::MemoryVolume volume = testing::memory_floppy();
  Events events;
  FakeJournal journal(events);
  RecordingDevice device(*volume.device, events);
  auto machine = testing::DosMachine::on_device(device);
  ASSERT_TRUE(machine);
  machine->drive().gate().attach_journal(&journal);

  // Create, four writes of four clusters each, close: the service calls of
  // one command, before its key wait.
  const std::vector<uint8_t> contents = pattern_bytes(4 * 2048);
  EXPECT_EQ(machine->write_all("\\OUT.HEX", contents, 2048), platform::DosError::NONE);
  EXPECT_TRUE(events.empty()) << "handed over before the key wait: "
                              << ::testing::PrintToString(events);
  machine->drive().hand_over_waiting_writes();
  EXPECT_EQ(std::count(events.begin(), events.end(), "D"), 1);
  EXPECT_EQ(events.front()[0], 'R');
  EXPECT_TRUE(recorded_durably_first(events)) << ::testing::PrintToString(events);
  EXPECT_EQ(machine->read_all("\\OUT.HEX"), contents);
  // Reading changed nothing more.
  EXPECT_EQ(std::count(events.begin(), events.end(), "D"), 1);
}

}  // namespace
}  // namespace machine::dos

namespace machine::dos {
namespace {

TEST(WriteBatch, FoldsAWriteIntoTheLastOneOnlyWhenNothingCameBetween) {
  struct Write {
    uint64_t first;
    uint32_t count;
    uint8_t fill;
  };
  struct Case {
    const char* name;
    std::vector<Write> writes;
    Events device_writes;
  };
  const Case cases[] = {
      {"the same sector again", {{10, 1, 1}, {10, 1, 2}}, {"W 10 1"}},
      {"inside the last run", {{10, 4, 1}, {12, 1, 2}}, {"W 10 4"}},
      {"from inside it on past its end", {{10, 2, 1}, {11, 3, 2}}, {"W 10 4"}},
      {"right after it", {{10, 2, 1}, {12, 2, 2}}, {"W 10 4"}},
      // The two copies of a FAT sector, written in turn: each write must land.
      {"another sector between", {{1, 1, 1}, {10, 1, 2}, {1, 1, 3}, {10, 1, 4}},
       {"W 1 1", "W 10 1", "W 1 1", "W 10 1"}},
      {"before the last run", {{10, 2, 1}, {9, 2, 2}}, {"W 10 2", "W 9 2"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig;
    std::vector<uint8_t> expected = rig.disk.bytes();
    rig.batch.begin();
    for (const Write& write : c.writes) {
      const std::vector<uint8_t> bytes = filled(write.count, write.fill);
      rig.batch.collect(write.first, write.count, bytes.data());
      std::copy(bytes.begin(), bytes.end(),
                expected.begin() + static_cast<long>(write.first * SECTOR_BYTES));
    }
    ASSERT_TRUE(rig.batch.end());
    ASSERT_EQ(rig.batch.hand_over(), DeviceStatus::OK);
    Events written;
    std::copy_if(rig.events.begin(), rig.events.end(), std::back_inserter(written),
                 [](const std::string& event) { return event[0] == 'W'; });
    EXPECT_EQ(written, c.device_writes);
    EXPECT_TRUE(rig.disk.bytes() == expected);
    EXPECT_TRUE(recorded_durably_first(rig.events)) << ::testing::PrintToString(rig.events);
  }
}

// Fails the Nth host write (1: the next one) and no other.
class NthWriteFails final : public testing::ForwardingDevice {
 public:
  using ForwardingDevice::ForwardingDevice;
  int fail_at = 0;  // 0: none fails
  DeviceStatus write_sectors(uint64_t first, uint32_t count, const uint8_t* in) override {
    if (++writes_ == fail_at) return DeviceStatus::IO_ERROR;
    return ForwardingDevice::write_sectors(first, count, in);
  }

 private:
  int writes_ = 0;
};

// A service call that writes the two copies of FAT sectors in turn, far more
// than a batch holds, as freeing a long chain does.
struct LongBatch {
  LongBatch() : disk(SECTOR_BYTES, 1000), device(disk), gate(device, config, power) {
    gate.arm();
  }
  // Writes sector 1 and 501 in turn, going on past a failure as a service
  // may; the fill counts the writes from 1. Returns the writes that succeeded.
  uint32_t write_in_turn(uint32_t writes,
                         WriteBatch::Limit limit = WriteBatch::Limit::BOUNDED) {
    gate.begin_batch(limit);
    uint32_t done = 0;
    for (uint32_t index = 0; index < writes; ++index) {
      const std::vector<uint8_t> bytes = filled(1, static_cast<uint8_t>(index + 1));
      most_waiting = std::max(most_waiting, waiting_bytes());
      if (gate.write(index % 2 == 0 ? 1 : 501, 1, bytes.data()).ok()) ++done;
    }
    (void)gate.end_batch();
    return done;
  }
  size_t waiting_bytes() { return gate.waiting_write_bytes(); }

  fat::MemoryDevice disk;
  NthWriteFails device;
  MachineConfig config;
  PowerSwitch power;
  SectorGate gate;
  size_t most_waiting = 0;
};

TEST(WriteBatch, PassingItsBoundHandsTheBatchOver) {
  LongBatch batch;
  const uint32_t writes = 3 * WRITE_BATCH_BOUND_BYTES / SECTOR_BYTES;
  EXPECT_EQ(batch.write_in_turn(writes), writes);
  EXPECT_LE(batch.most_waiting, WRITE_BATCH_BOUND_BYTES);
  EXPECT_EQ(batch.disk.bytes()[1 * SECTOR_BYTES], static_cast<uint8_t>(writes - 1));
  EXPECT_EQ(batch.disk.bytes()[501 * SECTOR_BYTES], static_cast<uint8_t>(writes));
}

TEST(WriteBatch, AWholeBatchWaitsPastItsBoundForItsEnd) {
  LongBatch batch;
  const uint32_t writes = 3 * WRITE_BATCH_BOUND_BYTES / SECTOR_BYTES;
  batch.device.fail_at = 1;  // whichever host write comes first
  EXPECT_EQ(batch.write_in_turn(writes, WriteBatch::Limit::WHOLE), writes)
      << "handed over before its end";
  EXPECT_GT(batch.most_waiting, WRITE_BATCH_BOUND_BYTES);
  EXPECT_EQ(batch.gate.take_lost_writes(), DeviceStatus::IO_ERROR);
  // The next batch is bounded again.
  batch.most_waiting = 0;
  EXPECT_EQ(batch.write_in_turn(writes), writes);
  EXPECT_LE(batch.most_waiting, WRITE_BATCH_BOUND_BYTES);
}

TEST(WriteBatch, AfterAFailedHandOverTheRestOfTheBatchIsRefused) {
  LongBatch batch;
  batch.device.fail_at = 2;  // the first hand-over's second run fails
  const uint32_t writes = 3 * WRITE_BATCH_BOUND_BYTES / SECTOR_BYTES;
  const uint32_t done = batch.write_in_turn(writes);
  EXPECT_LT(done, writes / 2) << "writes went on after a lost one";
  EXPECT_EQ(batch.gate.take_lost_writes(), DeviceStatus::IO_ERROR);
  // Only the first write landed: a prefix.
  EXPECT_EQ(batch.disk.bytes()[1 * SECTOR_BYTES], 1);
  EXPECT_EQ(batch.disk.bytes()[501 * SECTOR_BYTES], 0);
  // The next batch is not refused.
  EXPECT_EQ(batch.write_in_turn(2), 2u);
  EXPECT_EQ(batch.disk.bytes()[501 * SECTOR_BYTES], 2);
}

}  // namespace
}  // namespace machine::dos
