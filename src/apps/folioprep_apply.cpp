/*
 * Writes a change set to an image, with every check done before the first write. folioprep_apply
 * compares the file names, reads the change set while holding it, turns it into a list of sector
 * writes, opens the volume and compares its sectors with what the run recorded. Only when that
 * comparison finds writes still to do does apply_writes send the list through a FolioprepGate,
 * after attaching a journal if one was named. A step that fails ends the command through
 * folioprep_fail, so the steps after it can rely on its result.
 */
#include "apps/folioprep_apply.h"

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "apps/folioprep_arguments.h"
#include "apps/folioprep_command_line.h"
#include "apps/folioprep_gate.h"
#include "machine/dos/change_set_writes.h"
#include "machine/journal/change_set.h"
#include "machine/journal/journal_file.h"

namespace apps {
namespace {

constexpr int EXIT_APPLIED = 0;

// With a journal the writes wait in one batch whose records are all durable
// before the first write lands.
int apply_writes(const FolioprepCommandLine& line, machine::fat::BlockDevice& device,
                 const std::vector<const machine::journal::SectorRecord*>& writes,
                 const std::string& command_line) {
  // Both files are there to index, because the command table asks for exactly two with apply.
  const std::string& image = line.files[1];
  FolioprepGate gate(device, line.options.machine);
  if (line.options.journal_path) {
    if (auto error = gate.attach_journal(*line.options.journal_path, image, command_line)) {
      return folioprep_fail(*error);
    }
  }
  return gate.until_power_cut(image, [&] {
    const machine::dos::GateOutcome outcome =
        machine::dos::write_change_set(gate.gate(), writes, gate.journaled());
    // The journal is asked before the outcome because its message names the cause; the other order
    // would tell a journal failure only as "cannot write the image".
    if (auto error = gate.journal_error(image)) return folioprep_fail(*error);
    if (!outcome.ok()) return folioprep_fail(cannot_write_the_image(image));
    std::printf("%s: change set applied, %zu sector write%s\n", image.c_str(), writes.size(),
                writes.size() == 1 ? "" : "s");
    return EXIT_APPLIED;
  });
}

}  // namespace

int folioprep_apply(const FolioprepCommandLine& line, const std::string& command_line) {
  const std::string& change_set_path = line.files[0];
  const std::string& image = line.files[1];
  const std::optional<std::string>& journal_path = line.options.journal_path;
  const NamedVolume named = name_volume(image, line.options.partition);
  if (!named.error.empty()) return folioprep_fail(named.error);
  if (journal_path) {
    // The path without its @@OFFSET is compared, since the suffix is not part of the file's name.
    if (auto clash = journal_clash(named.path, "--journal", *journal_path)) {
      return folioprep_fail(*clash);
    }
    std::error_code error;
    // This compares the files themselves, so another spelling of the same path is caught too. With
    // the error_code overload, a journal that does not exist yet gives false instead of an
    // exception.
    if (std::filesystem::equivalent(*journal_path, change_set_path, error)) {
      return folioprep_fail("--journal names the change set itself (" + *journal_path + ")");
    }
  }
  // Held while it is read, so that no run is halfway through writing it.
  auto held =
      machine::journal::HeldJournal::hold(change_set_path, machine::journal::JournalUse::CHANGES);
  if (!held) return folioprep_fail(held.error());
  auto change_set = machine::journal::read_journal(*held);
  if (!change_set) {
    // A file of no journal's format is named for what apply wanted of it.
    const std::string& error = change_set.error();
    return folioprep_fail(
        error.ends_with(": not an undo journal") ? change_set_path + ": not a change set" : error);
  }
  auto writes = machine::journal::change_set_writes(*change_set);
  if (!writes) return folioprep_fail(change_set_path + ": " + writes.error());

  auto opened = open_named_volume(named);
  if (!opened) return folioprep_fail(opened.error());
  // The default access also opens an image that can only be read, so a successful open does not
  // yet mean that it can be written.
  if (opened->device->is_read_only()) return folioprep_fail(image + " cannot be written");
  auto against = machine::journal::compare_with_change_set(*change_set, *writes, *opened->device);
  if (!against) return folioprep_fail(image + ": " + against.error());
  // Applying the same change set twice therefore ends with status 0, and the second time no
  // journal is prepared, as that happens in apply_writes.
  if (*against == machine::journal::ImageAgainstChangeSet::APPLIED) {
    std::printf("%s: the change set is applied already; nothing written\n", image.c_str());
    return EXIT_APPLIED;
  }
  return apply_writes(line, *opened->device, *writes, command_line);
}

}  // namespace apps
