// The memory disk starts as untouched zero pages and becomes a vector the
// first time bytes() is asked for: reads, writes, pokes into bytes() and
// moves must see one and the same disk on either side of that.

#include "machine/fat/memory_device.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <utility>
#include <vector>

namespace {

namespace fat = machine::fat;

constexpr uint32_t SECTOR = 512;
constexpr uint64_t SECTORS = 2880;

std::vector<uint8_t> read_sector(fat::BlockDevice& device, uint64_t sector) {
  std::vector<uint8_t> bytes(SECTOR, 0xEE);
  EXPECT_EQ(device.read_sectors(sector, 1, bytes.data()), fat::DeviceStatus::OK);
  return bytes;
}

TEST(MemoryDevice, OneDiskBeforeAndAfterItsBytesAreAskedFor) {
  for (bool bytes_first : {false, true}) {
    SCOPED_TRACE(bytes_first ? "bytes() asked for first" : "bytes() never asked for first");
    fat::MemoryDevice device(SECTOR, SECTORS);
    if (bytes_first) {
      EXPECT_EQ(device.bytes().size(), SECTOR * SECTORS);
    }
    EXPECT_EQ(read_sector(device, SECTORS - 1), std::vector<uint8_t>(SECTOR, 0));

    const std::vector<uint8_t> pattern(2 * SECTOR, 0x5A);
    ASSERT_EQ(device.write_sectors(7, 2, pattern.data()), fat::DeviceStatus::OK);
    uint8_t piece[3] = {};
    ASSERT_EQ(device.read_sector_bytes(7, 2, 510, 3, piece), fat::DeviceStatus::OK);
    EXPECT_EQ(piece[0], 0x5A);
    EXPECT_EQ(piece[1], 0x5A);
    EXPECT_EQ(piece[2], 0x5A);

    // Moved, then poked and written on both paths.
    fat::MemoryDevice moved(std::move(device));
    EXPECT_EQ(read_sector(moved, 8), std::vector<uint8_t>(SECTOR, 0x5A));
    moved.bytes()[9 * SECTOR] = 0x11;
    EXPECT_EQ(read_sector(moved, 9)[0], 0x11);
    ASSERT_EQ(moved.write_sectors(10, 1, pattern.data()), fat::DeviceStatus::OK);
    const std::vector<uint8_t>& bytes = moved.bytes();
    ASSERT_EQ(bytes.size(), SECTOR * SECTORS);
    EXPECT_EQ(bytes[7 * SECTOR], 0x5A);
    EXPECT_EQ(bytes[9 * SECTOR], 0x11);
    EXPECT_EQ(bytes[10 * SECTOR + SECTOR - 1], 0x5A);
    EXPECT_EQ(bytes[6 * SECTOR + SECTOR - 1], 0);
    EXPECT_EQ(bytes[11 * SECTOR], 0);
    EXPECT_EQ(moved.read_sectors(SECTORS, 1, piece), fat::DeviceStatus::OUT_OF_RANGE);
  }
}

}  // namespace
