#pragma once
// A small machine for the DOS-service tests: a volume (in memory or an image
// file), the FAT drive on it, the services, an arena and a recording console.
//
//   auto machine = DosMachine::on_image(path);      // or on_memory(layout)
//   auto handle = machine->dos().open_file("\\A.TXT", platform::OpenAccess::READ);
//   EXPECT_EQ(machine->read_all("\\A.TXT"), expected);
//
// An image file stays locked while the machine lives: destroy it before the
// outside tools look at the image.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "machine/bios/console_and_memory.h"
#include "machine/bios/machine_config.h"
#include "machine/bios/power_cut.h"
#include "machine/dos/dos_services.h"
#include "machine/dos/fat_drive.h"
#include "machine/fat/block_device.h"
#include "machine/fat/memory_device.h"
#include "machine/image/volume_builder.h"
#include "platform/dos.h"
#include "platform/memory.h"

namespace machine::dos::testing {

class RecordingConsole final : public ConsoleAndMemory {
 public:
  void display_character(uint8_t character) override { shown += static_cast<char>(character); }
  void display_string(const uint8_t* text) override {
    while (*text != '$') shown += static_cast<char>(*text++);
  }
  platform::DosResult<uint16_t> resize_memory(uint16_t segment, uint16_t paragraphs) override {
    resized.push_back({segment, paragraphs});
    return platform::DosResult<uint16_t>::success(paragraphs);
  }
  platform::DosResult<uint16_t> allocate_memory(uint16_t paragraphs) override {
    allocated.push_back(paragraphs);
    return platform::DosResult<uint16_t>::success(0x2000);
  }
  uint16_t program_segment() override { return 0x1000; }

  std::string shown;
  std::vector<std::pair<uint16_t, uint16_t>> resized;
  std::vector<uint16_t> allocated;
};

// The clock every test machine uses, so that written entries repeat.
MachineConfig test_config();

class DosMachine {
 public:
  // Mounts the image file (read/write, locked). Null, with a test failure, when it cannot.
  static std::unique_ptr<DosMachine> on_image(const std::string& path,
                                              MachineConfig config = test_config());
  // Mounts a device the test keeps (it outlives the machine).
  static std::unique_ptr<DosMachine> on_device(fat::BlockDevice& device,
                                               MachineConfig config = test_config());

  DosServices& dos() { return *services_; }
  FatDrive& drive() { return *drive_; }
  platform::Memory& memory() { return memory_; }
  PowerSwitch& power() { return power_; }
  RecordingConsole& console() { return console_; }
  const MachineConfig& config() const { return *config_; }
  // The sector log, collected from the start of the program.
  const std::vector<std::string>& io_log() { return drive_->gate().log().lines(); }

  // The whole file through open / read (20000-byte reads) / close; a failed
  // step is a test failure and gives what was read so far.
  std::vector<uint8_t> read_all(const std::string& dos_path);
  // Creates (or truncates) the file and writes the bytes in writes of at
  // most chunk_bytes, then closes it. Returns the first error, or NONE.
  platform::DosError write_all(const std::string& dos_path, const std::vector<uint8_t>& bytes,
                               uint16_t chunk_bytes = 20000);

 private:
  DosMachine(std::unique_ptr<fat::BlockDevice> owned_device, fat::BlockDevice& device,
             MachineConfig config);
  bool start();

  std::unique_ptr<fat::BlockDevice> owned_device_;
  fat::BlockDevice& device_;
  std::unique_ptr<MachineConfig> config_;
  PowerSwitch power_;
  RecordingConsole console_;
  std::vector<uint8_t> arena_;
  platform::Memory memory_;
  std::unique_ptr<FatDrive> drive_;
  std::unique_ptr<DosServices> services_;
};

// Bytes that differ from position to position, so that a misplaced cluster shows.
std::vector<uint8_t> pattern_bytes(size_t count, uint32_t seed = 1);

// An in-memory volume with a builder over it.
struct MemoryVolume {
  std::unique_ptr<fat::MemoryDevice> device;
  std::optional<image::VolumeBuilder> builder;
};
MemoryVolume memory_floppy(image::Floppy floppy = image::Floppy::SIZE_1440K,
                           const image::LayoutOptions& options = {});
MemoryVolume memory_fat16(uint64_t size_bytes, const image::LayoutOptions& options = {});

// The device's bytes written to path (for fsck.fat and mtools).
bool save_device(const fat::MemoryDevice& device, const std::string& path);

// Builder options that set just the entry's attribute byte.
inline image::EntryOptions with_attributes(uint8_t attributes) {
  image::EntryOptions options;
  options.attributes = attributes;
  return options;
}

// A packet for count sectors from first_sector, transferred at segment:0000.
inline platform::SectorPacket sector_packet(uint32_t first_sector, uint16_t count,
                                            uint16_t segment) {
  platform::SectorPacket packet;
  packet.first_sector = first_sector;
  packet.sector_count = count;
  packet.transfer_buffer = {0, segment};
  return packet;
}

// Passes every transfer to another device; tests override what they watch.
class ForwardingDevice : public fat::BlockDevice {
 public:
  explicit ForwardingDevice(fat::BlockDevice& base) : base_(base) {}
  uint32_t sector_size_bytes() const override { return base_.sector_size_bytes(); }
  uint64_t sector_count() const override { return base_.sector_count(); }
  bool is_read_only() const override { return base_.is_read_only(); }
  fat::DeviceStatus read_sectors(uint64_t first, uint32_t count, uint8_t* out) override {
    return base_.read_sectors(first, count, out);
  }
  fat::DeviceStatus write_sectors(uint64_t first, uint32_t count, const uint8_t* in) override {
    return base_.write_sectors(first, count, in);
  }

 private:
  fat::BlockDevice& base_;
};

}  // namespace machine::dos::testing
