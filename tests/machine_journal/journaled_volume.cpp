/*
 * Formats a small diskette in memory and makes journaled runs on it: each run identifies the disk,
 * opens a writer on the journal's path and sends its writes through a gate tied to that writer.
 */
#include "machine_journal/journaled_volume.h"

#include <gtest/gtest.h>

#include "machine/image/volume_builder.h"

namespace journal_test {

machine::fat::MemoryDevice small_volume() {
  auto layout = machine::image::floppy_layout(machine::image::Floppy::SIZE_360K).value();
  machine::fat::MemoryDevice disk(layout.bytes_per_sector, layout.total_sectors);
  auto builder = machine::image::VolumeBuilder::format(disk, layout).value();
  EXPECT_TRUE(builder.add_file("\\A.TXT", "first file\r\n").ok());
  return disk;
}

std::vector<uint8_t> sector_of(uint8_t fill) {
  return std::vector<uint8_t>(SECTOR_BYTES, fill);
}

JournaledGate::JournaledGate(machine::fat::BlockDevice& disk,
                             machine::journal::WriteAheadJournal& writer)
    : gate(disk, config, power) {
  gate.arm();
  gate.attach_journal(&writer);
}

void journaled_run(const std::string& path, machine::fat::BlockDevice& disk,
                   const std::vector<SectorWrite>& writes, const std::string& name) {
  // Read afresh for every run, so a run made after the boot sector changed names the volume as it
  // is now.
  auto identity = machine::journal::identify_volume(disk);
  ASSERT_TRUE(identity.ok()) << identity.error();
  auto writer = machine::journal::JournalWriter::prepare(path, *identity, {1, name, name});
  ASSERT_TRUE(writer.ok()) << writer.error();
  // Declared after the writer so that it is destroyed first, since the gate points to the writer.
  JournaledGate journaled(disk, **writer);
  for (const SectorWrite& write : writes) {
    ASSERT_EQ(journaled.write_sectors(write.sector, 1, sector_of(write.fill).data()),
              machine::fat::DeviceStatus::OK);
  }
}

}  // namespace journal_test
