#pragma once
// A whole PC on one drive: the BIOS with its arena and screen, the console
// and memory blocks beside it, and the DOS services on a FAT volume or a
// read-only host folder. The host programs and the tests build one:
//
//   auto started = Machine::on_volume(device, config);     // device outlives it
//   if (!started.machine) report(started.error);
//   RunResult result = started.machine->run_with_keys(folioglyph::run, keys);

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "machine/bios/bios_services.h"
#include "machine/bios/console_services.h"
#include "machine/dos/dos_services.h"
#include "machine/dos/drive.h"
#include "machine/dos/fat_drive.h"
#include "machine/fat/block_device.h"
#include "machine/bios/machine_config.h"
#include "machine/bios/power_cut.h"
#include "platform/platform.h"

namespace machine {

class Machine;

struct MachineStart {
  std::unique_ptr<Machine> machine;  // null on failure
  std::string error;                 // one line for the user on failure
};

struct RunResult {
  bool power_cut = false;  // the keys ran out while the program waited, or a knob cut it
  int exit_code = 0;       // the program's own, when it ended
  uint64_t unread_keys = 0;
};

class Machine {
 public:
  // The FAT12/FAT16 volume on device (its sector 0 is the boot sector).
  static MachineStart on_volume(fat::BlockDevice& device, const MachineConfig& config);
  // A host folder as a read-only drive.
  static MachineStart on_host_folder(const std::filesystem::path& folder,
                                     const MachineConfig& config);
  ~Machine();
  Machine(const Machine&) = delete;
  Machine& operator=(const Machine&) = delete;

  platform::Platform& platform() { return *platform_; }
  bios::BiosServices& bios() { return bios_; }
  bios::ConsoleServices& console() { return console_; }
  dos::DosServices& dos() { return *dos_; }
  dos::Drive& drive() { return *drive_; }
  // The FAT drive, or null on a host folder.
  dos::FatDrive* fat_drive() { return fat_drive_; }
  PowerSwitch& power() { return power_; }
  const MachineConfig& config() const { return config_; }

  // Runs the program headless on these keys (for tests): a key wait after the
  // last key cuts the power, as a key script's end does.
  RunResult run_with_keys(platform::ProgramEntry entry, std::vector<platform::KeyWord> keys);

 private:
  explicit Machine(const MachineConfig& config);
  std::string start_dos();

  MachineConfig config_;
  PowerSwitch power_;
  bios::BiosServices bios_;
  bios::ConsoleServices console_;
  std::unique_ptr<dos::Drive> drive_;
  dos::FatDrive* fat_drive_ = nullptr;
  std::unique_ptr<dos::DosServices> dos_;
  std::optional<platform::Platform> platform_;  // once the DOS services have started
};

}  // namespace machine
