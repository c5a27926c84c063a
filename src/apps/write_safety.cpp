/*
 * Chooses how a run's writes are protected, hooks that choice into the machine's sector gate, and
 * reports the result afterwards. The calls go in order: set_up, then a machine built on device(),
 * then start, then finish. The gate receives plain pointers to writers owned here, so this object
 * must stay alive while the machine can still write.
 */
#include "apps/write_safety.h"

#include <ctime>

#include "apps/command_line_text.h"
#include "machine/host/help_text.h"

namespace apps {

machine::fat::Result<std::unique_ptr<WriteSafety>> WriteSafety::set_up(
    std::string_view program_name, const machine::host::HostOptions& options,
    machine::fat::BlockDevice* device, bool program_writes, int argc, char** argv) {
  auto safety = std::make_unique<WriteSafety>();
  safety->program_name_ = std::string(program_name);
  safety->image_path_ = options.image_path.value_or("");
  safety->device_ = device;
  safety->program_writes_ = program_writes;
  safety->headless_ = options.headless();
  if (device == nullptr) return safety;  // a host folder is never written
  // The scratch branch returns before the journal options are looked at, so a scratch run has no
  // undo journal, and journal_ and changes_ are never both set.
  if (options.scratch) {
    safety->overlay_ = std::make_unique<machine::fat::OverlayDevice>(*device);
    // From here device() hands out the overlay, while the change set below is prepared against the
    // underlying volume.
    safety->device_ = safety->overlay_.get();
    // A program that never writes has no change to keep.
    if (options.changes_path && program_writes) {
      auto writer = machine::journal::ChangeSetWriter::prepare(
          *options.changes_path, *device, options.image_path.value_or(""),
          {static_cast<uint64_t>(std::time(nullptr)), std::string(program_name),
           command_line_text(argc, argv)});
      if (!writer) return writer.failure();
      safety->changes_ = std::move(writer.value());
    }
    return safety;
  }
  // The order of these checks decides the answer: a missing image path is refused even for a
  // program that only reads, but a read-only image is refused only when the program may write.
  if (!options.journal_path) return safety;
  if (!options.image_path) {
    return machine::fat::fail("--journal goes with an IMAGE: the demo volume is never kept");
  }
  if (device->is_read_only()) {
    // A program that only reads has nothing to journal on any image.
    if (!program_writes) return safety;
    return machine::fat::fail(*options.image_path +
                              " cannot be written, so there is nothing to journal");
  }
  auto writer = machine::journal::JournalWriter::prepare_for_run(
      *options.journal_path, *device, *options.image_path, std::string(program_name),
      command_line_text(argc, argv));
  if (!writer) return writer.failure();
  safety->journal_ = std::move(writer.value());
  return safety;
}

void WriteSafety::start(machine::Machine& machine) {
  machine::dos::FatDrive* drive = machine.fat_drive();
  if (drive == nullptr) return;
  // At most one of these two attachments happens, because set_up fills either journal_ or
  // changes_, or neither.
  if (journal_) drive->gate().attach_journal(journal_.get());
  if (changes_) drive->gate().attach_journal(changes_.get());
  if (headless_) say_read_only();
}

void WriteSafety::say_read_only() {
  // A scratch run stays silent because its overlay takes the writes, and without an image path
  // there is no file to name.
  if (program_writes_ && !overlay_ && !image_path_.empty() && device_ != nullptr &&
      device_->is_read_only()) {
    machine::host::report_host_error(program_name_,
                                     image_path_ +
                                         " cannot be written: it acts as a write-protected disk"
                                         " (--scratch lets a run write to memory only)");
  }
}

// Returns false only when keep() fails. A run that ended out of order has its change set withheld
// with a message, yet still returns true, as does a run that has no change set.
bool WriteSafety::finish(bool ended_in_order) {
  // Said where the user sees it: below the shell's lines, once the terminal
  // is given back.
  if (!headless_) say_read_only();
  if (overlay_) {
    const uint64_t sectors = overlay_->changed_sector_count();
    machine::host::report_host_error(
        program_name_, "scratch run: " + std::to_string(sectors) +
                           (sectors == 1 ? " sector" : " sectors") + " written to memory only" +
                           (image_path_.empty() ? "" : "; the image is unchanged"));
  }
  // A journal failure is reported but does not alter the return value.
  if (journal_ && !journal_->error().empty()) {
    machine::host::report_host_error(program_name_, journal_->error());
  }
  if (!changes_) return true;
  if (!ended_in_order) {
    machine::host::report_host_error(
        program_name_,
        "no change set written to " + changes_->path() +
            ": the run did not end through the program's exit with POINTER put back");
    return true;
  }
  // The change set is kept only now, after the ending has been judged, so an interrupted run never
  // reaches keep().
  const auto kept = changes_->keep();
  if (!kept) {
    machine::host::report_host_error(program_name_, kept.error());
    return false;
  }
  const uint64_t writes = changes_->writes();
  machine::host::report_host_error(
      program_name_, "change set written to " + changes_->path() + ": " + std::to_string(writes) +
                         (writes == 1 ? " sector write" : " sector writes"));
  return true;
}

}  // namespace apps
