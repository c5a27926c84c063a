// Damaged chains: reads stop where the chain must end, and writes never
// make a chain longer anywhere but at its end mark.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dos_machine.h"
#include "machine/fat/bytes.h"
#include "machine/fat/directory_entry.h"

namespace machine::dos {
namespace {

using platform::DosError;
using platform::OpenAccess;
using testing::DosMachine;
using testing::pattern_bytes;

constexpr uint32_t CLUSTER_BYTES = 512;  // a 1.44 MB floppy's

struct ChainDamage {
  const char* label;
  uint32_t link_of_third_cluster;  // what cluster 3 of the file's chain points at (FAT12 value)
  uint32_t readable_clusters;
  uint32_t written_clusters;  // of four written from the file's third cluster on
  uint32_t new_clusters;      // taken by that write
};

// The file takes clusters 2..9 (8 clusters); its entry claims 8 clusters' size.
class DamagedChain : public ::testing::TestWithParam<ChainDamage> {
 protected:
  void SetUp() override {
    volume_ = testing::memory_floppy();
    bytes_ = pattern_bytes(8 * CLUSTER_BYTES, 4);
    const auto entry = volume_.builder->add_file("\\FILE.BIN", bytes_);
    ASSERT_TRUE(entry);
    ASSERT_EQ(entry->start_cluster, 2u);
    ASSERT_EQ(volume_.builder->volume().set_fat_entry(4, GetParam().link_of_third_cluster),
              fat::DeviceStatus::OK);
    volume_.builder.reset();
    machine_ = DosMachine::on_device(*volume_.device);
    ASSERT_TRUE(machine_);
  }

  testing::MemoryVolume volume_;
  std::vector<uint8_t> bytes_;
  std::unique_ptr<DosMachine> machine_;
};

void PrintTo(const ChainDamage& damage, std::ostream* stream) {
  *stream << damage.label;
}

TEST_P(DamagedChain, ReadsStopWhereTheChainEnds) {
  const std::vector<uint8_t> read = machine_->read_all("\\FILE.BIN");
  const size_t readable = GetParam().readable_clusters * CLUSTER_BYTES;
  EXPECT_EQ(read, std::vector<uint8_t>(bytes_.begin(), bytes_.begin() + readable));
}

TEST_P(DamagedChain, WritesGrowTheChainOnlyAtItsEndMark) {
  DosServices& dos = machine_->dos();
  const uint32_t free_before = machine_->drive().volume().free_cluster_count();
  const auto handle = dos.open_file("\\FILE.BIN", OpenAccess::READ_WRITE_DENY_NONE);
  ASSERT_TRUE(handle.ok());
  const std::vector<uint8_t> data = pattern_bytes(4 * CLUSTER_BYTES, 5);
  dos.move_file_pointer(handle.value, platform::SeekMethod::FROM_START, 2 * CLUSTER_BYTES);
  const auto written = dos.write_file(handle.value, 4 * CLUSTER_BYTES, data.data());
  ASSERT_TRUE(written.ok());
  EXPECT_EQ(written.value, GetParam().written_clusters * CLUSTER_BYTES);
  EXPECT_EQ(dos.close_file(handle.value), DosError::NONE);
  EXPECT_EQ(machine_->drive().volume().free_cluster_count(), free_before - GetParam().new_clusters);
}

const ChainDamage DAMAGES[] = {
    {"Whole", 5, 8, 4, 0},
    // A chain that ends in an end mark ends there, and grows from there.
    {"EndMark", 0xFFF, 3, 4, 3},
    // Any other end: what had clusters is written, the rest has nowhere to go.
    {"FreeLink", 0, 3, 1, 0},
    {"BadMark", 0xFF7, 3, 1, 0},
    {"LinkOutsideTheVolume", 0xF00, 3, 1, 0},
    {"LinkToReservedCluster", 1, 3, 1, 0},
    {"LoopToItsStart", 2, 3, 1, 0},
    {"LoopToItself", 4, 3, 1, 0},
};

INSTANTIATE_TEST_SUITE_P(Damages, DamagedChain, ::testing::ValuesIn(DAMAGES),
                         [](const auto& test_info) { return std::string(test_info.param.label); });

// Start clusters that name no chain: nothing is read and nothing is written.
TEST(ChainSafety, StartClustersOutsideTheDataArea) {
  for (uint16_t start : {1, 0x0F00, 0x0FFF}) {
    auto volume = testing::memory_floppy();
    ASSERT_TRUE(volume.builder->add_file("\\FILE.BIN", pattern_bytes(1000, 1)));
    auto raw = volume.builder->read_raw_slot("\\", 0);
    ASSERT_TRUE(raw);
    fat::store_u16(raw->data(), fat::DIR_START_CLUSTER, start);
    ASSERT_TRUE(volume.builder->write_raw_slot("\\", 0, *raw).ok());
    volume.builder.reset();
    auto machine = DosMachine::on_device(*volume.device);
    ASSERT_TRUE(machine);
    EXPECT_TRUE(machine->read_all("\\FILE.BIN").empty()) << "start " << start;
    const uint32_t free_before = machine->drive().volume().free_cluster_count();
    const auto handle = machine->dos().open_file("\\FILE.BIN", OpenAccess::READ_WRITE_DENY_NONE);
    ASSERT_TRUE(handle.ok());
    const auto written = machine->dos().write_file(handle.value, 3, pattern_bytes(3).data());
    EXPECT_TRUE(written.ok() && written.value == 0) << "start " << start;
    EXPECT_EQ(machine->dos().close_file(handle.value), DosError::NONE);
    EXPECT_EQ(machine->drive().volume().free_cluster_count(), free_before) << "start " << start;
  }
}

TEST(ChainSafety, ReadsStopAtTheRecordedSizeAndWritesUseTheChainBeyondIt) {
  auto volume = testing::memory_floppy();
  const std::vector<uint8_t> bytes = pattern_bytes(3 * CLUSTER_BYTES, 6);
  ASSERT_TRUE(volume.builder->add_file("\\FILE.BIN", bytes));
  auto raw = volume.builder->read_raw_slot("\\", 0);
  ASSERT_TRUE(raw);
  fat::store_u32(raw->data(), fat::DIR_FILE_SIZE, 100);
  ASSERT_TRUE(volume.builder->write_raw_slot("\\", 0, *raw).ok());
  volume.builder.reset();
  auto machine = DosMachine::on_device(*volume.device);
  ASSERT_TRUE(machine);
  EXPECT_EQ(machine->read_all("\\FILE.BIN"),
            std::vector<uint8_t>(bytes.begin(), bytes.begin() + 100));

  // The chain goes on past the size: a write there uses its clusters and takes no new one.
  const uint32_t free_before = machine->drive().volume().free_cluster_count();
  const auto handle = machine->dos().open_file("\\FILE.BIN", OpenAccess::READ_WRITE_DENY_NONE);
  ASSERT_TRUE(handle.ok());
  machine->dos().move_file_pointer(handle.value, platform::SeekMethod::FROM_START, 1200);
  EXPECT_EQ(machine->dos().write_file(handle.value, 4, pattern_bytes(4, 7).data()).value, 4);
  EXPECT_EQ(machine->dos().close_file(handle.value), DosError::NONE);
  EXPECT_EQ(machine->drive().volume().free_cluster_count(), free_before);
  std::vector<uint8_t> expected = bytes;
  expected.resize(1204);
  const auto tail = pattern_bytes(4, 7);
  std::copy(tail.begin(), tail.end(), expected.begin() + 1200);
  EXPECT_EQ(machine->read_all("\\FILE.BIN"), expected);
}

}  // namespace
}  // namespace machine::dos
