// The sector gate hands a service call's writes to the disk together: C of a
// large directory makes fewer disk writes than logical sector writes and far
// fewer disk reads, the
// sector log still shows every logical transfer, and a cut after N logical
// writes leaves exactly those N on the disk.

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "machine/fat/block_device.h"
#include "machine/fat/fat_volume.h"
#include "machine/fat/memory_device.h"
#include "machine/front/key_script.h"
#include "machine/image/volume_builder.h"
#include "machine/journal/write_ahead_journal.h"
#include "machine/pc/machine.h"
#include "machine/prep/pointer_prep.h"
#include "platform/platform.h"
#include "shell/program.h"

namespace reliability {
namespace {

using machine::fat::DeviceStatus;

constexpr uint32_t SECTOR_BYTES = 512;
constexpr int BIG_DIRECTORY_ENTRIES = 1200;
constexpr const char* HEX_IMAGE_KEYS = "cOUT\\BIG.HEX{Enter}\\BIG{Enter}{Esc}x{Esc}x";

// A disk in memory that counts the writes and reads it is given and keeps
// each written sector in the order it came.
class CountingDisk final : public machine::fat::BlockDevice {
 public:
  explicit CountingDisk(std::vector<uint8_t> bytes) : disk_(SECTOR_BYTES, std::move(bytes)) {}

  uint32_t sector_size_bytes() const override { return SECTOR_BYTES; }
  uint64_t sector_count() const override { return disk_.sector_count(); }
  bool is_read_only() const override { return false; }
  DeviceStatus read_sectors(uint64_t first, uint32_t count, uint8_t* out) override {
    ++reads;
    return disk_.read_sectors(first, count, out);
  }
  DeviceStatus write_sectors(uint64_t first, uint32_t count, const uint8_t* in) override {
    ++writes;
    for (uint32_t index = 0; index < count; ++index) {
      const uint8_t* bytes = in + static_cast<size_t>(index) * SECTOR_BYTES;
      written.push_back({first + index, std::vector<uint8_t>(bytes, bytes + SECTOR_BYTES)});
    }
    return disk_.write_sectors(first, count, in);
  }
  const std::vector<uint8_t>& bytes() const { return disk_.bytes(); }

  struct SectorWrite {
    uint64_t sector;
    std::vector<uint8_t> bytes;
  };
  uint64_t reads = 0;
  uint64_t writes = 0;
  std::vector<SectorWrite> written;

 private:
  machine::fat::MemoryDevice disk_;
};

// A floppy with \OUT and \BIG of many empty files, POINTER installed.
std::vector<uint8_t> big_directory_floppy() {
  auto layout = machine::image::floppy_layout(machine::image::Floppy::SIZE_1440K).value();
  machine::fat::MemoryDevice disk(layout.bytes_per_sector, layout.total_sectors);
  auto builder = machine::image::VolumeBuilder::format(disk, layout).value();
  EXPECT_TRUE(builder.make_directory("\\OUT").ok());
  EXPECT_TRUE(builder.make_directory("\\BIG").ok());
  for (int index = 0; index < BIG_DIRECTORY_ENTRIES; ++index) {
    char name[32];
    std::snprintf(name, sizeof name, "\\BIG\\F%04d.DAT", index);
    EXPECT_TRUE(builder.add_file(name, std::string_view()).ok()) << name;
  }
  EXPECT_TRUE(machine::prep::install_pointer(builder.volume(), {}).ok());
  return disk.bytes();
}

struct BatchedRun {
  machine::RunResult result;
  std::vector<std::string> io_log;
  uint64_t logical_writes = 0;
};

BatchedRun run_on(CountingDisk& disk, const std::string& keys,
                  std::optional<uint64_t> cut_after_writes = std::nullopt,
                  machine::journal::WriteAheadJournal* journal = nullptr) {
  machine::MachineConfig config;
  config.clock = machine::DosClock{};
  config.cut_after_writes = cut_after_writes;
  machine::MachineStart started = machine::Machine::on_volume(disk, config);
  EXPECT_TRUE(started.machine) << started.error;
  BatchedRun run;
  if (!started.machine) return run;
  machine::dos::SectorGate& gate = started.machine->fat_drive()->gate();
  gate.log().collect();
  gate.attach_journal(journal);
  run.result =
      started.machine->run_with_keys(folioglyph::run, machine::front::parse_key_script(keys).keys);
  run.io_log = gate.log().lines();
  run.logical_writes = gate.sector_writes();
  return run;
}

class WriteBatching : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { floppy_ = new std::vector<uint8_t>(big_directory_floppy()); }
  static void TearDownTestSuite() { delete floppy_; }
  static std::vector<uint8_t>* floppy_;
};
std::vector<uint8_t>* WriteBatching::floppy_ = nullptr;

TEST_F(WriteBatching, HexImageOfABigDirectoryMakesFewDiskWrites) {
  CountingDisk disk(*floppy_);
  BatchedRun run = run_on(disk, HEX_IMAGE_KEYS);
  ASSERT_FALSE(run.result.power_cut);
  uint64_t logged_sectors = 0;
  uint64_t logged_writes = 0;
  for (const std::string& line : run.io_log) {
    unsigned long long first = 0, count = 0;
    char who[8] = {};
    if (line[0] == 'W' && std::sscanf(line.c_str(), "W %llu %llu %7s", &first, &count, who) == 3) {
      logged_sectors += count;
      ++logged_writes;
    }
  }
  // The log still shows each logical transfer; the disk gets far fewer writes.
  EXPECT_EQ(logged_sectors, run.logical_writes);
  EXPECT_EQ(disk.written.size(), run.logical_writes);
  EXPECT_GT(logged_writes, 100u);
  // Each 512-byte write call moves two FAT sectors twice each and two data
  // sectors side by side: the data goes as one disk write.
  EXPECT_LE(disk.writes * 7, logged_writes * 6) << disk.writes << " disk writes";
  // The walk reads the directory's sectors in runs, not one by one.
  EXPECT_LT(disk.reads * 4, run.io_log.size() - logged_writes) << disk.reads << " disk reads";
}

TEST_F(WriteBatching, ACutLeavesExactlyTheFirstLogicalWrites) {
  CountingDisk reference(*floppy_);
  BatchedRun whole = run_on(reference, HEX_IMAGE_KEYS);
  ASSERT_FALSE(whole.result.power_cut);
  ASSERT_EQ(reference.written.size(), whole.logical_writes);
  // Every cut point up to the end, in steps that still fall inside runs.
  std::vector<uint8_t> expected = *floppy_;
  uint64_t applied = 0;
  for (uint64_t cut = 0; cut <= whole.logical_writes; cut += 7) {
    for (; applied < cut; ++applied) {
      const CountingDisk::SectorWrite& write = reference.written[applied];
      std::copy(write.bytes.begin(), write.bytes.end(),
                expected.begin() + static_cast<long>(write.sector * SECTOR_BYTES));
    }
    CountingDisk disk(*floppy_);
    BatchedRun run = run_on(disk, HEX_IMAGE_KEYS, cut);
    EXPECT_EQ(disk.written.size(), cut);
    EXPECT_TRUE(disk.bytes() == expected) << "cut after " << cut;
    EXPECT_EQ(run.result.power_cut, cut < whole.logical_writes) << "cut after " << cut;
  }
}

// A journal that keeps nothing: it counts its syncs, and notices a disk write
// made between a record and its sync.
class CountingJournal final : public machine::journal::WriteAheadJournal {
 public:
  explicit CountingJournal(const CountingDisk& disk) : disk_(disk) {}
  bool wants_old_bytes(uint64_t /*sector*/) const override { return true; }
  bool record(uint64_t /*sector*/, const uint8_t* /*old_bytes*/,
              const uint8_t* /*new_bytes*/) override {
    if (!unsynced_) writes_at_first_record_ = disk_.writes;
    unsynced_ = true;
    return true;
  }
  bool make_durable() override {
    ++syncs;
    if (unsynced_ && disk_.writes != writes_at_first_record_) written_before_sync = true;
    unsynced_ = false;
    return true;
  }
  int syncs = 0;
  bool written_before_sync = false;

 private:
  const CountingDisk& disk_;
  bool unsynced_ = false;
  uint64_t writes_at_first_record_ = 0;
};

TEST_F(WriteBatching, WithAJournalACommandLandsAfterFewSyncsBeforeItsKeyWait) {
  // C, then the script ends at the next key wait: a power cut there.
  const std::string keys = "cOUT\\BIG.HEX{Enter}\\BIG{Enter}";
  CountingDisk plain_disk(*floppy_);
  BatchedRun plain = run_on(plain_disk, keys);
  ASSERT_TRUE(plain.result.power_cut);
  CountingDisk journaled_disk(*floppy_);
  CountingJournal journal(journaled_disk);
  BatchedRun journaled = run_on(journaled_disk, keys, std::nullopt, &journal);
  ASSERT_TRUE(journaled.result.power_cut);

  // The same transfers, and all of them on the disk by the key wait.
  EXPECT_EQ(journaled.io_log, plain.io_log);
  EXPECT_TRUE(journaled_disk.bytes() == plain_disk.bytes());
  // The command's many write calls share a few syncs (one per hand-over).
  EXPECT_GT(journal.syncs, 0);
  EXPECT_LE(journal.syncs * 50, static_cast<int>(plain.logical_writes)) << journal.syncs;
  EXPECT_FALSE(journal.written_before_sync);
}

// Writes \NOTE.TXT through the file services, then waits for a key.
int write_then_wait(platform::Platform& platform) {
  const std::string text(3000, 'n');
  const auto handle = platform.dos.create_file("\\NOTE.TXT", 0x20);
  if (!handle.ok()) return 1;
  const auto written = platform.dos.write_file(
      handle.value, static_cast<uint16_t>(text.size()), reinterpret_cast<const uint8_t*>(text.data()));
  if (!written.ok() || platform.dos.close_file(handle.value) != platform::DosError::NONE) return 1;
  (void)platform.bios.read_key();
  return 0;
}

TEST_F(WriteBatching, WithAJournalWaitingWritesLandBeforeTheKeyWait) {
  CountingDisk plain_disk(*floppy_);
  CountingDisk journaled_disk(*floppy_);
  CountingJournal journal(journaled_disk);
  for (CountingDisk* disk : {&plain_disk, &journaled_disk}) {
    machine::MachineConfig config;
    config.clock = machine::DosClock{};
    machine::MachineStart started = machine::Machine::on_volume(*disk, config);
    ASSERT_TRUE(started.machine) << started.error;
    if (disk == &journaled_disk) started.machine->fat_drive()->gate().attach_journal(&journal);
    // No keys: the key wait cuts the power, and nothing after it lands.
    const machine::RunResult result = started.machine->run_with_keys(write_then_wait, {});
    EXPECT_TRUE(result.power_cut);
  }
  EXPECT_GT(plain_disk.writes, 0u);
  EXPECT_TRUE(journaled_disk.bytes() == plain_disk.bytes()) << "lost at the key wait";
  EXPECT_EQ(journal.syncs, 1);
}

}  // namespace
}  // namespace reliability
