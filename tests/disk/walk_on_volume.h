#pragma once
// The directory walk on the real machine, in-process: a FAT12 image made by
// mkfs.fat and mtools, its POINTER file installed by folioprep, the program
// started on it, and ask_target_directory called on its own with the keys
// of one typed line. Every absolute write and every read of \POINTER is
// counted on the way to the machine's DOS.
//
//   \WORK        DOCS (ARCHIVE), MYDOCS, NOTES.TXT (a file of text)
//   \DOS, \LONGDIRN.AM, \SUB (X)
//   \BIG         the 700th entry is LEVEL2, whose 700th entry is LEVEL3
//   \EDGE        1,200 entries: exactly two blocks of 19,200 bytes

#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "backup/fat_image_reader.h"
#include "backup/test_volumes.h"
#include "machine/bios/key_source.h"
#include "machine/fat/memory_device.h"
#include "machine/front/observed_dos.h"
#include "machine/pc/machine.h"
#include "shared/abort.h"
#include "shell/program.h"
#include "support/fake_platform.h"

namespace walk_volume {

inline ::testing::AssertionResult build_walk_image(const std::string& image) {
  using volumes::add_empty_files;
  using volumes::ran;
  if (auto made = ran(outside::mkfs_fat(image, 1440, {"-F", "12"}), "mkfs.fat"); !made) return made;
  for (const char* directory : {"\\WORK", "\\WORK\\DOCS", "\\WORK\\DOCS\\ARCHIVE", "\\WORK\\MYDOCS",
                                "\\DOS", "\\LONGDIRN.AM", "\\SUB", "\\SUB\\X", "\\BIG", "\\EDGE"}) {
    if (auto made = ran(outside::mmd(image, directory), "mmd"); !made) return made;
  }
  outside::TempDir host;
  std::string notes = host.file("notes.txt");
  outside::write_file_bytes(notes, "These are notes, not directory entries.\r\n");
  if (auto copied = ran(outside::mcopy_in(image, notes, "\\WORK\\NOTES.TXT"), "mcopy"); !copied) {
    return copied;
  }
  // "." and "..", 697 files, then the next level as the 700th entry.
  for (const std::string level : {"\\BIG", "\\BIG\\LEVEL2"}) {
    if (auto added = add_empty_files(image, level, "F", 1, 697); !added) return added;
    std::string next = level == "\\BIG" ? "\\BIG\\LEVEL2" : "\\BIG\\LEVEL2\\LEVEL3";
    if (auto made = ran(outside::mmd(image, next), "mmd"); !made) return made;
    if (auto added = add_empty_files(image, level, "G", 1, 100); !added) return added;
  }
  if (auto added = add_empty_files(image, "\\BIG\\LEVEL2\\LEVEL3", "H", 1, 5); !added) return added;
  if (auto added = add_empty_files(image, "\\EDGE", "E", 1, 1198); !added) return added;
  return runner::install_pointer(image);
}

// The template image, built once per test program.
class WalkImage {
 public:
  static WalkImage& get() {
    static WalkImage image;
    return image;
  }
  ::testing::AssertionResult built() const { return built_; }
  const std::vector<uint8_t>& bytes() const { return bytes_; }
  const std::string& path() const { return path_; }

 private:
  WalkImage() : path_(dir_.file("walk.img")) {
    built_ = runner::binaries_built();
    if (built_) built_ = build_walk_image(path_);
    if (built_) bytes_ = outside::read_file_bytes(path_);
  }
  outside::TempDir dir_;
  std::string path_;
  ::testing::AssertionResult built_ = ::testing::AssertionSuccess();
  std::vector<uint8_t> bytes_;
};

class NoObserver final : public machine::bios::ServiceObserver {
 public:
  void service_called() override {}
};

// The machine's DOS, counting what the walk does through it.
class CountingDos final : public machine::front::ObservedDos {
 public:
  CountingDos(platform::Dos& dos, NoObserver& observer) : ObservedDos(dos, observer) {}

  platform::DosResult<uint16_t> open_file(const char* name, platform::OpenAccess access) override {
    platform::DosResult<uint16_t> opened = ObservedDos::open_file(name, access);
    if (opened.ok() && std::string(name) == "\\POINTER") pointer_handle = opened.value;
    return opened;
  }
  platform::DosResult<uint16_t> read_file(uint16_t handle, uint16_t count,
                                          uint8_t* buffer) override {
    platform::DosResult<uint16_t> read = ObservedDos::read_file(handle, count, buffer);
    if (handle == pointer_handle) pointer_reads.push_back(read.value);
    return read;
  }
  platform::AbsoluteDiskError absolute_write(uint8_t drive,
                                             const platform::SectorPacket& packet) override {
    ++absolute_writes;
    return ObservedDos::absolute_write(drive, packet);
  }

  uint16_t pointer_handle = 0xFFFF;
  std::vector<uint16_t> pointer_reads;  // bytes returned by each read of \POINTER
  unsigned absolute_writes = 0;
};

class TypedKeys final : public machine::bios::KeySource {
 public:
  explicit TypedKeys(machine::PowerSwitch& power) : power_(power) {}
  platform::KeyWord wait_for_key() override {
    if (keys.empty()) power_.cut();
    platform::KeyWord key = keys.front();
    keys.pop_front();
    return key;
  }
  std::deque<platform::KeyWord> keys;

 private:
  machine::PowerSwitch& power_;
};

// One program started on a fresh copy of the template.
class WalkOnVolume {
 public:
  explicit WalkOnVolume(const std::string& start_directory)
      : device_(512, WalkImage::get().bytes()) {
    machine::MachineConfig config;
    config.start_directory = start_directory;
    machine::MachineStart started = machine::Machine::on_volume(device_, config);
    if (!started.machine) {
      ADD_FAILURE() << started.error;
      return;
    }
    machine_ = std::move(started.machine);
    dos_ = std::make_unique<CountingDos>(machine_->platform().dos, observer_);
    platform_ =
        std::make_unique<platform::Platform>(platform::Platform{*dos_, machine_->platform().bios});
    program_ = std::make_unique<folioglyph::Program>(*platform_);
    keys_ = std::make_unique<TypedKeys>(machine_->power());
    machine_->bios().attach_key_source(keys_.get());
    EXPECT_EQ(program_->startup(), folioglyph::StartupResult::MAIN_LOOP);
    dos_->absolute_writes = 0;
    dos_->pointer_reads.clear();
  }
  ~WalkOnVolume() {
    if (machine_) machine_->bios().attach_key_source(nullptr);
  }
  WalkOnVolume(const WalkOnVolume&) = delete;
  WalkOnVolume& operator=(const WalkOnVolume&) = delete;

  bool ready() const { return program_ != nullptr; }
  folioglyph::Program& program() { return *program_; }
  CountingDos& dos() { return *dos_; }
  // The volume as it stands now, read by the test's own reader.
  fat_image::Image image() {
    std::string path = dir_.file("now.img");
    outside::write_file_bytes(path, device_.bytes());
    return *fat_image::Image::load(path);
  }

  enum class Ended { RETURNED, ABANDONED };
  // Types the line and Enter (and a key for a "PRESS ANY KEY"), then walks.
  Ended walk(const std::string& line) {
    for (platform::KeyWord key : fake::typed_keys(line)) keys_->keys.push_back(key);
    keys_->keys.push_back(fake::KEY_ENTER);
    keys_->keys.push_back(fake::typed_key('k'));
    try {
      program_->dir_walk.ask_target_directory();
      return Ended::RETURNED;
    } catch (const folioglyph::AbortToMainLoop&) {
      return Ended::ABANDONED;
    }
  }
  // The screen's 25 rows, trimmed, for messages.
  std::string screen_text() {
    std::string text;
    platform::TextMemory& memory = program_->screen.text_memory();
    for (uint32_t row = 0; row < 25; ++row) {
      std::string line;
      for (uint32_t column = 0; column < 80; ++column) {
        line += static_cast<char>(memory.cells()[(row * 80 + column) * 2]);
      }
      text += line.erase(line.find_last_not_of(' ') + 1) + "\n";
    }
    return text;
  }

 private:
  outside::TempDir dir_;
  machine::fat::MemoryDevice device_;
  std::unique_ptr<machine::Machine> machine_;
  NoObserver observer_;
  std::unique_ptr<CountingDos> dos_;
  std::unique_ptr<platform::Platform> platform_;
  std::unique_ptr<folioglyph::Program> program_;
  std::unique_ptr<TypedKeys> keys_;
};

}  // namespace walk_volume
