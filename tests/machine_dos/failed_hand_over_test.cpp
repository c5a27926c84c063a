// A service's writes reach the disk together at its end; when the host fails
// one of them there, the service reports it and the volume's copy of the FAT
// is again what the disk holds, so that nothing later is built on writes that
// never landed.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dos_machine.h"
#include "machine/fat/fat_volume.h"
#include "support/outside_tools.h"

namespace machine::dos {
namespace {

using platform::DosError;
using testing::DosMachine;
using testing::pattern_bytes;

// Fails the Nth host write counted from arm_failure() (1: the next one), as a
// failing disk would; every other transfer passes.
class NthWriteFails final : public testing::ForwardingDevice {
 public:
  using ForwardingDevice::ForwardingDevice;
  void arm_failure(int write_number) { writes_left_ = write_number; }
  fat::DeviceStatus write_sectors(uint64_t first, uint32_t count, const uint8_t* in) override {
    if (writes_left_ > 0 && --writes_left_ == 0) return fat::DeviceStatus::IO_ERROR;
    return ForwardingDevice::write_sectors(first, count, in);
  }

 private:
  int writes_left_ = 0;
};

// Every FAT entry as the mounted volume holds it equals the entry on the disk.
void expect_fat_as_on_disk(fat::FatVolume& held, fat::BlockDevice& disk) {
  auto fresh = fat::FatVolume::mount(disk);
  ASSERT_TRUE(fresh) << fresh.error();
  for (uint32_t cluster = 0; cluster <= held.max_cluster(); ++cluster) {
    ASSERT_EQ(held.next_cluster(cluster), fresh.value().next_cluster(cluster))
        << "cluster " << cluster;
  }
}

// Truncating KEEP.BIN writes its entry, then the FAT's copies: whichever of
// those host writes fails, the held FAT is the disk's.
TEST(FailedHandOver, LeavesTheHeldFatAsTheDiskHoldsIt) {
  for (int failing_write = 1; failing_write <= 3; ++failing_write) {
    SCOPED_TRACE("failing host write " + std::to_string(failing_write));
    testing::MemoryVolume volume = testing::memory_floppy();
    ASSERT_TRUE(volume.builder->add_file("\\KEEP.BIN", pattern_bytes(6000, 1)));
    volume.builder.reset();
    NthWriteFails disk(*volume.device);
    auto machine = DosMachine::on_device(disk);
    ASSERT_TRUE(machine);

    disk.arm_failure(failing_write);
    const auto truncated = machine->dos().create_file("\\KEEP.BIN", 0x20);
    EXPECT_EQ(truncated.error, DosError::GENERAL_FAILURE);
    expect_fat_as_on_disk(machine->drive().volume(), *volume.device);
  }
}

// When the entry's write failed, KEEP.BIN still owns its chain on the disk:
// the next file must not be given those clusters.
TEST(FailedHandOver, TheNextFileDoesNotTakeClustersStillInUse) {
  outside::TempDir dir;
  testing::MemoryVolume volume = testing::memory_floppy();
  const std::vector<uint8_t> kept = pattern_bytes(6000, 1);
  ASSERT_TRUE(volume.builder->add_file("\\KEEP.BIN", kept));
  volume.builder.reset();
  {
    NthWriteFails disk(*volume.device);
    auto machine = DosMachine::on_device(disk);
    ASSERT_TRUE(machine);
    disk.arm_failure(1);
    EXPECT_FALSE(machine->dos().create_file("\\KEEP.BIN", 0x20).ok());
    EXPECT_EQ(machine->write_all("\\NEXT.BIN", pattern_bytes(6000, 2)), DosError::NONE);
  }
  const std::string image = dir.file("after.img");
  ASSERT_TRUE(testing::save_device(*volume.device, image));
  EXPECT_EQ(outside::mtype(image, "\\KEEP.BIN"), kept);
  const auto fsck = outside::fsck_fat_clean(image);
  EXPECT_TRUE(fsck.ok()) << fsck.output();
}

// A write whose first host write fails reached nothing: the handle forgets
// it, so that closing does not give the entry clusters the disk holds free.
TEST(FailedHandOver, AWriteThatNeverLandedIsNotRecordedAtClose) {
  outside::TempDir dir;
  testing::MemoryVolume volume = testing::memory_floppy();
  ASSERT_TRUE(volume.builder->add_file("\\GROW.BIN", pattern_bytes(700, 1)));
  volume.builder.reset();
  const std::vector<uint8_t> next = pattern_bytes(6000, 3);
  {
    NthWriteFails disk(*volume.device);
    auto machine = DosMachine::on_device(disk);
    ASSERT_TRUE(machine);
    DosServices& dos = machine->dos();
    const auto handle = dos.open_file("\\GROW.BIN", platform::OpenAccess::READ_WRITE_DENY_NONE);
    ASSERT_TRUE(handle.ok());
    const std::vector<uint8_t> more = pattern_bytes(3000, 2);
    disk.arm_failure(1);
    EXPECT_EQ(dos.write_file(handle.value, 3000, more.data()).error, DosError::GENERAL_FAILURE);
    EXPECT_EQ(dos.move_file_pointer(handle.value, platform::SeekMethod::FROM_END, 0).value, 700u);
    EXPECT_EQ(dos.close_file(handle.value), DosError::NONE);
    EXPECT_EQ(machine->write_all("\\NEXT.BIN", next), DosError::NONE);
  }
  const std::string image = dir.file("after.img");
  ASSERT_TRUE(testing::save_device(*volume.device, image));
  EXPECT_EQ(outside::mtype(image, "\\GROW.BIN"), pattern_bytes(700, 1));
  EXPECT_EQ(outside::mtype(image, "\\NEXT.BIN"), next);
  const auto fsck = outside::fsck_fat_clean(image);
  EXPECT_TRUE(fsck.ok()) << fsck.output();
}

// A write that adds clusters hands over their FAT links and their data
// together; whichever host write fails (a link that landed, data that did
// not), the clusters it added go back to the free pool, so that the file
// is as it was and no cluster is left in no file.
struct GrowingWrite {
  const char* name;
  size_t size_before;  // 0: a new, empty file
};

class FailedGrowingWrite : public ::testing::TestWithParam<GrowingWrite> {};

TEST_P(FailedGrowingWrite, LeavesNoClusterInNoFile) {
  const GrowingWrite& write = GetParam();
  for (int failing_write = 1; failing_write <= 6; ++failing_write) {
    SCOPED_TRACE("failing host write " + std::to_string(failing_write));
    outside::TempDir dir;
    testing::MemoryVolume volume = testing::memory_floppy();
    const std::vector<uint8_t> before = pattern_bytes(write.size_before, 1);
    ASSERT_TRUE(volume.builder->add_file("\\GROW.BIN", before));
    volume.builder.reset();
    {
      NthWriteFails disk(*volume.device);
      auto machine = DosMachine::on_device(disk);
      ASSERT_TRUE(machine);
      DosServices& dos = machine->dos();
      const auto handle = dos.open_file("\\GROW.BIN", platform::OpenAccess::READ_WRITE_DENY_NONE);
      ASSERT_TRUE(handle.ok());
      ASSERT_EQ(dos.move_file_pointer(handle.value, platform::SeekMethod::FROM_END, 0).value,
                write.size_before);
      const std::vector<uint8_t> more = pattern_bytes(3000, 2);
      disk.arm_failure(failing_write);
      const auto written = dos.write_file(handle.value, 3000, more.data());
      if (written.ok()) {
        // The write took fewer host writes than that: nothing of it failed.
        disk.arm_failure(0);
        EXPECT_EQ(dos.close_file(handle.value), DosError::NONE);
        continue;
      }
      EXPECT_EQ(dos.close_file(handle.value), DosError::NONE);
    }
    const std::string image = dir.file("after.img");
    ASSERT_TRUE(testing::save_device(*volume.device, image));
    EXPECT_EQ(outside::mtype(image, "\\GROW.BIN"), before);
    const auto fsck = outside::fsck_fat_clean(image);
    EXPECT_TRUE(fsck.ok()) << fsck.output();
  }
}

INSTANTIATE_TEST_SUITE_P(Writes, FailedGrowingWrite,
                         ::testing::Values(GrowingWrite{"new_file", 0},
                                           GrowingWrite{"grown_file", 700}),
                         [](const auto& test_info) { return std::string(test_info.param.name); });

}  // namespace
}  // namespace machine::dos
