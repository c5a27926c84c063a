// The change report: what a header that describes no usable volume gets
// (one line, nothing invented, nothing read outside the records), a sector
// another program changed since, a write that was refused, and a run the
// image shows undone.

#include "machine/journal/change_report.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "machine/fat/boot_sector.h"
#include "machine/fat/memory_device.h"
#include "machine/journal/journal_format.h"
#include "machine/journal/journal_reader.h"
#include "machine/journal/journal_writer.h"
#include "machine/journal/undo.h"
#include "machine_journal/journaled_volume.h"
#include "support/outside_tools.h"

namespace journal_test {
namespace {

using machine::fat::MemoryDevice;
namespace journal = machine::journal;

// A sector of the diskette's first FAT; 40 and up lie in the data area.
constexpr uint64_t FAT_SECTOR = 3;

// Describes the journal at `path` against `image`, or from the journal alone when `image` is null.
// It returns a value, so ASSERT cannot be used; a failure is recorded and gives an empty report,
// before the failed result could be dereferenced.
std::string report_of(const std::string& path, machine::fat::BlockDevice* image) {
  auto read = journal::read_journal(path);
  EXPECT_TRUE(read.ok()) << read.error();
  if (!read.ok()) return "";
  auto report = journal::describe_changes(*read, image);
  EXPECT_TRUE(report.ok()) << report.error();
  return report.ok() ? *report : "";
}

// The report's line that begins with `start` after its indent.
std::string line_of(const std::string& report, const std::string& start) {
  // The text given back for a missing line shows in the failure message what was looked for. A
  // last line without a newline is still taken whole, because substr stops at the end of the
  // report.
  const size_t at = report.find("  " + start);
  if (at == std::string::npos) return "(no line " + start + ")";
  return report.substr(at, report.find('\n', at) - at);
}

// Starts from a good journal and spoils the boot fields kept in its header. The checksum is made
// again for each case, so that parse_journal accepts the file and the refusal has to come from
// describe_changes.
TEST(ChangeReport, AHeaderThatDescribesNoUsableVolumeIsRefusedInOneLine) {
  outside::TempDir dir;
  const std::string path = dir.file("undo.jnl");
  MemoryDevice disk = small_volume();
  journaled_run(path, disk, {{FAT_SECTOR, 0x11}, {40, 0x12}});
  const std::vector<uint8_t> file = outside::read_file_bytes(path);
  struct Case {
    const char* name;
    std::function<void(uint8_t* boot_fields)> change;
  };
  // The fields are little-endian, so changing a high byte is enough: 10h turns 512 (0200h) into
  // 4,096 (1000h) bytes per sector, and F0h makes the 16-bit sector count at least 61,440.
  const Case cases[] = {
      {"all zeros", [](uint8_t* fields) { std::fill_n(fields, machine::fat::BPB_BYTES, 0); }},
      {"4,096 bytes per sector against records of 512",
       [](uint8_t* fields) { fields[machine::fat::BPB_BYTES_PER_SECTOR + 1] = 0x10; }},
      {"another file system", [](uint8_t* fields) { std::copy_n("NTFS    ", 8, fields + 3); }},
      {"more sectors than the volume",
       [](uint8_t* fields) { fields[machine::fat::BPB_TOTAL_SECTORS_16 + 1] = 0xF0; }},
      {"no sectors per cluster",
       [](uint8_t* fields) { fields[machine::fat::BPB_SECTORS_PER_CLUSTER] = 0; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh copy for each case, so that the changes do not add up.
    std::vector<uint8_t> crafted = file;
    c.change(crafted.data() + journal::HEADER_BOOT_FIELDS);
    std::vector<uint8_t> sum;
    // The sum covers the bytes before its own place, the boot fields among them, so it has to be
    // computed after the change.
    journal::append_u64(sum, journal::hash_bytes(crafted.data(), journal::HEADER_CHECKSUM));
    std::copy(sum.begin(), sum.end(), crafted.begin() + journal::HEADER_CHECKSUM);
    auto read = journal::parse_journal(crafted);
    ASSERT_TRUE(read.ok()) << read.error();
    // Tried with a good image as well: the volume's own boot sector must not stand in for a header
    // that cannot be decoded. The casts give both entries one type, which the braced list needs.
    for (machine::fat::BlockDevice* image : {static_cast<machine::fat::BlockDevice*>(nullptr),
                                             static_cast<machine::fat::BlockDevice*>(&disk)}) {
      auto report = journal::describe_changes(*read, image);
      ASSERT_FALSE(report.ok()) << *report;
      EXPECT_NE(report.error().find("cannot be decoded"), std::string::npos) << report.error();
      EXPECT_EQ(report.error().find('\n'), std::string::npos) << report.error();
    }
  }
}

// Sectors side by side that say the same share one line (the two sectors of
// one cluster here); the next cluster, or a sector apart, starts its own.
TEST(ChangeReport, SectorsSideBySideShareALine) {
  // Clusters hold two sectors on this diskette and sector 40 begins cluster 16, so 42 falls in 16
  // + (42 - 40) / 2 = 17 and 44 in 18. Sector 43 is not written, which also sets 44 apart.
  outside::TempDir dir;
  const std::string path = dir.file("undo.jnl");
  MemoryDevice disk = small_volume();
  journaled_run(path, disk, {{40, 0x11}, {41, 0x12}, {42, 0x13}, {44, 0x14}});
  const std::string report = report_of(path, nullptr);
  EXPECT_EQ(line_of(report, "sectors 40-41:"), "  sectors 40-41: cluster 16") << report;
  EXPECT_EQ(line_of(report, "sector 42:"), "  sector 42: cluster 17") << report;
  EXPECT_EQ(line_of(report, "sector 44:"), "  sector 44: cluster 18") << report;
  // Sector 41 is covered by the shared line and must not get a second one.
  EXPECT_EQ(report.find("  sector 41"), std::string::npos) << report;
}

// A later change can show in two ways: the image no longer holds what the last run wrote, or the
// next run's saved old bytes differ from what the run before it wrote. Both are tried on sector
// 41, with sector 40 as the one left alone.
TEST(ChangeReport, MarksASectorAnotherProgramChangedSince) {
  outside::TempDir dir;
  const std::string path = dir.file("undo.jnl");
  MemoryDevice disk = small_volume();
  journaled_run(path, disk, {{40, 0x11}, {41, 0x12}});
  EXPECT_EQ(report_of(path, &disk).find("changed since"), std::string::npos)
      << report_of(path, &disk);
  // After the run: the image shows it.
  ASSERT_EQ(disk.write_sectors(41, 1, sector_of(0x77).data()), machine::fat::DeviceStatus::OK);
  // The journal is the same as before; only the image differs, holding 77h where the run wrote
  // 12h.
  std::string report = report_of(path, &disk);
  EXPECT_NE(report.find("sector 41: cluster"), std::string::npos) << report;
  EXPECT_NE(report.find("(changed since by another program"), std::string::npos) << report;
  EXPECT_EQ(line_of(report, "sector 40:").find("changed"), std::string::npos) << report;
  // Between runs: the next run's old bytes show it, as undo sees it.
  journaled_run(path, disk, {{41, 0x22}});
  // The image now agrees with run 2, so the foreign 77h survives only in the old bytes that run 2
  // saved for sector 41.
  report = report_of(path, &disk);
  const size_t second_run = report.find("run 2:");
  ASSERT_NE(second_run, std::string::npos) << report;
  // The mark has to stand under run 1, whose bytes were replaced, so it comes before the heading
  // of run 2. A missing mark fails too, as npos is not less than any position.
  EXPECT_LT(report.find("(changed since by another program"), second_run) << report;
  // Undo is held to the same finding: it must refuse to put run 1 back.
  journal::UndoRequest run_one;
  run_one.run_number = 1;
  EXPECT_FALSE(journal::undo_runs(path, disk, run_one, 5).ok());
}

TEST(ChangeReport, SaysAWriteWasRefusedAndARunIsUndoneOnTheImage) {
  outside::TempDir dir;
  const std::string path = dir.file("undo.jnl");
  MemoryDevice disk = small_volume();
  journaled_run(path, disk, {{40, 0x11}});
  // Undo works on this copy, while the disk keeps the run's bytes. One journal is then reported
  // against both images, and the two reports must differ.
  MemoryDevice undone(SECTOR_BYTES, disk.bytes());
  ASSERT_TRUE(journal::undo_runs(path, undone, {}, 5).ok());
  EXPECT_NE(report_of(path, &undone).find("held before: undone"), std::string::npos)
      << report_of(path, &undone);
  // The mark was made on the copy: the image still holds the run's bytes.
  EXPECT_EQ(report_of(path, &disk).find("held before"), std::string::npos)
      << report_of(path, &disk);

  // A second journal, so that the undone run above does not appear in the report on the refused
  // write.
  const std::string refused_path = dir.file("refused.jnl");
  FailingSector failing(disk, 60);
  {
    // The block ends the writer's life before report_of reads the journal from its file.
    auto identity = journal::identify_volume(disk).value();
    auto writer = journal::JournalWriter::prepare(refused_path, identity, {1, "test", "test"});
    ASSERT_TRUE(writer.ok()) << writer.error();
    // Stands in front of the device, so that a write passes through the journal on its way to the
    // disk.
    JournaledGate journaled(failing, **writer);
    EXPECT_EQ(journaled.write_sectors(44, 1, sector_of(1).data()), machine::fat::DeviceStatus::OK);
    // The device refuses sector 60, yet the journal has already recorded the write; the report has
    // to tell it from one that took place.
    EXPECT_NE(journaled.write_sectors(60, 1, sector_of(2).data()), machine::fat::DeviceStatus::OK);
  }
  const std::string report = report_of(refused_path, &disk);
  // Sector 60 lies in cluster 26, as 16 + (60 - 40) / 2.
  EXPECT_NE(report.find("sector 60: cluster 26, in no file now (the write was refused"),
            std::string::npos)
      << report;
  // The write to sector 44 succeeded, so its line must not carry the note.
  EXPECT_EQ(report.find("sector 44: cluster 18, in no file now (the write"), std::string::npos)
      << report;
}

TEST(ChangeReport, ARenameIsOneChangeAndASectorLeftAsItWasIsSaidUnchanged) {
  outside::TempDir dir;
  const std::string path = dir.file("undo.jnl");
  MemoryDevice disk = small_volume();
  // The root directory's place is taken from the boot sector instead of a fixed number, so the
  // test follows small_volume() if its layout changes.
  auto geometry = machine::fat::parse_boot_sector(disk.bytes().data()).value();
  const uint64_t root = geometry.first_root_sector;
  std::vector<uint8_t> sector(SECTOR_BYTES);
  ASSERT_EQ(disk.read_sectors(root, 1, sector.data()), machine::fat::DeviceStatus::OK);
  // \A.TXT is the root's first entry (the volume label, if any, aside).
  size_t slot = 0;
  while (std::string(sector.begin() + slot, sector.begin() + slot + 5) != "A    ") slot += 32;
  std::vector<uint8_t> renamed = sector;
  // Changing the first letter of the short name is the whole rename: the start cluster and size
  // stay the same, and the report has to recognise the file by them.
  renamed[slot] = 'B';
  {
    auto identity = journal::identify_volume(disk).value();
    auto writer = journal::JournalWriter::prepare(path, identity, {1, "test", "test"});
    ASSERT_TRUE(writer.ok()) << writer.error();
    JournaledGate journaled(disk, **writer);
    ASSERT_EQ(journaled.write_sectors(root, 1, renamed.data()), machine::fat::DeviceStatus::OK);
    ASSERT_EQ(journaled.write_sectors(50, 1, std::vector<uint8_t>(SECTOR_BYTES, 0).data()),
              machine::fat::DeviceStatus::OK);
  }
  const std::string report = report_of(path, &disk);
  EXPECT_NE(report.find("B.TXT  renamed from A.TXT to B.TXT\n"), std::string::npos) << report;
  // A rename is told in one line; a pair of before and after lines would mean it was taken for a
  // change of the entry.
  EXPECT_EQ(report.find("before:"), std::string::npos) << report;
  EXPECT_NE(line_of(report, "sector 50:").find("(unchanged"), std::string::npos) << report;

  auto read = journal::read_journal(path);
  ASSERT_TRUE(read.ok()) << read.error();
  read->runs[0].command_line = "test \"quoted\"\nnext";
  auto json = journal::describe_changes_json(*read, &disk);
  ASSERT_TRUE(json.ok()) << json.error();
  for (const char* wanted :
       {"\"command_line\":\"test \\\"quoted\\\"\\u000anext\"",
        "{\"change\":\"renamed\",\"before\":{\"short_name\":\"A.TXT\"",
        "\"after\":{\"short_name\":\"B.TXT\"", "\"sector\":50,", "\"state\":\"unchanged\"",
        "{\"journal\":{\"format_version\":2,\"torn\":false,\"damage\":[]}}\n"}) {
    EXPECT_NE(json->find(wanted), std::string::npos) << wanted << "\n" << *json;
  }
  // One line for the run and one for the journal. A newline left bare in the command line would
  // make it three.
  EXPECT_EQ(std::count(json->begin(), json->end(), '\n'), 2) << *json;
}

// A long-name slot of `units` (13 UTF-16 units at most), order `order`.
std::vector<uint8_t> long_name_slot(uint8_t order, const std::u16string& units) {
  // A long-name slot keeps its 13 units in three groups of 5, 6 and 2, which leave room for the
  // attribute, type and checksum bytes and for the start cluster.
  static constexpr uint32_t UNIT_OFFSETS[] = {1, 3, 5, 7, 9, 14, 16, 18, 20, 22, 24, 28, 30};
  std::vector<uint8_t> slot(32, 0xFF);
  slot[0] = order;
  slot[11] = 0x0F;  // a long-name slot
  slot[12] = 0;
  slot[13] = 0;
  slot[26] = slot[27] = 0;
  // A name that ends inside the slot gets one zero unit and then FFFFh: "ere.txt" fills 7 units,
  // then comes the zero and 5 of padding. A piece of exactly 13 units has no terminator.
  for (size_t index = 0; index < 13; ++index) {
    const char16_t unit =
        index < units.size() ? units[index] : (index == units.size() ? 0 : 0xFFFF);
    // UTF-16 units are stored low byte first.
    slot[UNIT_OFFSETS[index]] = static_cast<uint8_t>(unit);
    slot[UNIT_OFFSETS[index] + 1] = static_cast<uint8_t>(unit >> 8);
  }
  return slot;
}

// Puts the two long-name slots at the end of the root's first sector and their short entry at the
// start of the second. The report has to look back across the sector boundary to find the name.
TEST(ChangeReport, ALongNameWhoseSlotsCrossASectorIsReadWhole) {
  outside::TempDir dir;
  const std::string path = dir.file("undo.jnl");
  MemoryDevice disk = small_volume();
  auto geometry = machine::fat::parse_boot_sector(disk.bytes().data()).value();
  const uint64_t root = geometry.first_root_sector;
  std::vector<uint8_t> first(SECTOR_BYTES);
  ASSERT_EQ(disk.read_sectors(root, 1, first.data()), machine::fat::DeviceStatus::OK);
  // The first sector's free slots deleted, its last two the long name's.
  for (size_t slot = 0; slot < 16; ++slot) {
    // A first byte of 0 ends a directory, so a reader would stop before the second sector; E5h
    // marks a deleted slot, which is passed over.
    if (first[slot * 32] == 0) first[slot * 32] = 0xE5;
  }
  // The slots lie in reverse order, the name's last part first: 42h is part 2 with the bit 40h
  // that marks the last part. Joined, the parts give "A long name h" and "ere.txt".
  const std::vector<uint8_t> last = long_name_slot(0x42, u"ere.txt");
  const std::vector<uint8_t> part = long_name_slot(0x01, u"A long name h");
  // Slots 14 and 15 are the last of the 16 that a 512-byte sector holds.
  std::copy(last.begin(), last.end(), first.begin() + 14 * 32);
  std::copy(part.begin(), part.end(), first.begin() + 15 * 32);
  std::vector<uint8_t> second(SECTOR_BYTES, 0);
  // A short entry has 8 characters of name and 3 of extension, with no dot between them.
  const std::string short_entry = "ALONGN~1TXT";
  std::copy(short_entry.begin(), short_entry.end(), second.begin());
  second[11] = 0x20;
  second[26] = 9;    // start cluster
  second[28] = 100;  // size
  // In the first round the journal records both sectors. In the second, the long-name slots are on
  // the image before the run and the journal has just the short entry, so the name's parts have to
  // come from the image.
  for (bool first_written : {true, false}) {
    SCOPED_TRACE(first_written ? "both sectors written" : "the second alone");
    MemoryDevice image = small_volume();
    if (!first_written) {
      ASSERT_EQ(image.write_sectors(root, 1, first.data()), machine::fat::DeviceStatus::OK);
    }
    // Without this the second round would add to the first round's journal, and its report could
    // find the name in the older run.
    std::filesystem::remove(path);
    {
      auto identity = journal::identify_volume(image).value();
      auto writer = journal::JournalWriter::prepare(path, identity, {1, "test", "test"});
      ASSERT_TRUE(writer.ok()) << writer.error();
      JournaledGate journaled(image, **writer);
      if (first_written) {
        ASSERT_EQ(journaled.write_sectors(root, 1, first.data()), machine::fat::DeviceStatus::OK);
      }
      ASSERT_EQ(journaled.write_sectors(root + 1, 1, second.data()),
                machine::fat::DeviceStatus::OK);
    }
    const std::string report = report_of(path, &image);
    // The attributes, cluster and size come from the bytes set in the second sector, the name from
    // the first.
    EXPECT_NE(report.find("after:  \"A long name here.txt\", attributes 20h, cluster 9, 100 bytes"),
              std::string::npos)
        << report;
  }
}

}  // namespace
}  // namespace journal_test
