// Sequential 20000-byte reads (the programs' block size) through the DOS
// services, from a file on an in-memory FAT16 volume with 2 KiB and 32 KiB
// clusters. The cost per byte should not depend on the cluster size much,
// nor on how far into the file the reads are.

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "machine/bios/console_and_memory.h"
#include "machine/bios/machine_config.h"
#include "machine/bios/power_cut.h"
#include "machine/dos/dos_services.h"
#include "machine/dos/fat_drive.h"
#include "machine/fat/memory_device.h"
#include "machine/image/volume_builder.h"
#include "platform/memory.h"

namespace {

using namespace machine;

// 20000 is 39 sectors of 512 bytes plus 32, so successive reads start 32 bytes further into a
// sector and seldom on a sector or cluster boundary.
constexpr uint16_t READ_BYTES = 20000;
// At 20000 bytes a read, 32 MiB (33554432 bytes) takes 1677 full reads and a last one of 14432.
constexpr uint64_t FILE_BYTES = 32 * image::MIB;

class SilentConsole final : public ConsoleAndMemory {
 public:
  void display_character(uint8_t) override {}
  void display_string(const uint8_t*) override {}
  platform::DosResult<uint16_t> resize_memory(uint16_t, uint16_t paragraphs) override {
    return platform::DosResult<uint16_t>::success(paragraphs);
  }
  platform::DosResult<uint16_t> allocate_memory(uint16_t) override {
    return platform::DosResult<uint16_t>::failure(platform::DosError::INSUFFICIENT_MEMORY);
  }
  uint16_t program_segment() override { return 0x1000; }
};

// A FAT16 volume in memory holding \BIG.BIN, and the DOS services on it.
struct ReadBench {
  // Order matters: members are destroyed in reverse, so services goes before drive, and drive
  // before the device it was mounted on. Likewise arena must stand before memory, which is built
  // on its bytes.
  std::unique_ptr<fat::MemoryDevice> device;
  MachineConfig config;
  PowerSwitch power;
  SilentConsole console;
  std::vector<uint8_t> arena = std::vector<uint8_t>(platform::ARENA_BYTES);
  platform::Memory memory{arena.data(), arena.size()};
  std::unique_ptr<dos::FatDrive> drive;
  std::unique_ptr<dos::DosServices> services;
  // Stays empty on success; each early return in the constructor sets it and leaves services null,
  // which is what sequential_read tests.
  std::string failure;

  ReadBench(uint64_t volume_bytes, uint32_t cluster_bytes) {
    image::LayoutOptions options;
    options.sectors_per_cluster = cluster_bytes / 512;
    auto layout = image::fat16_layout(volume_bytes, options);
    if (!layout) {
      failure = layout.error();
      return;
    }
    device = std::make_unique<fat::MemoryDevice>(512, layout->total_sectors);
    {
      // The inner block ends the builder's life before the drive is mounted on the same device.
      auto builder = image::VolumeBuilder::format(*device, *layout);
      if (!builder) {
        failure = builder.error();
        return;
      }
      std::vector<uint8_t> bytes(FILE_BYTES);
      // i * 7 alone repeats every 256 bytes; the shift adds one per 4096, so byte 0 is 0 but byte
      // 4096 is 1.
      for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 7 + (i >> 12));
      if (auto added = builder->add_file("\\BIG.BIN", bytes); !added) {
        failure = added.error();
        return;
      }
    }
    config.clock = DosClock{};
    auto mounted = dos::FatDrive::mount(*device, config, power);
    if (!mounted) {
      failure = mounted.error();
      return;
    }
    drive = std::move(mounted).value();
    auto started = dos::DosServices::start(*drive, config, power, console, memory);
    if (!started.services) {
      failure = started.error;
      return;
    }
    services = std::move(started.services);
  }
};

void sequential_read(benchmark::State& state, uint64_t volume_bytes, uint32_t cluster_bytes) {
  ReadBench bench(volume_bytes, cluster_bytes);
  if (!bench.services) {
    state.SkipWithError(bench.failure.c_str());
    return;
  }
  const auto handle = bench.services->open_file("\\BIG.BIN", platform::OpenAccess::READ);
  if (!handle.ok()) {
    state.SkipWithError("cannot open \\BIG.BIN");
    return;
  }
  // Segment 0x2000 is linear 0x20000, 64 KiB above the program segment 0x1000 that the console
  // reports.
  uint8_t* buffer = bench.memory.at(0x2000, 0);
  uint64_t bytes_read = 0;
  for (auto _ : state) {
    const auto read = bench.services->read_file(handle.value, READ_BYTES, buffer);
    benchmark::DoNotOptimize(buffer[0]);
    bytes_read += read.value;
    // A short read means the end of the file, so the pointer goes back and the loop can run for as
    // many iterations as the library asks. The rewind is timed too, about once in 1678 reads.
    if (read.value < READ_BYTES) {
      bench.services->move_file_pointer(handle.value, platform::SeekMethod::FROM_START, 0);
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(bytes_read));
  state.counters["cluster_bytes"] = cluster_bytes;
}

void BM_DosSequentialRead2KClusters(benchmark::State& state) {
  sequential_read(state, 64 * image::MIB, 2048);
}
void BM_DosSequentialRead32KClusters(benchmark::State& state) {
  // 160 MiB makes about 5120 clusters of 32 KiB, above the 4085 that FAT16 needs; the 64 MiB of
  // the other case would make only about 2048.
  sequential_read(state, 160 * image::MIB, 32768);
}

BENCHMARK(BM_DosSequentialRead2KClusters);
BENCHMARK(BM_DosSequentialRead32KClusters);

}  // namespace
