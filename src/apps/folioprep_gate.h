#pragma once
// The way folioprep's writing commands (pointer, apply) reach a volume:
// through the hosts' sector gate, so that --cut-after-writes cuts their
// writes exactly as it cuts a program's, and with --journal through the
// journal, which records each sector's old bytes before it is written.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "machine/bios/machine_config.h"
#include "machine/bios/power_cut.h"
#include "machine/dos/sector_gate.h"
#include "machine/fat/block_device.h"
#include "machine/journal/journal_writer.h"

namespace apps {

class FolioprepGate {
 public:
  // The gate over device, armed; borrows both, which outlive it.
  FolioprepGate(machine::fat::BlockDevice& device, const machine::MachineConfig& machine);

  // Prepares the journal at journal_path for this run of folioprep on the
  // image (named image in messages) and attaches it to the gate; the
  // one-line error when the image cannot be written or the journal cannot
  // be prepared, and nothing is attached.
  std::optional<std::string> attach_journal(const std::string& journal_path,
                                            const std::string& image,
                                            const std::string& command_line);

  machine::dos::SectorGate& gate() { return gate_; }
  bool journaled() const { return journal_ != nullptr; }

  // The journal's error as folioprep tells it ("...; nothing written to
  // IMAGE"); none without a journal or an error.
  std::optional<std::string> journal_error(const std::string& image) const;

  // Runs writes and returns their status; a power cut that --cut-after-writes
  // made while they ran is told on standard error, and the status is then
  // the power cut's.
  int until_power_cut(const std::string& image, const std::function<int()>& writes);

 private:
  machine::fat::BlockDevice& device_;
  machine::PowerSwitch power_;
  machine::dos::SectorGate gate_;
  std::unique_ptr<machine::journal::JournalWriter> journal_;
};

// "IMAGE: cannot write the image", for a hand-over the device refused.
std::string cannot_write_the_image(const std::string& image);

}  // namespace apps
