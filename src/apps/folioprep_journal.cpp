/*
 * Carries out the undo and changes commands: opens the files the command line names, hands the
 * work to machine::journal, and turns the outcome into printed text and an exit status. Undo opens
 * the image for writing and lets undo_runs read the journal by its path. Changes holds and reads
 * the journal first, and opens an image only if a second file was named, for reading only. A step
 * that fails ends the command through folioprep_fail, so the later steps rely on the earlier ones
 * having succeeded.
 */
#include "apps/folioprep_journal.h"

#include <cstdio>
#include <ctime>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "apps/folioprep_arguments.h"
#include "apps/folioprep_command_line.h"
#include "machine/fat/open_volume.h"
#include "machine/fat/overlay_device.h"
#include "machine/journal/change_report.h"
#include "machine/journal/change_set.h"
#include "machine/journal/journal_file.h"
#include "machine/journal/journal_reader.h"
#include "machine/journal/undo.h"

namespace apps {
namespace {

constexpr int EXIT_DONE = 0;

// The volume named by IMAGE (or IMAGE@@OFFSET) and --partition.
machine::fat::Result<machine::fat::VolumeDevice> open_image(const std::string& argument,
                                                            std::optional<int> partition,
                                                            machine::fat::ImageAccess access) {
  // name_volume tells a bad name through its error text and not through a Result, so it is turned
  // into a failed Result here, before anything is opened.
  const NamedVolume named = name_volume(argument, partition);
  if (!named.error.empty()) return machine::fat::fail(named.error);
  return open_named_volume(named, access);
}

// The runs 1 and 3 give "1, 3"; no runs give an empty text. The comma goes before every number but
// the first, which finds text still empty.
std::string run_list(const std::vector<uint32_t>& runs) {
  std::string text;
  for (uint32_t number : runs) text += (text.empty() ? "" : ", ") + std::to_string(number);
  return text;
}

}  // namespace

// Takes the journal from files[0] and the image from files[1] without checking the count, so it
// may be called only with a command line that was read without error.
int folioprep_undo(const FolioprepCommandLine& line) {
  const std::string& journal_path = line.files[0];
  const std::string& image_path = line.files[1];
  // The clash check is about files, so an offset is split off first: "hd.img@@1M" is compared as
  // "hd.img".
  const std::string image_file = machine::fat::split_image_offset(image_path).path;
  if (auto clash = journal_clash(image_file, "the journal", journal_path)) {
    return folioprep_fail(*clash);
  }
  auto opened = open_image(image_path, line.options.partition,
                           machine::fat::ImageAccess::READ_WRITE_IF_POSSIBLE);
  if (!opened) return folioprep_fail(opened.error());
  // READ_WRITE_IF_POSSIBLE may succeed with a device that only reads, so this is asked before
  // undo_runs tries to put anything back.
  if (opened->device->is_read_only()) return folioprep_fail(image_path + " cannot be written");
  auto outcome = machine::journal::undo_runs(journal_path, *opened->device, line.options.undo,
                                             static_cast<uint64_t>(std::time(nullptr)));
  if (!outcome) return folioprep_fail(outcome.error());
  const auto runs_text = [](const std::vector<uint32_t>& runs) {
    return std::string(runs.size() == 1 ? "run " : "runs ") + run_list(runs);
  };
  std::string others;  // the runs nothing was to be done for
  // Both kinds can occur in one undo, giving for example "run 2 undone already on this image; run
  // 3 wrote no sector".
  if (!outcome->already_undone.empty()) {
    others = runs_text(outcome->already_undone) + " undone already on this image";
  }
  if (!outcome->wrote_nothing.empty()) {
    others += (others.empty() ? "" : "; ") + runs_text(outcome->wrote_nothing) + " wrote no sector";
  }
  if (outcome->runs.empty()) {
    std::printf("%s: %s; nothing written\n", journal_path.c_str(), others.c_str());
  } else {
    // One line is printed in pieces, and the newline comes last: "hd.img: run 4 undone, 1 sector
    // put back (run 2 undone already on this image)".
    std::printf("%s: %s undone, %llu sector%s put back", image_path.c_str(),
                runs_text(outcome->runs).c_str(),
                static_cast<unsigned long long>(outcome->sectors_restored),
                outcome->sectors_restored == 1 ? "" : "s");
    if (outcome->sectors_forced > 0) {
      std::printf(" (%llu changed since, put back by --force)",
                  static_cast<unsigned long long>(outcome->sectors_forced));
    }
    if (!others.empty()) std::printf(" (%s)", others.c_str());
    std::printf("\n");
  }
  // Damage let part of it go unread: the undo is not whole, and says so.
  if (!outcome->not_put_back.empty()) {
    std::string text;
    for (const std::string& part : outcome->not_put_back) text += (text.empty() ? "" : "; ") + part;
    // The line printed above still stands for what was done, but the status is that of a failure,
    // so a script does not take a partial undo for a whole one.
    return folioprep_fail(journal_path + ": not put back, the journal being damaged: " + text);
  }
  return EXIT_DONE;
}

// Works with the journal alone or with an image beside it. Without an image the report functions
// get a null pointer in its place.
int folioprep_changes(const FolioprepCommandLine& line) {
  const std::vector<std::string>& files = line.files;
  // Held while it is read, so that no run or undo is halfway through it.
  auto held = machine::journal::HeldJournal::hold(files[0], machine::journal::JournalUse::CHANGES);
  if (!held) return folioprep_fail(held.error());
  auto journal = machine::journal::read_journal(*held);
  if (!journal) return folioprep_fail(journal.error());
  std::optional<machine::fat::VolumeDevice> opened;
  if (files.size() == 2) {
    auto volume =
        open_image(files[1], line.options.partition, machine::fat::ImageAccess::READ_ONLY);
    if (!volume) return folioprep_fail(volume.error());
    // The volume is identified before the report reads from it, so that a journal's sectors are
    // not compared with those of an unrelated volume.
    auto identity = machine::journal::identify_volume(*volume->device);
    if (!identity) return folioprep_fail(files[1] + ": " + identity.error());
    if (!machine::journal::journal_belongs_to(*journal, *identity)) {
      return folioprep_fail(files[0] + " is the journal of another volume than " + files[1]);
    }
    // Moved out of this block because image, set below, points at the device it owns and is used
    // until the report is made.
    opened = std::move(volume.value());
  }
  machine::fat::BlockDevice* image = opened ? opened->device.get() : nullptr;
  // A change set is shown as the image would be once applied: its writes
  // are put over the image in memory, and the report reads them as done.
  std::unique_ptr<machine::fat::OverlayDevice> applied;
  if (journal->change_set && image != nullptr) {
    auto writes = machine::journal::change_set_writes(*journal);
    if (!writes) return folioprep_fail(files[0] + ": " + writes.error());
    // This must look at the image before the overlay goes on; with the writes laid over it, the
    // change set would seem to be there already. A failed comparison gives only a notice, and the
    // report is still made.
    auto against = machine::journal::compare_with_change_set(*journal, *writes, *image);
    if (!against) {
      folioprep_notice(files[1] + ": " + against.error() + " (apply refuses it)");
    } else if (*against == machine::journal::ImageAgainstChangeSet::APPLIED) {
      folioprep_notice(files[1] + ": the change set is applied already");
    }
    applied = std::make_unique<machine::fat::OverlayDevice>(*image);
    for (const machine::journal::SectorRecord* record : *writes) {
      (void)applied->write_sectors(record->sector, 1, record->new_bytes.data());
    }
    // From here on image means the overlay, so both forms of the report read the applied state
    // with no case of their own for change sets.
    image = applied.get();
  }
  const auto report = line.options.json ? machine::journal::describe_changes_json(*journal, image)
                                        : machine::journal::describe_changes(*journal, image);
  if (!report) return folioprep_fail(files[0] + ": " + report.error());
  // The report is complete before its first character is printed, so a report that fails leaves no
  // half of itself on standard output.
  std::fputs(report->c_str(), stdout);
  return EXIT_DONE;
}

}  // namespace apps
