// The overlay of changed sectors: the base is never written, reads mix the
// layer and the base sector by sector, and the changes can be listed.

#include "machine/fat/overlay_device.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "machine/fat/memory_device.h"

namespace fat_test {
namespace {

namespace fat = machine::fat;
using fat::DeviceStatus;

// Lays an overlay on a small memory disk and checks that writes stay in the layer while reads take
// each sector from the layer if it was changed and from the base if not. The first test follows
// one overlay through writes, reads, listing and discarding, each step building on the one before;
// the second checks runs that cross the end.
constexpr uint32_t SECTOR_BYTES = 512;
constexpr uint64_t DISK_SECTORS = 16;

std::vector<uint8_t> filled(uint32_t sectors, uint8_t value) {
  return std::vector<uint8_t>(static_cast<size_t>(sectors) * SECTOR_BYTES, value);
}

TEST(OverlayDevice, WritesReachOnlyTheLayerAndReadsMixBothSectorBySector) {
  std::vector<uint8_t> base_bytes(DISK_SECTORS * SECTOR_BYTES);
  // Every byte holds its sector's number, so a read shows which base sector it came from.
  for (size_t i = 0; i < base_bytes.size(); ++i)
    base_bytes[i] = static_cast<uint8_t>(i / SECTOR_BYTES);
  // The base refuses writes, yet the overlay on top still accepts them.
  fat::MemoryDevice base(SECTOR_BYTES, base_bytes, fat::Writability::READ_ONLY);
  fat::OverlayDevice overlay(base);

  EXPECT_FALSE(overlay.is_read_only());
  ASSERT_EQ(overlay.write_sectors(3, 2, filled(2, 0xAA).data()), DeviceStatus::OK);
  ASSERT_EQ(overlay.write_sectors(7, 1, filled(1, 0xBB).data()), DeviceStatus::OK);
  // Sector 4 is written a second time: the later bytes win, and the count stays at three sectors,
  // 3, 4 and 7.
  ASSERT_EQ(overlay.write_sectors(4, 1, filled(1, 0xCC).data()), DeviceStatus::OK);
  EXPECT_EQ(base.bytes(), base_bytes);
  EXPECT_EQ(overlay.changed_sector_count(), 3u);

  std::vector<uint8_t> out(DISK_SECTORS * SECTOR_BYTES);
  ASSERT_EQ(overlay.read_sectors(0, DISK_SECTORS, out.data()), DeviceStatus::OK);
  const std::vector<uint8_t> expected_first_byte = {0, 1, 2,  0xAA, 0xCC, 5,  6,  0xBB,
                                                    8, 9, 10, 11,   12,   13, 14, 15};
  for (uint64_t sector = 0; sector < DISK_SECTORS; ++sector)
    EXPECT_EQ(out[sector * SECTOR_BYTES + 511], expected_first_byte[sector]) << "sector " << sector;

  std::vector<uint8_t> part(5);
  // Skipping 510 bytes leaves two from sector 3, and the other three come from sector 4.
  ASSERT_EQ(overlay.read_sector_bytes(3, 2, 510, 5, part.data()), DeviceStatus::OK);
  EXPECT_EQ(part, (std::vector<uint8_t>{0xAA, 0xAA, 0xCC, 0xCC, 0xCC}));

  std::vector<uint64_t> listed;
  // Listed in ascending order, each sector once, whatever the order of the writes.
  overlay.for_each_changed([&](uint64_t sector, const uint8_t*) { listed.push_back(sector); });
  EXPECT_EQ(listed, (std::vector<uint64_t>{3, 4, 7}));

  overlay.discard_changes();
  ASSERT_EQ(overlay.read_sectors(0, DISK_SECTORS, out.data()), DeviceStatus::OK);
  EXPECT_EQ(out, base_bytes);
}

TEST(OverlayDevice, RunsPastTheEndAreRefusedWhole) {
  fat::MemoryDevice base(SECTOR_BYTES, DISK_SECTORS);
  fat::OverlayDevice overlay(base);
  std::vector<uint8_t> bytes = filled(2, 1);
  // Sector 15 exists but 16 does not, and not even the half that fits is stored.
  EXPECT_EQ(overlay.write_sectors(DISK_SECTORS - 1, 2, bytes.data()), DeviceStatus::OUT_OF_RANGE);
  EXPECT_EQ(overlay.changed_sector_count(), 0u);
  EXPECT_EQ(overlay.read_sectors(DISK_SECTORS - 1, 2, bytes.data()), DeviceStatus::OUT_OF_RANGE);
}

// Parts of runs of sectors read as the same part of a whole read: runs
// outside the changed span (the base answers them alone), inside it, and
// across its edges; a run past the end is refused.
TEST(OverlayDevice, PartsOfRunsReadAsTheWholeRunsDo) {
  std::vector<uint8_t> base_bytes(DISK_SECTORS * SECTOR_BYTES);
  for (size_t i = 0; i < base_bytes.size(); ++i) base_bytes[i] = static_cast<uint8_t>(i * 7);
  fat::MemoryDevice base(SECTOR_BYTES, base_bytes, fat::Writability::READ_ONLY);
  fat::OverlayDevice overlay(base);
  ASSERT_EQ(overlay.write_sectors(5, 2, filled(2, 0xAA).data()), DeviceStatus::OK);
  ASSERT_EQ(overlay.write_sectors(9, 1, filled(1, 0xBB).data()), DeviceStatus::OK);

  struct Part {
    uint64_t first;
    uint32_t count, skip, length;
  };
  const Part parts[] = {
      {0, 3, 100, 1000},  // before the span
      {10, 6, 511, 2},    // after it
      {4, 4, 300, 1500},  // across its start
      {6, 4, 1, 2046},    // inside it, over an untouched sector
      {8, 3, 500, 700},   // across its end
      {0, 16, 3, 8000},   // all of the disk
  };
  for (const Part& part : parts) {
    SCOPED_TRACE(testing::Message() << "sectors " << part.first << "+" << part.count << " bytes "
                                    << part.skip << "+" << part.length);
    std::vector<uint8_t> whole(static_cast<size_t>(part.count) * SECTOR_BYTES);
    ASSERT_EQ(overlay.read_sectors(part.first, part.count, whole.data()), DeviceStatus::OK);
    std::vector<uint8_t> bytes(part.length);
    ASSERT_EQ(
        overlay.read_sector_bytes(part.first, part.count, part.skip, part.length, bytes.data()),
        DeviceStatus::OK);
    EXPECT_EQ(bytes, std::vector<uint8_t>(whole.begin() + part.skip,
                                          whole.begin() + part.skip + part.length));
  }
  std::vector<uint8_t> bytes(10);
  EXPECT_EQ(overlay.read_sector_bytes(DISK_SECTORS - 1, 2, 0, 10, bytes.data()),
            DeviceStatus::OUT_OF_RANGE);
  EXPECT_EQ(overlay.read_sector_bytes(0, 2, 0, 10, bytes.data()), DeviceStatus::OK);
}

// Many sectors, rewritten and read back in every way a read can meet them:
// before, across and after the changed span, across the layer's slabs.
TEST(OverlayDevice, ManyChangedSectorsReadBackAsLastWritten) {
  constexpr uint64_t SECTORS = 2048;
  std::vector<uint8_t> base_bytes(SECTORS * SECTOR_BYTES, 0x11);
  fat::MemoryDevice base(SECTOR_BYTES, base_bytes, fat::Writability::READ_ONLY);
  fat::OverlayDevice overlay(base);
  std::vector<uint8_t> expected = base_bytes;
  auto write = [&](uint64_t first, uint32_t count, uint8_t value) {
    ASSERT_EQ(overlay.write_sectors(first, count, filled(count, value).data()), DeviceStatus::OK);
    std::fill_n(expected.begin() + static_cast<std::ptrdiff_t>(first * SECTOR_BYTES),
                count * SECTOR_BYTES, value);
  };
  write(600, 700, 0x22);  // more sectors than one slab holds
  write(900, 5, 0x33);    // rewritten in place
  write(1299, 3, 0x44);   // the span's end, and past it
  write(100, 1, 0x55);    // a new lowest sector
  EXPECT_EQ(overlay.changed_sector_count(), 700u + 2 + 1);
  struct Read {
    uint64_t first;
    uint32_t count;
  };
  const Read reads[] = {{0, 100},  {0, 101},   {99, 3},     {101, 499},  {590, 20},
                        {898, 10}, {1295, 10}, {1302, 700}, {0, SECTORS}};
  for (const Read& read : reads) {
    std::vector<uint8_t> out(size_t{read.count} * SECTOR_BYTES);
    ASSERT_EQ(overlay.read_sectors(read.first, read.count, out.data()), DeviceStatus::OK);
    EXPECT_TRUE(
        std::equal(out.begin(), out.end(),
                   expected.begin() + static_cast<std::ptrdiff_t>(read.first * SECTOR_BYTES)))
        << "sectors " << read.first << " +" << read.count;
  }
  uint64_t listed = 0;
  uint64_t previous = 0;
  overlay.for_each_changed([&](uint64_t sector, const uint8_t* bytes) {
    EXPECT_TRUE(listed == 0 || sector > previous) << "ascending";
    EXPECT_EQ(bytes[0], expected[sector * SECTOR_BYTES]) << sector;
    previous = sector;
    ++listed;
  });
  EXPECT_EQ(listed, overlay.changed_sector_count());
  EXPECT_EQ(base.bytes(), base_bytes);
}

}  // namespace
}  // namespace fat_test
