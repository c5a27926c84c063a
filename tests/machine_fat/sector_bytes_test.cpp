// Reading part of a run of sectors in one transfer: every device gives the
// same bytes as a whole-sector read cut to the part, and refuses the same
// runs.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "machine/fat/image_file_device.h"
#include "machine/fat/memory_device.h"
#include "machine/fat/partition_device.h"
#include "machine_fat/fat_fixtures.h"

namespace fat_test {
namespace {

using fat::DeviceStatus;

// Reads parts of sector runs through five devices that share the same disk contents: memory, a
// wrapper that falls back on the base class, an image file, and a partition of memory and of the
// file. The fixture builds them all from disk_bytes(), so one expected array serves for each,
// shifted by the device's first sector. Both tests loop over the devices and compare bytes and
// status.
constexpr uint32_t SECTOR_BYTES = 512;
constexpr uint64_t DISK_SECTORS = 64;
constexpr uint64_t PARTITION_FIRST = 5;

std::vector<uint8_t> disk_bytes() {
  std::vector<uint8_t> bytes(DISK_SECTORS * SECTOR_BYTES);
  // Since 512 * 7 is a multiple of 256, the first term alone would make all sectors alike. Adding
  // i / 509 shifts the pattern from sector to sector, so a read from the wrong one is noticed.
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 7 + i / 509);
  return bytes;
}

// Keeps only what every device must have, so the base class's own
// read_sector_bytes is the one used.
class PlainDevice final : public fat::BlockDevice {
 public:
  explicit PlainDevice(fat::BlockDevice& base) : base_(base) {}
  uint32_t sector_size_bytes() const override { return base_.sector_size_bytes(); }
  uint64_t sector_count() const override { return base_.sector_count(); }
  bool is_read_only() const override { return base_.is_read_only(); }
  DeviceStatus read_sectors(uint64_t first, uint32_t count, uint8_t* out) override {
    return base_.read_sectors(first, count, out);
  }
  DeviceStatus write_sectors(uint64_t first, uint32_t count, const uint8_t* in) override {
    return base_.write_sectors(first, count, in);
  }

 private:
  // Not owned: the wrapped device must outlive this one.
  fat::BlockDevice& base_;
};

// One device under test, and the disk offset of its sector 0.
struct DeviceUnderTest {
  std::string name;
  // Called at each use to reach a device the fixture owns, so it is valid only while the fixture
  // lives.
  std::function<fat::BlockDevice&()> device;
  uint64_t first_sector;
};

class SectorBytes : public ::testing::Test {
 protected:
  void SetUp() override {
    // The memory disk comes first because the wrapper and the first partition keep a reference to
    // it; the image device comes before its partition for the same reason.
    memory_ = std::make_unique<fat::MemoryDevice>(SECTOR_BYTES, disk_bytes());
    plain_ = std::make_unique<PlainDevice>(*memory_);
    memory_partition_ =
        std::make_unique<fat::PartitionDevice>(*memory_, PARTITION_FIRST, DISK_SECTORS);
    const std::string path = dir_.file("disk.img");
    ASSERT_TRUE(outside::write_file_bytes(path, disk_bytes()));
    auto file = fat::ImageFile::open(path);
    ASSERT_TRUE(file.ok()) << file.error();
    image_ = std::make_unique<fat::ImageFileDevice>(std::move(file).value(), SECTOR_BYTES);
    image_partition_ =
        std::make_unique<fat::PartitionDevice>(*image_, PARTITION_FIRST, DISK_SECTORS);
  }

  std::vector<DeviceUnderTest> devices() {
    return {
        {"memory", [this]() -> fat::BlockDevice& { return *memory_; }, 0},
        {"base class", [this]() -> fat::BlockDevice& { return *plain_; }, 0},
        {"image file", [this]() -> fat::BlockDevice& { return *image_; }, 0},
        {"partition of memory", [this]() -> fat::BlockDevice& { return *memory_partition_; },
         PARTITION_FIRST},
        {"partition of an image file", [this]() -> fat::BlockDevice& { return *image_partition_; },
         PARTITION_FIRST},
    };
  }

  // Members are destroyed in reverse order, so partitions and the wrapper go before the devices
  // they refer to, and the directory goes last, after the image is closed.
  outside::TempDir dir_;
  std::unique_ptr<fat::MemoryDevice> memory_;
  std::unique_ptr<PlainDevice> plain_;
  std::unique_ptr<fat::PartitionDevice> memory_partition_;
  std::unique_ptr<fat::ImageFileDevice> image_;
  std::unique_ptr<fat::PartitionDevice> image_partition_;
};

// Run start and length are in sectors, skip and length in bytes, with skip counted from the start
// of the run.
struct Part {
  uint64_t first;
  uint32_t count;
  uint32_t skip;
  uint32_t length;
};

TEST_F(SectorBytes, GiveTheBytesOfTheRunFromTheSkip) {
  const std::vector<uint8_t> disk = disk_bytes();
  // The parts cover whole sectors, a part crossing a boundary (bytes 188 to 887), a single byte, a
  // long run from the last byte of a sector, one byte into a third sector, the last sector of a
  // run alone, and an empty run, which succeeds.
  const std::vector<Part> parts = {
      {0, 1, 0, 512},      {3, 2, 0, 1024}, {3, 2, 188, 700},  {7, 1, 100, 1},
      {9, 41, 511, 20000}, {2, 3, 0, 1025}, {4, 4, 1536, 512}, {10, 0, 0, 0},
  };
  for (const DeviceUnderTest& tested : devices()) {
    for (const Part& part : parts) {
      // One extra byte acts as a guard and must keep its EEh.
      std::vector<uint8_t> out(part.length + 1, 0xEE);
      ASSERT_EQ(tested.device().read_sector_bytes(part.first, part.count, part.skip, part.length,
                                                  out.data()),
                DeviceStatus::OK)
          << tested.name << " first " << part.first << " skip " << part.skip;
      // For the part at sector 3 with skip 188, a partition starting at 5 gives (5 + 3) * 512 +
      // 188 = 4284.
      const size_t from = (tested.first_sector + part.first) * SECTOR_BYTES + part.skip;
      EXPECT_TRUE(std::equal(out.begin(), out.begin() + part.length, disk.begin() + from))
          << tested.name << " first " << part.first << " skip " << part.skip;
      EXPECT_EQ(out[part.length], 0xEE) << tested.name << ": wrote past the part";
    }
  }
}

TEST_F(SectorBytes, RefuseARunOutsideTheDeviceAndReadNothing) {
  for (const DeviceUnderTest& tested : devices()) {
    const uint64_t sectors = tested.device().sector_count();
    // The ten bytes of the first part lie in the last valid sector, but its run of two sectors
    // does not fit. The run decides, not the bytes wanted.
    for (const Part& part : std::vector<Part>{{sectors - 1, 2, 0, 10}, {sectors, 1, 0, 1}}) {
      std::vector<uint8_t> out(16, 0xEE);
      EXPECT_EQ(tested.device().read_sector_bytes(part.first, part.count, part.skip, part.length,
                                                  out.data()),
                DeviceStatus::OUT_OF_RANGE)
          << tested.name << " first " << part.first;
      // The buffer must be untouched after a refusal.
      EXPECT_EQ(out, std::vector<uint8_t>(16, 0xEE)) << tested.name;
    }
  }
}

}  // namespace
}  // namespace fat_test
