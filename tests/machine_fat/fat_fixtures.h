#pragma once
// Small fixtures shared by the volume tests: volumes built in memory with the
// builder, saved to a temporary image for the outside tools.

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "machine/fat/memory_device.h"
#include "machine/image/volume_builder.h"
#include "support/outside_tools.h"

namespace fat_test {

namespace fat = machine::fat;
namespace image = machine::image;

// A freshly formatted volume in memory, with its builder.
struct MemoryVolume {
  std::unique_ptr<fat::MemoryDevice> device;
  std::optional<image::VolumeBuilder> builder;

  fat::FatVolume& volume() { return builder->volume(); }
};

inline MemoryVolume format_memory(const image::VolumeLayout& layout) {
  MemoryVolume made;
  made.device = std::make_unique<fat::MemoryDevice>(layout.bytes_per_sector, layout.total_sectors);
  auto builder = image::VolumeBuilder::format(*made.device, layout);
  EXPECT_TRUE(builder.ok()) << builder.error();
  if (builder) made.builder.emplace(std::move(builder).value());
  return made;
}

inline MemoryVolume format_floppy(image::Floppy floppy, const image::LayoutOptions& options = {}) {
  auto layout = image::floppy_layout(floppy, options);
  EXPECT_TRUE(layout.ok()) << layout.error();
  return format_memory(layout.value());
}

inline MemoryVolume format_fat16(uint64_t size_bytes, const image::LayoutOptions& options = {}) {
  auto layout = image::fat16_layout(size_bytes, options);
  EXPECT_TRUE(layout.ok()) << layout.error();
  return format_memory(layout.value());
}

// Writes the device's bytes to dir/name and returns the path.
inline std::string save(const outside::TempDir& dir, const fat::MemoryDevice& device,
                        const std::string& name = "volume.img") {
  const std::string path = dir.file(name);
  EXPECT_TRUE(outside::write_file_bytes(path, device.bytes()));
  return path;
}

// fsck.fat -n on the device's bytes; the failure message carries its output.
inline ::testing::AssertionResult fsck_clean(const fat::MemoryDevice& device) {
  outside::TempDir dir;
  outside::CommandResult result = outside::fsck_fat_clean(save(dir, device));
  if (result.ok()) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "fsck.fat -n: " << result.output();
}

inline std::vector<uint8_t> bytes_of(std::string_view text) {
  return std::vector<uint8_t>(text.begin(), text.end());
}

// Deterministic bytes that differ from cluster to cluster.
inline std::vector<uint8_t> pattern_bytes(size_t size, uint32_t seed) {
  std::vector<uint8_t> bytes(size);
  uint32_t state = seed * 2654435761u + 1;
  for (uint8_t& byte : bytes) {
    state = state * 1103515245u + 12345u;
    byte = static_cast<uint8_t>(state >> 16);
  }
  return bytes;
}

}  // namespace fat_test
