/*
 * Joins a device, a power switch and an optional journal behind one sector gate. A caller attaches
 * the journal first, then writes inside until_power_cut and asks journal_error afterwards, since a
 * journal can also fail during the writes.
 */
#include "apps/folioprep_gate.h"

#include <cstdio>

#include "machine/front/exit_status.h"

namespace apps {

// The gate is given power_, so that member has to stay declared before gate_.
FolioprepGate::FolioprepGate(machine::fat::BlockDevice& device,
                             const machine::MachineConfig& machine)
    : device_(device), gate_(device, machine, power_) {
  gate_.arm();
}

std::optional<std::string> FolioprepGate::attach_journal(const std::string& journal_path,
                                                         const std::string& image,
                                                         const std::string& command_line) {
  if (device_.is_read_only()) return image + " cannot be written";
  auto writer = machine::journal::JournalWriter::prepare_for_run(journal_path, device_, image,
                                                                 "folioprep", command_line);
  if (!writer) return writer.error();
  journal_ = std::move(writer.value());
  // The gate gets a bare pointer, while journal_ keeps the writer alive.
  gate_.attach_journal(journal_.get());
  return std::nullopt;
}

std::optional<std::string> FolioprepGate::journal_error(const std::string& image) const {
  if (journal_ == nullptr || journal_->error().empty()) return std::nullopt;
  return journal_->error() + "; nothing written to " + image;
}

int FolioprepGate::until_power_cut(const std::string& image, const std::function<int()>& writes) {
  try {
    return writes();
  } catch (const machine::PowerCut&) {
    // Only a power cut is caught here; other exceptions pass on to the caller. The count comes
    // from the gate.
    std::fprintf(stderr, "folioprep: %s: the power was cut after %llu sector writes\n",
                 image.c_str(), static_cast<unsigned long long>(gate_.sector_writes()));
    return machine::front::EXIT_POWER_CUT;
  }
}

std::string cannot_write_the_image(const std::string& image) {
  return image + ": cannot write the image";
}

}  // namespace apps
