// The machine on a read-only host folder: a file of its own, so that a build
// without the host folder drive (the web page) leaves it out.

#include "machine/dos/host_folder_drive.h"
#include "machine/pc/machine.h"

namespace machine {

MachineStart Machine::on_host_folder(const std::filesystem::path& folder,
                                     const MachineConfig& config) {
  std::unique_ptr<Machine> machine(new Machine(config));
  dos::HostFolderOpening opened = dos::HostFolderDrive::open(folder);
  if (!opened.drive) return {nullptr, opened.error};
  machine->drive_ = std::move(opened.drive);
  if (std::string error = machine->start_dos(); !error.empty()) return {nullptr, error};
  return {std::move(machine), {}};
}

}  // namespace machine
