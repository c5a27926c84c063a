/*
 * Builds a machine on a FAT volume or a host folder and runs a program on it with a fixed list of
 * keys. Both factories make the Machine first, open the drive, and then call start_dos, which
 * needs drive_ in place. A failure at either step returns an error text and a null machine, and
 * the half-built one is destroyed. run_with_keys uses platform_, which start_dos fills in last.
 */
#include "machine/machine.h"

#include <utility>

#include "machine/bios/key_source.h"
#include "machine/dos/host_folder_drive.h"

namespace machine {
namespace {

// The keys of a test, one per read; a read after the last cuts the power.
class QueuedKeys final : public bios::KeySource {
 public:
  QueuedKeys(std::vector<platform::KeyWord> keys, PowerSwitch& power)
      : keys_(std::move(keys)), power_(power) {}
  platform::KeyWord wait_for_key() override {
    // Relies on cut() leaving by exception: if it returned, the next line would read past the end
    // of keys_.
    if (next_ == keys_.size()) power_.cut();
    return keys_[next_++];
  }
  uint64_t unread() const { return keys_.size() - next_; }

 private:
  std::vector<platform::KeyWord> keys_;
  PowerSwitch& power_;
  size_t next_ = 0;
};

}  // namespace

Machine::Machine(const MachineConfig& config)
    : config_(config), bios_(power_, config_), console_(bios_, config_) {}

Machine::~Machine() = default;

std::string Machine::start_dos() {
  dos::DosStart started =
      dos::DosServices::start(*drive_, config_, power_, console_, bios_.memory());
  if (!started.services) return started.error;
  dos_ = std::move(started.services);
  platform_.emplace(platform::Platform{*dos_, bios_});
  return {};
}

MachineStart Machine::on_volume(fat::BlockDevice& device, const MachineConfig& config) {
  std::unique_ptr<Machine> machine(new Machine(config));
  auto mounted = dos::FatDrive::mount(device, machine->config_, machine->power_);
  if (!mounted) return {nullptr, mounted.error()};
  // Taken before the move below empties the result. fat_drive_ only borrows the drive; drive_ owns
  // it.
  machine->fat_drive_ = mounted->get();
  machine->drive_ = std::move(mounted.value());
  if (std::string error = machine->start_dos(); !error.empty()) return {nullptr, error};
  return {std::move(machine), {}};
}

MachineStart Machine::on_host_folder(const std::filesystem::path& folder,
                                     const MachineConfig& config) {
  std::unique_ptr<Machine> machine(new Machine(config));
  dos::HostFolderOpening opened = dos::HostFolderDrive::open(folder);
  if (!opened.drive) return {nullptr, opened.error};
  machine->drive_ = std::move(opened.drive);
  if (std::string error = machine->start_dos(); !error.empty()) return {nullptr, error};
  return {std::move(machine), {}};
}

RunResult Machine::run_with_keys(platform::ProgramEntry entry,
                                 std::vector<platform::KeyWord> keys) {
  QueuedKeys source(std::move(keys), power_);
  bios_.attach_key_source(&source);
  RunResult result;
  try {
    result.exit_code = entry(*platform_);
  } catch (const PowerCut&) {
    result.power_cut = true;
  }
  // Counted after a normal end and after a power cut alike.
  result.unread_keys = source.unread();
  // source is a local, so the BIOS must let go of it before this method returns.
  bios_.attach_key_source(nullptr);
  return result;
}

}  // namespace machine
