#include "apps/folioprep_apply.h"

#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "apps/command_line_text.h"
#include "apps/folioprep_arguments.h"
#include "machine/bios/power_cut.h"
#include "machine/dos/change_set_writes.h"
#include "machine/dos/sector_gate.h"
#include "machine/fat/open_volume.h"
#include "machine/front/exit_status.h"
#include "machine/journal/change_set.h"
#include "machine/journal/journal_file.h"
#include "machine/journal/journal_writer.h"

namespace apps {
namespace {

constexpr int EXIT_APPLIED = 0;

struct ApplyArguments {
  std::string change_set;
  std::string image;
  std::optional<int> partition;
  std::optional<std::string> journal_path;
  machine::MachineConfig machine;  // --cut-after-writes, as the hosts read it
  std::string error;
};

ApplyArguments parse(int argc, char** argv) {
  ApplyArguments arguments;
  std::vector<std::string> files;
  for (int index = 2; index < argc; ++index) {
    const std::string word = argv[index];
    const bool has_value = index + 1 < argc;
    if (word == "--journal" || word == "--partition" || word == "--cut-after-writes") {
      if (!has_value) {
        arguments.error = word + " needs a value (see folioprep --help)";
        return arguments;
      }
      const char* value = argv[++index];
      if (word == "--journal") {
        arguments.journal_path = value;
      } else if (word == "--partition") {
        const auto number = parse_number(value, MAX_PARTITION_NUMBER);
        if (!number || *number == 0) {
          arguments.error = std::string("--partition takes 1 to 255, not '") + value + "'";
          return arguments;
        }
        arguments.partition = static_cast<int>(*number);
      } else {
        arguments.error = read_host_option(word, value, arguments.machine);
        if (!arguments.error.empty()) return arguments;
      }
    } else if (word.size() > 1 && word[0] == '-') {
      arguments.error = "unknown option '" + word + "' for 'apply' (see folioprep --help)";
      return arguments;
    } else {
      files.push_back(word);
    }
  }
  if (files.size() != 2) {
    arguments.error =
        "apply takes a change set and the image it was made on (see folioprep --help)";
    return arguments;
  }
  arguments.change_set = files[0];
  arguments.image = files[1];
  return arguments;
}

// The writes, through the hosts' sector gate (so --cut-after-writes cuts
// them as it cuts a program's). With a journal they wait in one batch whose
// records are all durable before the first write lands.
int apply_writes(const ApplyArguments& arguments, machine::fat::BlockDevice& device,
                 const std::vector<const machine::journal::SectorRecord*>& writes, int argc,
                 char** argv) {
  machine::PowerSwitch power;
  machine::dos::SectorGate gate(device, arguments.machine, power);
  gate.arm();
  std::unique_ptr<machine::journal::JournalWriter> journal;
  if (arguments.journal_path) {
    auto writer = machine::journal::JournalWriter::prepare_for_run(*arguments.journal_path, device,
                                                                   arguments.image, "folioprep",
                                                                   command_line_text(argc, argv));
    if (!writer) return folioprep_fail(writer.error());
    journal = std::move(writer.value());
    gate.attach_journal(journal.get());
  }
  try {
    const machine::dos::GateOutcome outcome =
        machine::dos::write_change_set(gate, writes, journal != nullptr);
    if (journal && !journal->error().empty()) {
      return folioprep_fail(journal->error() + "; nothing written to " + arguments.image);
    }
    if (!outcome.ok()) return folioprep_fail(arguments.image + ": cannot write the image");
  } catch (const machine::PowerCut&) {
    std::fprintf(stderr, "folioprep: %s: the power was cut after %llu sector writes\n",
                 arguments.image.c_str(), static_cast<unsigned long long>(gate.sector_writes()));
    return machine::front::EXIT_POWER_CUT;  // --cut-after-writes struck
  }
  std::printf("%s: change set applied, %zu sector write%s\n", arguments.image.c_str(),
              writes.size(), writes.size() == 1 ? "" : "s");
  return EXIT_APPLIED;
}

}  // namespace

int folioprep_apply(int argc, char** argv) {
  const ApplyArguments arguments = parse(argc, argv);
  if (!arguments.error.empty()) return folioprep_fail(arguments.error);
  const NamedVolume named = name_volume(arguments.image, arguments.partition);
  if (!named.error.empty()) return folioprep_fail(named.error);
  if (arguments.journal_path) {
    if (auto clash = journal_clash(named.path, "--journal", *arguments.journal_path)) {
      return folioprep_fail(*clash);
    }
    std::error_code error;
    if (std::filesystem::equivalent(*arguments.journal_path, arguments.change_set, error)) {
      return folioprep_fail("--journal names the change set itself (" + *arguments.journal_path +
                            ")");
    }
  }
  // Held while it is read, so that no run is halfway through writing it.
  auto held = machine::journal::HeldJournal::hold(arguments.change_set,
                                                  machine::journal::JournalUse::CHANGES);
  if (!held) return folioprep_fail(held.error());
  auto change_set = machine::journal::read_journal(*held);
  if (!change_set) {
    // A file of no journal's format is named for what apply wanted of it.
    const std::string& error = change_set.error();
    return folioprep_fail(error.ends_with(": not an undo journal")
                              ? arguments.change_set + ": not a change set"
                              : error);
  }
  auto writes = machine::journal::change_set_writes(*change_set);
  if (!writes) return folioprep_fail(arguments.change_set + ": " + writes.error());

  auto opened = machine::fat::open_volume(named.path, named.place);
  if (!opened) return folioprep_fail(opened.error());
  folioprep_notice(opened->notice);
  if (opened->device->is_read_only()) return folioprep_fail(arguments.image + " cannot be written");
  auto against = machine::journal::compare_with_change_set(*change_set, *writes, *opened->device);
  if (!against) return folioprep_fail(arguments.image + ": " + against.error());
  if (*against == machine::journal::ImageAgainstChangeSet::APPLIED) {
    std::printf("%s: the change set is applied already; nothing written\n",
                arguments.image.c_str());
    return EXIT_APPLIED;
  }
  return apply_writes(arguments, *opened->device, *writes, argc, argv);
}

}  // namespace apps
