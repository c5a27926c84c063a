#pragma once
// What --scratch and --journal put between a run and its image: an overlay
// that keeps every write in memory, or an undo journal that every write is
// recorded in first; a scratch run may keep its writes as a change set. Also
// the one-line notice for an image that cannot be written.

#include <memory>
#include <string>
#include <string_view>

#include "machine/fat/block_device.h"
#include "machine/fat/overlay_device.h"
#include "machine/host/host_options.h"
#include "machine/journal/change_set_writer.h"
#include "machine/journal/journal_writer.h"
#include "machine/pc/machine.h"

namespace apps {

class WriteSafety {
 public:
  // device: the volume found for the run (null for a host folder); a scratch
  // run's image was opened read-only. program_writes: the program may write
  // (a program that never does needs no journal, even of a read-only image).
  // Fails with one line for the user.
  static machine::fat::Result<std::unique_ptr<WriteSafety>> set_up(
      std::string_view program_name, const machine::host::HostOptions& options,
      machine::fat::BlockDevice* device, bool program_writes, int argc, char** argv);

  // The device the machine runs on: the overlay in a scratch run, else the volume's.
  machine::fat::BlockDevice* device() const { return device_; }
  // Before the screen starts: journals the run's writes; headless, says what
  // a read-only image means (a terminal's screen would hide it at once).
  void start(machine::Machine& machine);
  // When the run has ended: the read-only notice of a terminal run, the
  // scratch run's count, a journal's failure. A change set is written when
  // the run ended in order (the program's own exit, POINTER put back); false
  // when one was asked for and none could be written.
  bool finish(bool ended_in_order);
  bool keeps_changes() const { return changes_ != nullptr; }

 private:
  void say_read_only();

  std::string program_name_;
  std::string image_path_;
  bool program_writes_ = false;
  bool headless_ = false;
  machine::fat::BlockDevice* device_ = nullptr;
  std::unique_ptr<machine::fat::OverlayDevice> overlay_;
  std::unique_ptr<machine::journal::JournalWriter> journal_;
  std::unique_ptr<machine::journal::ChangeSetWriter> changes_;
};

}  // namespace apps
