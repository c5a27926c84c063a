/*
 * Exercises the program's sector reads and writes, its root geometry check and its directory entry
 * search against a fake DOS and BIOS. Each test plants its input in the fake volume, the read
 * buffer or the program's packet, makes one call, then checks the transfer log, the buffer or the
 * screen. The read buffer and the packet are shared state that calls leave changed, so several
 * tests fill them with telltale values first. A failing call waits for a key before it throws, so
 * the key has to be queued before the call.
 */
#include "disk/sector_io.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "disk/disk_fixture.h"
#include "shared/abort.h"

namespace disk_test {
namespace {

using folioglyph::AbortToMainLoop;
using folioglyph::EntryFilter;
using folioglyph::LeaveThroughExitPath;
using folioglyph::WriteFailureEsc;

using SectorIoTest = DiskTest;

struct GeometryCase {
  const char* name;
  fake::BootFields boot;
  // Reserved sectors plus the sectors of all FATs: the FAT16 case gives 1 + 2 * 32 = 65, the
  // diskette 1 + 2 * 9 = 19.
  uint16_t root_first_sector;
  // Root entries times 32 bytes: 224 entries make 7168. The largest accepted root, 1,600 entries,
  // makes 51,200 bytes, which is exactly the 100 sectors of a full block.
  uint16_t root_bytes;
  // The expected log, each item being the direction, first sector and sector count. The boot
  // sector comes first, then a root block of 100 sectors, cut short where the volume ends: 100
  // sectors in total less 19 before the root leaves 81. A 16-bit total of 0 does not shorten the
  // block.
  std::vector<std::string> transfers;
};

TEST_F(SectorIoTest, ReadGeometryTakesTheRootFromTheBootSector) {
  const GeometryCase cases[] = {
      {"1.44 MB diskette", fake::BootFields{}, 19, 7168, {"R 0 1", "R 19 100"}},
      {"FAT16, 512 root entries",
       fake::BootFields{512, 4, 1, 2, 512, 0, 32},
       65,
       16384,
       {"R 0 1", "R 65 100"}},
      {"1,600 root entries, the most accepted",
       fake::BootFields{512, 1, 1, 2, 1600, 2880, 9},
       19,
       51200,
       {"R 0 1", "R 19 100"}},
      {"16 root entries, the fewest accepted",
       fake::BootFields{512, 1, 1, 2, 16, 2880, 9},
       19,
       512,
       {"R 0 1", "R 19 100"}},
      {"a volume that ends inside the root block",
       fake::BootFields{512, 1, 1, 2, 224, 100, 9},
       19,
       7168,
       {"R 0 1", "R 19 81"}},
  };
  for (const GeometryCase& c : cases) {
    SCOPED_TRACE(c.name);
    pc.dos.transfers.clear();
    // Several cases share root sector 19, so a marker left by an earlier case could hide a block
    // read from the wrong place.
    pc.dos.image.assign(pc.dos.image.size(), 0);
    pc.dos.write_boot_sector(c.boot);
    // The block must come from the root's first sector on.
    pc.dos.sector(c.root_first_sector)[0] = 0xA5;
    program.sector_io.read_geometry();
    EXPECT_EQ(program.sector_io.geometry.bytes_per_sector, 512);
    EXPECT_EQ(program.sector_io.geometry.root_first_sector, c.root_first_sector);
    EXPECT_EQ(program.sector_io.geometry.root_bytes, c.root_bytes);
    // The packet still points at the root after the call.
    EXPECT_EQ(program.sector_io.packet.first_sector, c.root_first_sector);
    EXPECT_EQ(pc.dos.transfers, c.transfers);
    EXPECT_EQ(read_buffer()[0], 0xA5);
  }
}

struct RefusalCase {
  const char* name;
  fake::BootFields boot;
  std::string message;
  unsigned message_row;
};

// The last two cases sit on either side of the 16-bit limit. With 224 entries the root takes 14
// sectors: 65,490 + 2 * 20 = 65,530 runs past 65,535, while 65,482 + 40 = 65,522 ends exactly
// there but puts the data area at 65,536, which 16 bits cannot hold.
TEST_F(SectorIoTest, ReadGeometryRefusesVolumesItCannotHoldBeforeTheRootBlock) {
  const std::string SECTOR_SIZE = "Current Drive doesn't use the standard 512 bytes per sector";
  const std::string ROOT_SIZE = "Current Drive's root directory size is not supported";
  const RefusalCase cases[] = {
      {"1024-byte sectors", fake::BootFields{1024, 1, 1, 2, 224, 1440, 9}, SECTOR_SIZE, 2},
      {"4096-byte sectors", fake::BootFields{4096, 1, 1, 2, 224, 360, 9}, SECTOR_SIZE, 2},
      {"0-byte sectors", fake::BootFields{0, 1, 1, 2, 224, 2880, 9}, SECTOR_SIZE, 2},
      {"15 root entries", fake::BootFields{512, 1, 1, 2, 15, 2880, 9}, ROOT_SIZE, 2},
      {"1,601 root entries", fake::BootFields{512, 1, 1, 2, 1601, 2880, 9}, ROOT_SIZE, 2},
      {"no root (as on FAT32)", fake::BootFields{512, 8, 32, 2, 0, 0, 0}, ROOT_SIZE, 2},
      // The 16-bit sums would wrap to a sector of the reserved area or the FATs.
      {"a root at sector 65,570 (its 16-bit sum 34)",
       fake::BootFields{512, 4, 65530, 2, 512, 0, 20}, ROOT_SIZE, 2},
      {"a root at sector 65,584 (its 16-bit sum 48)",
       fake::BootFields{512, 1, 0xFFF0, 2, 224, 0, 0x20}, ROOT_SIZE, 2},
      {"a root from sector 65,530 that ends past 65,535",
       fake::BootFields{512, 4, 65490, 2, 224, 0, 20}, ROOT_SIZE, 2},
      {"a root that ends at sector 65,535, its data area at 65,536",
       fake::BootFields{512, 4, 65482, 2, 224, 0, 20}, ROOT_SIZE, 2},
  };
  for (const RefusalCase& c : cases) {
    SCOPED_TRACE(c.name);
    pc.dos.transfers.clear();
    clear_screen();
    pc.dos.write_boot_sector(c.boot);
    // The count runs on across cases, so only the difference shows that this refusal beeped once.
    uint64_t beeps = pc.bios.beep_count();
    pc.bios.push_key(fake::KEY_ESC);
    EXPECT_THROW(program.sector_io.read_geometry(), AbortToMainLoop);
    // Only the boot sector may have been read: the refusal must come before the root block is
    // loaded on the strength of bad fields.
    EXPECT_EQ(pc.dos.transfers, std::vector<std::string>{"R 0 1"});
    if (c.message == SECTOR_SIZE) {  // it ends with a new line
      EXPECT_EQ(row(c.message_row), c.message);
      EXPECT_EQ(row(c.message_row + 1), " PRESS ANY KEY");
    } else {
      EXPECT_EQ(row(c.message_row), c.message + "  PRESS ANY KEY");
    }
    EXPECT_EQ(pc.bios.attribute_at(c.message_row, 0), 0x0C);
    EXPECT_EQ(pc.bios.beep_count(), beeps + 1);
  }
}

TEST_F(SectorIoTest, ReadErrorShowsTheCodeWithItsCommasAndAbandons) {
  const std::pair<uint16_t, std::string> cases[] = {
      {32770, "32,770"}, {999, "999"}, {0x0408, "1,032"}};
  for (const auto& [code, shown] : cases) {
    SCOPED_TRACE(shown);
    clear_screen();
    // The failure is tied to sector 0, so the packet must address that sector when the read is
    // made.
    pc.dos.read_errors = {{0, code}};
    pc.bios.push_key(fake::KEY_ESC);
    program.sector_io.reset_packet();
    EXPECT_THROW(program.sector_io.read_sectors(), AbortToMainLoop);
    EXPECT_EQ(row(2),
              "ERROR Reading a Logical Sector.  " + shown + " AX Error code  PRESS ANY KEY");
    EXPECT_EQ(pc.bios.attribute_at(2, 0), 0x0C);
    // "ERROR Reading a Logical Sector." and its two spaces fill columns 0 to 32, so the code
    // starts at 33. The check after this one skips the code and a space to land on "AX".
    EXPECT_EQ(pc.bios.attribute_at(2, 33), 0x0C);  // the code
    EXPECT_EQ(pc.bios.attribute_at(2, 33 + shown.size() + 1), 0x0C);
  }
}

TEST_F(SectorIoTest, WriteErrorShowsTheCodeOnItsOwnLine) {
  const std::pair<uint16_t, std::string> cases[] = {{32770, "32,770"}, {768, "768"}};
  std::vector<uint8_t> pointer_sector(512, 0x11);
  for (const auto& [code, shown] : cases) {
    SCOPED_TRACE(shown);
    clear_screen();
    pc.dos.write_errors = {{20, code}};
    pc.bios.push_key(fake::KEY_ESC);
    EXPECT_THROW(program.sector_io.write_pointer_sector(pointer_sector.data(), 20,
                                                        WriteFailureEsc::ABANDONS_COMMAND),
                 AbortToMainLoop);
    EXPECT_EQ(row(2), "ERROR Writing \"Pointer\" sector in root directory");
    EXPECT_EQ(row(3), "");
    EXPECT_EQ(row(4), shown + " AX Error code  PRESS ANY KEY");
    EXPECT_EQ(pc.bios.attribute_at(4, 0), 0x0C);
    EXPECT_EQ(pc.bios.attribute_at(4, shown.size() + 1), 0x0C);
    // After the code come " AX Error code" (14 characters) and two spaces, so the prompt starts 16
    // columns past the code: column 22 for "32,770". Its attribute differs from that of the error
    // text.
    EXPECT_EQ(pc.bios.attribute_at(4, shown.size() + 15 + 1), 0x87);
  }
}

// Only Esc together with LEAVES_PROGRAM ends in LeaveThroughExitPath. Another key, or Esc under
// ABANDONS_COMMAND, ends in AbortToMainLoop.
TEST_F(SectorIoTest, EscAtAFailedRestoreWriteLeavesAnyOtherKeyRetries) {
  std::vector<uint8_t> pointer_sector(512, 0x11);
  pc.dos.write_errors = {{20, 0x0300}};
  struct Case {
    WriteFailureEsc esc;
    platform::KeyWord key;
    bool leaves;
  };
  const Case cases[] = {
      {WriteFailureEsc::LEAVES_PROGRAM, fake::KEY_ESC, true},
      {WriteFailureEsc::LEAVES_PROGRAM, fake::typed_key('y'), false},
      {WriteFailureEsc::LEAVES_PROGRAM, fake::KEY_ENTER, false},
      {WriteFailureEsc::ABANDONS_COMMAND, fake::KEY_ESC, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "key " << int(c.key.char_code) << " leaves " << c.leaves);
    pc.bios.push_key(c.key);
    // Two flags rather than one, so that a call returning normally, with neither exception thrown,
    // also fails the checks below.
    bool left = false;
    bool aborted = false;
    try {
      program.sector_io.write_pointer_sector(pointer_sector.data(), 20, c.esc);
    } catch (const LeaveThroughExitPath&) {
      left = true;
    } catch (const AbortToMainLoop&) {
      aborted = true;
    }
    EXPECT_EQ(left, c.leaves);
    EXPECT_EQ(aborted, !c.leaves);
  }
}

TEST_F(SectorIoTest, WritePointerSectorGoesThroughReadBufferToItsSector) {
  std::vector<uint8_t> pointer_sector(512);
  for (unsigned i = 0; i < 512; ++i) pointer_sector[i] = static_cast<uint8_t>(i * 7);
  // Filling two sectors' worth lets the byte at 512 show that the copy into the buffer stops after
  // one sector.
  std::memset(read_buffer(), 0xEE, 1024);
  // A stale count, as a root read could leave it. The write must set its own count of 1, or the
  // log would show "W 20 100".
  program.sector_io.packet.sector_count = 100;
  program.sector_io.write_pointer_sector(pointer_sector.data(), 20,
                                         WriteFailureEsc::ABANDONS_COMMAND);
  EXPECT_EQ(pc.dos.transfers, std::vector<std::string>{"W 20 1"});
  EXPECT_EQ(std::memcmp(pc.dos.sector(20), pointer_sector.data(), 512), 0);
  EXPECT_EQ(std::memcmp(read_buffer(), pointer_sector.data(), 512), 0);
  EXPECT_EQ(read_buffer()[512], 0xEE);
}

// The buffer is 65,536 bytes, so clearing stops after 65,536 - 82 = 65,454 bytes and offset 65,453
// is the last one zeroed.
TEST_F(SectorIoTest, ClearReadBufferLeavesTheLast82Bytes) {
  std::memset(read_buffer(), 0xAB, 65536);
  program.sector_io.clear_read_buffer();
  EXPECT_EQ(read_buffer()[0], 0);
  EXPECT_EQ(read_buffer()[65453], 0);
  EXPECT_EQ(read_buffer()[65454], 0xAB);
  EXPECT_EQ(read_buffer()[65535], 0xAB);
}

TEST_F(SectorIoTest, FindEntryComparesNamesOnlyAndWholeEntriesOnly) {
  // Builds a 32-byte FAT directory entry in place: the name in bytes 0 to 10, the attribute at 11
  // and the start cluster at 26. The name has no terminator, so it must be padded to 11
  // characters.
  auto put = [&](unsigned index, const char* name, uint8_t attribute, uint16_t cluster) {
    uint8_t* entry = read_buffer() + index * 32;
    std::memcpy(entry, name, 11);
    entry[11] = attribute;
    fake::FakeVolumeDos::put16(entry, 26, cluster);
  };
  // Index 4 is never filled and stays zero. SUB behind it at index 5 must still be found, so the
  // search may not stop at an empty entry.
  std::memset(read_buffer(), 0, 1024);
  put(0, "\xE5OINTER    ", 0x20, 9);  // deleted
  put(1, "POINTER    ", 0x08, 10);    // a volume label of that name
  put(2, "POINTER    ", 0x0F, 11);    // a long-name piece (never looks like this, but could)
  put(3, "POINTER    ", 0x20, 12);
  put(5, "SUB        ", 0x10, 13);

  struct Case {
    const char* name;
    // Bytes to search, of which only whole entries count. 127 bytes hold three entries, so POINTER
    // at 96 is missed; 128 hold four and reach it. Likewise 160 bytes end just before SUB.
    uint16_t length;
    // EVERY_ENTRY takes the first matching name, even a label or a deleted entry. The other filter
    // passes over attributes 0x08 and 0x0F, moving the POINTER match from 32 to 96.
    EntryFilter filter;
    int position;  // -1: not found
    uint16_t cluster;
  };
  const Case cases[] = {
      {"POINTER    ", 512, EntryFilter::EVERY_ENTRY, 32, 10},
      {"POINTER    ", 512, EntryFilter::SKIP_LABELS_AND_LONG_NAMES, 96, 12},
      {"POINTER    ", 127, EntryFilter::SKIP_LABELS_AND_LONG_NAMES, -1, 0},
      {"POINTER    ", 128, EntryFilter::SKIP_LABELS_AND_LONG_NAMES, 96, 12},
      {"SUB        ", 512, EntryFilter::EVERY_ENTRY, 160, 13},
      {"SUB        ", 160, EntryFilter::EVERY_ENTRY, -1, 0},
      {"\xE5OINTER    ", 512, EntryFilter::EVERY_ENTRY, 0, 9},
      {"OTHER      ", 512, EntryFilter::EVERY_ENTRY, -1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.name << " in " << c.length);
    std::memcpy(program.sector_io.search_name.data(), c.name, 11);
    std::optional<folioglyph::FoundEntry> found = program.sector_io.find_entry(c.length, c.filter);
    // ASSERT ends the whole test on a mismatch, so the later cases do not run.
    ASSERT_EQ(found.has_value(), c.position >= 0);
    if (found) {
      EXPECT_EQ(found->position_bytes, c.position);
      EXPECT_EQ(found->start_cluster, c.cluster);
    }
  }
}

// The fixture is built anew for each test, so this sees the initial name and not one copied in by
// the search test.
TEST_F(SectorIoTest, SearchNameStartsAsPointer) {
  EXPECT_EQ(std::string(program.sector_io.search_name.begin(),
                        program.sector_io.search_name.begin() + 11),
            "POINTER    ");
}

}  // namespace
}  // namespace disk_test
