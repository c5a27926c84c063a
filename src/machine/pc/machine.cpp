/*
 * Builds a machine on a FAT volume, runs a program on it with scripted keys, and sees that the
 * writes its FAT drive holds back are handed over. That is done through a hook on key waits, at
 * the end of run_with_keys and in the destructor. Without a FAT drive fat_drive_ stays null and
 * the last two do nothing.
 */
#include "machine/pc/machine.h"

#include <utility>

#include "machine/front/scripted_key_source.h"

namespace machine {

Machine::Machine(const MachineConfig& config)
    : config_(config), bios_(power_, config_), console_(bios_, config_) {}

Machine::~Machine() {
  // What the run wrote reaches the volume before the run ends.
  if (fat_drive_ != nullptr) fat_drive_->hand_over_waiting_writes();
}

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
  machine->fat_drive_ = mounted->get();
  machine->drive_ = std::move(mounted.value());
  dos::FatDrive* drive = machine->fat_drive_;
  // The hook keeps the bare drive pointer, not the local machine, which is moved out below. The
  // pointer stays good because drive_ goes on owning the drive.
  machine->bios_.attach_key_wait_hook([drive] { drive->hand_over_waiting_writes(); });
  if (std::string error = machine->start_dos(); !error.empty()) return {nullptr, error};
  return {std::move(machine), {}};
}

RunResult Machine::run_with_keys(platform::ProgramEntry entry,
                                 std::vector<platform::KeyWord> keys) {
  // No trace: a key wait after the last key cuts the power, as a script's end does.
  front::ScriptedKeySource source(std::move(keys), bios_, nullptr);
  bios_.attach_key_source(&source);
  RunResult result;
  try {
    result.exit_code = entry(*platform_);
  } catch (const PowerCut&) {
    result.power_cut = true;
  }
  result.unread_keys = source.unread();
  bios_.attach_key_source(nullptr);
  // Reached after a power cut too, since the catch above ends the exception there.
  if (fat_drive_ != nullptr) fat_drive_->hand_over_waiting_writes();
  return result;
}

}  // namespace machine
