#include "reliability/fuzz_bodies.h"

#include <algorithm>
#include <map>
#include <memory>
#include <string>

#include "machine/dos/short_name.h"
#include "machine/fat/block_device.h"
#include "machine/front/key_script.h"
#include "machine/machine.h"
#include "shell/program.h"

namespace reliability::fuzz {
namespace {

constexpr uint8_t ALL_ENTRIES_MASK = 0x16;  // hidden, system, directories and normal files
constexpr uint8_t ATTRIBUTE_DIRECTORY = 0x10;
constexpr uint32_t DEEPEST_LEVEL = 6;
constexpr uint32_t MOST_ENTRIES = 2048;
constexpr uint32_t MOST_BYTES_READ = 1u << 20;
constexpr uint16_t READ_CHUNK_BYTES = 4096;
constexpr uint16_t WRITTEN_BYTES = 5000;

// Start-up; views of the root and of \SUB; D of \SUB and of the root; C of
// \SUB\DEEP; X. Each step ends with an Esc, which a failure's key prompt
// takes and the menu ignores.
constexpr const char* PROGRAM_KEYS =
    "v1\\{Enter}{End}{PgUp}{Up}{Esc}{Esc}"
    "v1\\SUB{Enter}{PgDn}{End}{Esc}{Esc}"
    "dSUB\\X.BU{Enter}\\SUB{Enter}{Esc}"
    "dSUB\\ROOT.BU{Enter}\\{Enter}{Esc}"
    "cSUB\\DEEP.HEX{Enter}SUB\\DEEP{Enter}{Esc}"
    "x{Esc}x";

uint32_t boot_u16(const std::vector<uint8_t>& disk, size_t offset) {
  return disk.size() > offset + 1 ? disk[offset] | (disk[offset + 1] << 8) : 0;
}

// The disk as the boot sector describes it, holding the input's bytes and
// zeros behind them, without taking memory for the zeros: a volume may
// declare gigabytes.
class SparseDisk final : public machine::fat::BlockDevice {
 public:
  SparseDisk(std::vector<uint8_t> prefix, uint32_t sector_bytes, uint64_t sector_count)
      : prefix_(std::move(prefix)), sector_bytes_(sector_bytes), sector_count_(sector_count) {}

  uint32_t sector_size_bytes() const override { return sector_bytes_; }
  uint64_t sector_count() const override { return sector_count_; }
  bool is_read_only() const override { return false; }
  machine::fat::DeviceStatus read_sectors(uint64_t first, uint32_t count, uint8_t* out) override {
    if (!contains(first, count)) return machine::fat::DeviceStatus::OUT_OF_RANGE;
    for (uint64_t sector = first; sector < first + count; ++sector, out += sector_bytes_) {
      auto written = written_.find(sector);
      if (written != written_.end()) {
        std::copy(written->second.begin(), written->second.end(), out);
        continue;
      }
      const uint64_t at = sector * sector_bytes_;
      const uint64_t held =
          at < prefix_.size() ? std::min<uint64_t>(sector_bytes_, prefix_.size() - at) : 0;
      std::copy_n(prefix_.begin() + static_cast<long>(held == 0 ? 0 : at), held, out);
      std::fill(out + held, out + sector_bytes_, 0);
    }
    return machine::fat::DeviceStatus::OK;
  }
  machine::fat::DeviceStatus write_sectors(uint64_t first, uint32_t count,
                                           const uint8_t* in) override {
    if (!contains(first, count)) return machine::fat::DeviceStatus::OUT_OF_RANGE;
    for (uint64_t sector = first; sector < first + count; ++sector, in += sector_bytes_) {
      written_[sector].assign(in, in + sector_bytes_);
    }
    return machine::fat::DeviceStatus::OK;
  }

 private:
  std::vector<uint8_t> prefix_;
  uint32_t sector_bytes_;
  uint64_t sector_count_;
  std::map<uint64_t, std::vector<uint8_t>> written_;
};

uint32_t sector_size_of(const std::vector<uint8_t>& disk) {
  const uint32_t declared = boot_u16(disk, 11);
  for (uint32_t size : {512u, 1024u, 2048u, 4096u}) {
    if (declared == size) return size;
  }
  return 512;
}

machine::MachineConfig fixed_config() {
  machine::MachineConfig config;
  config.clock = machine::DosClock{};
  return config;
}

struct Walk {
  machine::dos::DosServices& dos;
  uint32_t entries = 0;
  uint32_t bytes_read = 0;
};

void read_whole_file(Walk& walk, const std::string& path) {
  platform::DosResult<uint16_t> opened =
      walk.dos.open_file(path.c_str(), platform::OpenAccess::READ);
  if (!opened.ok()) return;
  std::vector<uint8_t> chunk(READ_CHUNK_BYTES);
  while (walk.bytes_read < MOST_BYTES_READ) {
    platform::DosResult<uint16_t> read =
        walk.dos.read_file(opened.value, READ_CHUNK_BYTES, chunk.data());
    if (!read.ok() || read.value == 0) break;
    walk.bytes_read += read.value;
  }
  walk.dos.move_file_pointer(opened.value, platform::SeekMethod::FROM_END, -1);
  walk.dos.read_file(opened.value, 1, chunk.data());
  walk.dos.close_file(opened.value);
}

// Lists a directory whole before going down, since the search state is one.
void walk_directory(Walk& walk, const std::string& directory, uint32_t level) {
  struct Found {
    std::string name;
    uint8_t attribute;
  };
  std::vector<Found> found;
  const std::string pattern = directory + "\\*.*";
  platform::DosError searched = walk.dos.find_first(pattern.c_str(), ALL_ENTRIES_MASK);
  while (searched == platform::DosError::NONE && walk.entries < MOST_ENTRIES) {
    ++walk.entries;
    if (const auto& entry = walk.dos.last_found()) {
      found.push_back({machine::dos::display_name(entry->name), entry->attribute});
    }
    searched = walk.dos.find_next();
  }
  for (const Found& entry : found) {
    if (entry.name == "." || entry.name == "..") continue;
    const std::string path = directory + "\\" + entry.name;
    if ((entry.attribute & ATTRIBUTE_DIRECTORY) != 0) {
      if (level < DEEPEST_LEVEL) walk_directory(walk, path, level + 1);
    } else {
      read_whole_file(walk, path);
    }
  }
}

// A new file on whatever the FATs say is free, read back.
void write_a_file(Walk& walk) {
  platform::DosResult<uint16_t> created =
      walk.dos.create_file("\\FUZZ.TMP", platform::FILE_ATTRIBUTE_ARCHIVE);
  if (!created.ok()) return;
  std::vector<uint8_t> bytes(WRITTEN_BYTES, 0x5A);
  walk.dos.write_file(created.value, WRITTEN_BYTES, bytes.data());
  walk.dos.close_file(created.value);
  read_whole_file(walk, "\\FUZZ.TMP");
}

}  // namespace

std::unique_ptr<machine::fat::BlockDevice> make_disk(const uint8_t* data, size_t size) {
  std::vector<uint8_t> prefix(data, data + std::min(size, MAX_INPUT_BYTES));
  const uint32_t sector_bytes = sector_size_of(prefix);
  uint64_t sectors = boot_u16(prefix, 19);
  if (sectors == 0) sectors = boot_u16(prefix, 32) | (uint64_t{boot_u16(prefix, 34)} << 16);
  // Without a size of its own the disk is the input.
  if (sectors == 0) sectors = prefix.size() / sector_bytes;
  if (sectors == 0) return nullptr;
  return std::make_unique<SparseDisk>(std::move(prefix), sector_bytes, sectors);
}

BodyOutcome walk_volume_through_dos(const uint8_t* data, size_t size) {
  BodyOutcome outcome;
  std::unique_ptr<machine::fat::BlockDevice> disk = make_disk(data, size);
  if (!disk) return outcome;
  machine::MachineStart started = machine::Machine::on_volume(*disk, fixed_config());
  if (!started.machine) return outcome;
  outcome.mounted = true;
  Walk walk{started.machine->dos()};
  try {
    walk_directory(walk, "", 0);
    write_a_file(walk);
  } catch (const machine::PowerCut&) {
    // No knob cuts the power here; a service that did would be a fault.
    outcome.power_cut = true;
  }
  outcome.entries_found = walk.entries;
  return outcome;
}

BodyOutcome run_folioglyph_on_volume(const uint8_t* data, size_t size) {
  BodyOutcome outcome;
  std::unique_ptr<machine::fat::BlockDevice> disk = make_disk(data, size);
  if (!disk) return outcome;
  machine::MachineStart started = machine::Machine::on_volume(*disk, fixed_config());
  if (!started.machine) return outcome;
  outcome.mounted = true;
  static const std::vector<platform::KeyWord> keys =
      machine::front::parse_key_script(PROGRAM_KEYS).keys;
  machine::RunResult result = started.machine->run_with_keys(folioglyph::run, keys);
  outcome.power_cut = result.power_cut;
  outcome.exit_code = result.exit_code;
  return outcome;
}

}  // namespace reliability::fuzz
