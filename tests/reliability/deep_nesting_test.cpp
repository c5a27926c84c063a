// folioprep judges a volume by walking every directory before it writes: a
// volume of directories nested tens of thousands deep is walked in memory
// that grows with its entries, not with the square of its depth.

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <new>
#include <vector>

#include "machine/fat/bytes.h"
#include "machine/fat/directory_entry.h"
#include "machine/fat/memory_device.h"
#include "machine/image/volume_builder.h"
#include "machine/prep/pointer_prep.h"

namespace reliability {
namespace {

using machine::fat::DeviceStatus;

constexpr uint64_t VOLUME_BYTES = 32ull * 1024 * 1024;
// Far more than the walk needs, far less than whole paths at every depth take.
constexpr rlim_t ADDRESS_SPACE_BYTES = 1024ull * 1024 * 1024;
constexpr int WALK_FAILED = 1;
constexpr int OUT_OF_MEMORY = 2;

// An entry for a sub-directory named D starting at cluster.
void put_directory_entry(uint8_t* slot, uint32_t cluster) {
  std::memset(slot, 0, machine::fat::DIR_ENTRY_BYTES);
  std::memcpy(slot + machine::fat::DIR_NAME, "D          ", machine::fat::DIR_NAME_BYTES);
  slot[machine::fat::DIR_ATTRIBUTE] = machine::fat::ATTR_DIRECTORY;
  machine::fat::store_u16(slot, machine::fat::DIR_START_CLUSTER, static_cast<uint16_t>(cluster));
}

TEST(DeepNesting, EveryClusterADirectoryInsideTheLastIsJudgedInBoundedMemory) {
  auto layout = machine::image::fat16_layout(VOLUME_BYTES, {.sectors_per_cluster = 1}).value();
  machine::fat::MemoryDevice disk(layout.bytes_per_sector, layout.total_sectors);
  auto builder = machine::image::VolumeBuilder::format(disk, layout).value();
  machine::fat::FatVolume& volume = builder.volume();
  // \D\D\D...: each data cluster a directory holding the next.
  std::vector<uint8_t> sector(volume.bytes_per_sector(), 0);
  put_directory_entry(sector.data(), machine::fat::FIRST_DATA_CLUSTER);
  ASSERT_EQ(volume.write_sectors(volume.geometry().first_root_sector, 1, sector.data()),
            DeviceStatus::OK);
  const uint32_t last = volume.max_cluster();
  for (uint32_t cluster = machine::fat::FIRST_DATA_CLUSTER; cluster <= last; ++cluster) {
    std::fill(sector.begin(), sector.end(), 0);
    if (cluster < last) put_directory_entry(sector.data(), cluster + 1);
    ASSERT_EQ(volume.write_cluster(cluster, sector.data()), DeviceStatus::OK);
    ASSERT_EQ(volume.set_fat_entry(cluster, volume.end_of_chain_mark()), DeviceStatus::OK);
  }
  ASSERT_GT(last, 60000u);

  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
#ifndef __SANITIZE_ADDRESS__  // the sanitizer's shadow memory needs more address space
    const rlimit limit{ADDRESS_SPACE_BYTES, ADDRESS_SPACE_BYTES};
    setrlimit(RLIMIT_AS, &limit);
#endif
    try {
      auto report = machine::prep::check_pointer(volume);
      _exit(report && report->state == machine::prep::PointerState::MISSING ? 0 : WALK_FAILED);
    } catch (const std::bad_alloc&) {
      _exit(OUT_OF_MEMORY);
    }
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << "wait status " << status;
  EXPECT_NE(WEXITSTATUS(status), OUT_OF_MEMORY);
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace reliability
