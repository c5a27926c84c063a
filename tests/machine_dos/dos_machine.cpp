/*
 * Puts DOS file services on top of a block device for tests. Both factories construct the object
 * first and then run start(), which mounts the drive before it starts the services on it; a
 * machine is handed out only when both steps succeeded, otherwise the caller gets null and a
 * recorded test failure. The read and write helpers work through the services' handles, while the
 * volume functions near the end format memory devices that on_device can then mount.
 */
#include "dos_machine.h"

#include <gtest/gtest.h>

#include "machine/fat/open_volume.h"
#include "support/outside_tools.h"

namespace machine::dos::testing {

MachineConfig test_config() {
  MachineConfig config;
  config.clock = DosClock{2026, 3, 14, 15, 9, 26};
  return config;
}

// memory_ is built over arena_'s buffer, so arena_ has to stay declared before it in the class and
// must not be resized later. device_ refers to what owned_device_ holds, or to a device the caller
// keeps alive when owned_device_ is null.
DosMachine::DosMachine(std::unique_ptr<fat::BlockDevice> owned_device, fat::BlockDevice& device,
                       MachineConfig config)
    : owned_device_(std::move(owned_device)),
      device_(device),
      config_(std::make_unique<MachineConfig>(std::move(config))),
      arena_(platform::ARENA_BYTES),
      memory_(arena_.data(), arena_.size()) {}

bool DosMachine::start() {
  auto drive = FatDrive::mount(device_, *config_, power_);
  if (!drive) {
    ADD_FAILURE() << "mount: " << drive.error();
    return false;
  }
  drive_ = std::move(drive).value();
  // Called while no services exist yet, so the sectors they transfer during their own start come
  // after it.
  drive_->gate().log().collect();
  auto started = DosServices::start(*drive_, *config_, power_, console_, memory_);
  if (!started.services) {
    ADD_FAILURE() << "start: " << started.error;
    return false;
  }
  services_ = std::move(started.services);
  return true;
}

std::unique_ptr<DosMachine> DosMachine::on_image(const std::string& path, MachineConfig config) {
  auto volume = fat::open_volume(path, std::nullopt);
  if (!volume) {
    ADD_FAILURE() << "open_volume: " << volume.error();
    return nullptr;
  }
  std::unique_ptr<fat::BlockDevice> device = std::move(volume.value().device);
  // Taken before the pointer is moved into the machine. Moving the unique_ptr leaves the device at
  // its address, so the reference stays good.
  fat::BlockDevice& device_reference = *device;
  std::unique_ptr<DosMachine> machine(
      new DosMachine(std::move(device), device_reference, std::move(config)));
  if (!machine->start()) return nullptr;
  return machine;
}

std::unique_ptr<DosMachine> DosMachine::on_device(fat::BlockDevice& device, MachineConfig config) {
  std::unique_ptr<DosMachine> machine(new DosMachine(nullptr, device, std::move(config)));
  if (!machine->start()) return nullptr;
  return machine;
}

std::vector<uint8_t> DosMachine::read_all(const std::string& dos_path) {
  std::vector<uint8_t> bytes;
  const auto handle = services_->open_file(dos_path.c_str(), platform::OpenAccess::READ);
  if (!handle.ok()) {
    ADD_FAILURE() << "open " << dos_path << ": error " << static_cast<int>(handle.error);
    return bytes;
  }
  std::vector<uint8_t> block(20000);
  while (true) {
    const auto read = services_->read_file(handle.value, 20000, block.data());
    if (!read.ok()) {
      ADD_FAILURE() << "read " << dos_path << ": error " << static_cast<int>(read.error);
      break;
    }
    bytes.insert(bytes.end(), block.begin(), block.begin() + read.value);
    // A short read marks the end of the file. 45000 bytes arrive as 20000, 20000 and 5000; exactly
    // 40000 bytes need a third read that returns 0.
    if (read.value < 20000) break;
  }
  EXPECT_EQ(services_->close_file(handle.value), platform::DosError::NONE) << dos_path;
  return bytes;
}

platform::DosError DosMachine::write_all(const std::string& dos_path,
                                         const std::vector<uint8_t>& bytes, uint16_t chunk_bytes) {
  const auto handle = services_->create_file(dos_path.c_str(), platform::FILE_ATTRIBUTE_ARCHIVE);
  if (!handle.ok()) return handle.error;
  size_t done = 0;
  while (done < bytes.size()) {
    // The minimum is taken in size_t before narrowing: with 70000 bytes left, a cast done first
    // would give 4464. chunk_bytes must be at least 1, because a count of 0 would not advance
    // done.
    const auto count = static_cast<uint16_t>(std::min<size_t>(chunk_bytes, bytes.size() - done));
    const auto written = services_->write_file(handle.value, count, bytes.data() + done);
    if (!written.ok()) {
      services_->close_file(handle.value);
      return written.error;
    }
    done += written.value;
    if (written.value < count) break;
  }
  const platform::DosError closed = services_->close_file(handle.value);
  // A write that took fewer bytes than asked without an error means the volume is full. The handle
  // is closed by now, and this answer goes ahead of the close result.
  if (done < bytes.size()) return platform::DosError::DISK_FULL;
  return closed;
}

std::vector<uint8_t> pattern_bytes(size_t count, uint32_t seed) {
  std::vector<uint8_t> bytes(count);
  uint32_t state = seed * 2654435761u + 12345;
  for (size_t i = 0; i < count; ++i) {
    state = state * 1103515245u + 12345;
    // The shifted index changes the pattern per 512-byte stretch: position 511 is mixed with 0,
    // position 512 with 1. Unsigned arithmetic wraps, so the same seed gives the same bytes again
    // for comparison.
    bytes[i] = static_cast<uint8_t>((state >> 16) ^ (i >> 9));
  }
  return bytes;
}

namespace {

MemoryVolume format_memory(const fat::Result<image::VolumeLayout>& layout) {
  MemoryVolume volume;
  if (!layout) {
    ADD_FAILURE() << "layout: " << layout.error();
    return volume;
  }
  // The device lives on the heap, so returning the struct by value does not move it away from
  // under the builder. If formatting fails, the device is set but the builder stays empty.
  volume.device =
      std::make_unique<fat::MemoryDevice>(layout->bytes_per_sector, layout->total_sectors);
  auto builder = image::VolumeBuilder::format(*volume.device, *layout);
  if (!builder) {
    ADD_FAILURE() << "format: " << builder.error();
    return volume;
  }
  volume.builder.emplace(std::move(builder).value());
  return volume;
}

}  // namespace

MemoryVolume memory_floppy(image::Floppy floppy, const image::LayoutOptions& options) {
  return format_memory(image::floppy_layout(floppy, options));
}

MemoryVolume memory_fat16(uint64_t size_bytes, const image::LayoutOptions& options) {
  return format_memory(image::fat16_layout(size_bytes, options));
}

bool save_device(const fat::MemoryDevice& device, const std::string& path) {
  return outside::write_file_bytes(path, device.bytes());
}

}  // namespace machine::dos::testing
