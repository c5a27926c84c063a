/*
 * Exercises the gate that sector writes pass through, over a device held in memory. Each test
 * builds a device, a machine configuration and a gate on the two, then judges the outcome by the
 * returned values and, where it matters, by the device's sectors or the journal file in a
 * temporary directory. A journal is attached before the first write. until_power_cut wraps the
 * work, so that a simulated cut comes back as a status instead of leaving the test.
 */
#include "apps/folioprep_gate.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "machine/fat/memory_device.h"
#include "support/outside_tools.h"

namespace apps {
namespace {

constexpr uint32_t SECTOR_BYTES = 512;

// Reads the device directly, not through the gate, so a test sees what really landed.
std::vector<uint8_t> sector_on(machine::fat::MemoryDevice& device, uint64_t at) {
  std::vector<uint8_t> bytes(SECTOR_BYTES);
  EXPECT_EQ(device.read_sectors(at, 1, bytes.data()), machine::fat::DeviceStatus::OK);
  return bytes;
}

TEST(FolioprepGate, AJournalOnAnImageThatCannotBeWrittenIsRefused) {
  machine::fat::MemoryDevice device(SECTOR_BYTES, 64, machine::fat::Writability::READ_ONLY);
  machine::MachineConfig machine;
  FolioprepGate gate(device, machine);
  outside::TempDir dir;
  EXPECT_EQ(gate.attach_journal(dir.file("j"), "x.img", "folioprep pointer x.img"),
            "x.img cannot be written");
  EXPECT_FALSE(gate.journaled());
  // The refusal must come before the journal's file is made, so none is left behind.
  EXPECT_FALSE(std::filesystem::exists(dir.file("j")));
}

TEST(FolioprepGate, AJournalThatCannotBePreparedIsNotAttached) {
  machine::fat::MemoryDevice device(SECTOR_BYTES, 64);
  machine::MachineConfig machine;
  FolioprepGate gate(device, machine);
  outside::TempDir dir;
  const std::optional<std::string> error =
      gate.attach_journal(dir.file("no-such-folder/j"), "x.img", "folioprep pointer x.img");
  ASSERT_TRUE(error);
  EXPECT_NE(error->find("no-such-folder/j"), std::string::npos) << *error;
  EXPECT_FALSE(gate.journaled());
  // The failed attach was told by its return value alone; it leaves no journal error behind.
  EXPECT_EQ(gate.journal_error("x.img"), std::nullopt);
}

TEST(FolioprepGate, AnAttachedJournalRecordsTheWritesFirst) {
  machine::fat::MemoryDevice device(SECTOR_BYTES, 64);
  machine::MachineConfig machine;
  FolioprepGate gate(device, machine);
  outside::TempDir dir;
  ASSERT_EQ(gate.attach_journal(dir.file("j"), "x.img", "folioprep pointer x.img"), std::nullopt);
  EXPECT_TRUE(gate.journaled());
  // Taken after the attach and before the first write, so the growth measured below comes from the
  // write.
  const uintmax_t prepared = std::filesystem::file_size(dir.file("j"));
  const std::vector<uint8_t> sector(SECTOR_BYTES, 0xA5);
  EXPECT_TRUE(gate.gate().write(3, 1, sector.data()).ok());
  EXPECT_TRUE(gate.gate().hand_over_waiting().ok());
  EXPECT_EQ(gate.journal_error("x.img"), std::nullopt);
  // The sector's old bytes, at least, went to the journal.
  EXPECT_GE(std::filesystem::file_size(dir.file("j")), prepared + SECTOR_BYTES);
  EXPECT_EQ(sector_on(device, 3), sector);
}

TEST(FolioprepGate, WritesReachTheDeviceAndTheirStatusIsKept) {
  machine::fat::MemoryDevice device(SECTOR_BYTES, 64);
  machine::MachineConfig machine;
  FolioprepGate gate(device, machine);
  const std::vector<uint8_t> sector(SECTOR_BYTES, 0xA5);
  // 7 means the write went through, 8 that it did not. Neither is 0 or the 3 of a power cut, so a
  // status not taken from the lambda would show.
  const int status = gate.until_power_cut(
      "x.img", [&] { return gate.gate().write(3, 1, sector.data()).ok() ? 7 : 8; });
  EXPECT_EQ(status, 7);
  EXPECT_EQ(sector_on(device, 3), sector);
}

TEST(FolioprepGate, ACutAfterWritesIsToldAndEndsWithThePowerCutStatus) {
  machine::fat::MemoryDevice device(SECTOR_BYTES, 64);
  machine::MachineConfig machine;
  machine.cut_after_writes = 2;
  FolioprepGate gate(device, machine);
  const std::vector<uint8_t> sector(SECTOR_BYTES, 0x5A);
  int writes_made = 0;
  testing::internal::CaptureStderr();
  // The write to sector 0 returns and is counted. The write to sector 1 is the second, so it cuts
  // the power and control leaves the lambda before the count goes up: the count stays 1, and the
  // status is 3, not the lambda's 0.
  const int status = gate.until_power_cut("x.img", [&] {
    for (uint64_t at = 0; at < 5; ++at) {
      (void)gate.gate().write(at, 1, sector.data());
      ++writes_made;
    }
    return 0;
  });
  const std::string told = testing::internal::GetCapturedStderr();
  EXPECT_EQ(status, 3);
  EXPECT_EQ(writes_made, 1) << "the second write cuts the power";
  EXPECT_EQ(told, "folioprep: x.img: the power was cut after 2 sector writes\n");
  EXPECT_EQ(sector_on(device, 1), sector) << "the write that cut the power landed";
  EXPECT_EQ(sector_on(device, 2), std::vector<uint8_t>(SECTOR_BYTES, 0)) << "none past the cut";
}

}  // namespace
}  // namespace apps
