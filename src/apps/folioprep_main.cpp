// folioprep: writes the demo volume to a file, installs the POINTER file on a
// volume, and reports the POINTER file's state.

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "apps/command_line_text.h"
#include "apps/folioprep_arguments.h"
#include "apps/folioprep_check_json.h"
#include "apps/folioprep_apply.h"
#include "apps/folioprep_journal.h"
#include "machine/bios/power_cut.h"
#include "machine/dos/dos_clock.h"
#include "machine/dos/sector_gate.h"
#include "machine/fat/fat_volume.h"
#include "machine/fat/open_volume.h"
#include "machine/front/exit_status.h"
#include "machine/host/file_size_limit.h"
#include "machine/host/host_options.h"
#include "machine/journal/journal_writer.h"
#include "machine/prep/demo_volume.h"
#include "machine/prep/pointer_prep.h"
#include "machine/prep/program_fitness.h"

namespace {

constexpr int EXIT_READY = 0;
constexpr int EXIT_MISSING = 1;
constexpr int EXIT_ERROR = apps::FOLIOPREP_EXIT_ERROR;
constexpr int EXIT_LEFT_DIVERTED = 3;
constexpr int EXIT_UNUSABLE = 4;

const char* const USAGE =
    "usage: folioprep demo OUT.IMG\n"
    "       folioprep pointer IMAGE [--size BYTES] [--partition N] [--clock TIME]\n"
    "                         [--cut-after-writes N] [--journal FILE]\n"
    "       folioprep check IMAGE [--partition N] [--json]\n"
    "       folioprep undo JOURNAL IMAGE [--run N | --all] [--force] [--partition N]\n"
    "       folioprep changes JOURNAL [IMAGE] [--json] [--partition N]\n"
    "       folioprep apply CHANGES IMAGE [--journal FILE] [--partition N]\n"
    "                         [--cut-after-writes N]\n"
    "       folioprep -h | --help | -V | --version\n"
    "\n"
    "Prepares FAT12/FAT16 volumes for folioglyph. IMAGE is a disk image file or\n"
    "block device: a whole volume, the first FAT partition of an MBR partition\n"
    "table, the partition --partition names, or IMAGE@@OFFSET for a volume that\n"
    "starts OFFSET bytes (a multiple of 512) into the image; OFFSET may end in K,\n"
    "M or G for 1,024, 1,048,576 or 1,073,741,824 bytes (hd.img@@1M).\n"
    "\n"
    "  demo     write the built-in demo volume (1.44 MB FAT12) to OUT.IMG, a new file\n"
    "  pointer  install or refresh the POINTER file in the root directory of IMAGE:\n"
    "           its data begins with the signature, its recorded size is BYTES, or by\n"
    "           default the larger of 65,536 bytes and the largest directory on the\n"
    "           volume, and its entry holds its own start cluster in bytes 16-17.\n"
    "           A POINTER file left diverted is pointed back at its own data first.\n"
    "           Nothing is written unless all of it can be done.\n"
    "  check    report the POINTER file's state; exit status 0 ready, 1 missing,\n"
    "           3 left diverted, 4 present but not usable (not ours, or its chain is\n"
    "           shared with another file or broken), 2 error (no such image, not a\n"
    "           volume folioglyph can use)\n"
    "  undo     put back the old bytes a run's --journal JOURNAL recorded on IMAGE,\n"
    "           the last run's unless --run N or --all says otherwise; nothing is\n"
    "           written when a sector changed since (--force puts it back anyway)\n"
    "  changes  say what each run of JOURNAL changed, sector by sector; with IMAGE,\n"
    "           which file or directory each cluster belongs to and which sectors\n"
    "           another program changed since; --json: one JSON object per run.\n"
    "           Given a change set (folioglyph --scratch --changes), what applying\n"
    "           it to IMAGE would change\n"
    "  apply    write the change set CHANGES to IMAGE in the run's own order, once\n"
    "           every sector it writes holds what the run found there; nothing is\n"
    "           written when one holds anything else, or IMAGE is another volume\n"
    "\n"
    "  --size BYTES     with pointer: the POINTER file's recorded size\n"
    "  --json           with check: say it as one JSON object on standard output\n"
    "                   (state, clusters, the volume's geometry, the status)\n"
    "  --journal FILE   with pointer and apply: first record the old bytes of every\n"
    "                   sector it writes in the undo journal FILE\n"
    "  --partition N    the partition that holds the volume: 1 to 4 in the MBR,\n"
    "                   the logical partitions of an extended one from 5\n"
    "  --clock YYYY-MM-DDTHH:MM:SS\n"
    "                   with pointer: the POINTER entry's time (default: now)\n"
    "  --cut-after-writes N\n"
    "                   with pointer and apply, for tests: the power is cut right\n"
    "                   after the Nth sector write (exit status 3)\n"
    "  -h, --help       show this help and exit\n"
    "  -V, --version    show the version and exit\n"
    "\n"
    "Errors are one line on standard error, with exit status 2.\n";

using apps::folioprep_fail;

struct Arguments {
  std::string command;
  std::string path;
  std::optional<int> partition;
  machine::fat::VolumePlace place;  // from IMAGE@@OFFSET and --partition
  std::optional<uint32_t> size_bytes;
  std::optional<std::string> journal_path;
  bool json = false;               // check --json
  machine::MachineConfig machine;  // --clock and --cut-after-writes, read as the hosts read them
  std::string error;
};

Arguments parse(int argc, char** argv) {
  Arguments arguments;
  std::vector<std::string> positional;
  for (int i = 1; i < argc; ++i) {
    std::string word = argv[i];
    bool has_value = i + 1 < argc;
    if (word == "--json") {
      arguments.json = true;
    } else if (word == "--journal") {
      if (!has_value) {
        arguments.error = "--journal needs a file name (see folioprep --help)";
        return arguments;
      }
      arguments.journal_path = argv[++i];
    } else if (word == "--clock" || word == "--cut-after-writes") {
      if (!has_value) {
        arguments.error = word + " needs a value (see folioprep --help)";
        return arguments;
      }
      arguments.error = apps::read_host_option(word, argv[++i], arguments.machine);
      if (!arguments.error.empty()) return arguments;
    } else if (word == "--size" || word == "--partition") {
      if (!has_value) {
        arguments.error = word + " needs a value (see folioprep --help)";
        return arguments;
      }
      const char* value = argv[++i];
      if (word == "--size") {
        auto size = apps::parse_number(value, 0xFFFFFFFFul);
        if (!size || *size == 0) {
          arguments.error = std::string("--size takes a number of bytes, not '") + value + "'";
          return arguments;
        }
        arguments.size_bytes = static_cast<uint32_t>(*size);
      } else {
        auto number = apps::parse_number(value, apps::MAX_PARTITION_NUMBER);
        if (!number || *number == 0) {
          arguments.error = std::string("--partition takes 1 to 255, not '") + value + "'";
          return arguments;
        }
        arguments.partition = static_cast<int>(*number);
      }
    } else if (word.size() > 1 && word[0] == '-') {
      arguments.error = "unknown option '" + word + "' (see folioprep --help)";
      return arguments;
    } else {
      positional.push_back(word);
    }
  }
  if (positional.size() != 2) {
    arguments.error = "expected a command and one file (see folioprep --help)";
    return arguments;
  }
  arguments.command = positional[0];
  arguments.path = positional[1];
  if (arguments.command != "demo") {
    apps::NamedVolume named = apps::name_volume(arguments.path, arguments.partition);
    if (!named.error.empty()) {
      arguments.error = named.error;
      return arguments;
    }
    arguments.path = named.path;
    arguments.place = named.place;
  }
  bool writes_pointer = arguments.command == "pointer";
  bool takes_partition = arguments.command != "demo";
  bool pointer_options = arguments.size_bytes || arguments.machine.clock ||
                         arguments.machine.cut_after_writes || arguments.journal_path;
  if ((pointer_options && !writes_pointer) || (arguments.partition && !takes_partition) ||
      (arguments.json && arguments.command != "check")) {
    arguments.error =
        "that option does not go with '" + arguments.command + "' (see folioprep --help)";
  }
  return arguments;
}

int write_demo(const std::string& path) {
  struct stat existing {};
  if (::stat(path.c_str(), &existing) == 0) {
    return folioprep_fail(path + " already exists; choose a new file name");
  }
  auto volume = machine::prep::build_demo_volume();
  if (!volume) return folioprep_fail(volume.error());
  std::FILE* file = std::fopen(path.c_str(), "wbx");
  if (file == nullptr) return folioprep_fail("cannot create " + path + ": " + std::strerror(errno));
  const std::vector<uint8_t>& bytes = volume->bytes();
  bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  const int write_error = errno;
  bool closed = std::fclose(file) == 0;
  if (!written || !closed) {
    // A part of a volume is no volume: the file this command made goes again.
    const int error_number = written ? errno : write_error;
    std::remove(path.c_str());
    return folioprep_fail("cannot write " + path + ": " + std::strerror(error_number));
  }
  std::printf("%s: demo volume written (%zu bytes)\n", path.c_str(), bytes.size());
  return EXIT_READY;
}

int status_of(machine::prep::PointerState state) {
  switch (state) {
    case machine::prep::PointerState::READY:
      return EXIT_READY;
    case machine::prep::PointerState::MISSING:
      return EXIT_MISSING;
    case machine::prep::PointerState::LEFT_DIVERTED:
      return EXIT_LEFT_DIVERTED;
    case machine::prep::PointerState::UNUSABLE:
      return EXIT_UNUSABLE;
  }
  return EXIT_ERROR;
}

machine::fat::DosTimestamp timestamp_of(const machine::dos::DosStamp& stamp) {
  return machine::fat::unpack_dos_timestamp(stamp.date, stamp.time);
}

int check(const std::string& path, machine::fat::FatVolume& volume, bool json) {
  auto report = machine::prep::check_pointer(volume);
  if (!report) return folioprep_fail(path + ": " + report.error());
  if (json) {
    // The chain that holds the file's data: its own, or the saved one's.
    std::vector<uint32_t> clusters;
    if (report->state != machine::prep::PointerState::MISSING) {
      const uint16_t data_start = report->state == machine::prep::PointerState::LEFT_DIVERTED
                                      ? report->saved_cluster
                                      : report->start_cluster;
      clusters = volume.chain_clusters(data_start);
    }
    const int status = status_of(report->state);
    std::fputs(apps::check_json(path, *report, clusters, volume.geometry(), status).c_str(),
               stdout);
    return status;
  }
  std::printf("%s: POINTER %s", path.c_str(), machine::prep::describe(report->state).c_str());
  if (report->state != machine::prep::PointerState::MISSING) {
    std::printf(" (start cluster %u, saved cluster %u, size %u bytes)", report->start_cluster,
                report->saved_cluster, report->size_bytes);
  }
  if (report->state == machine::prep::PointerState::UNUSABLE) {
    std::printf(": %s", report->problem.c_str());
    std::printf("; %s", report->not_ours ? "rename or delete it, then run folioprep pointer"
                                         : std::string(machine::prep::REPAIR_ADVICE).c_str());
  }
  std::printf("\n");
  return status_of(report->state);
}

// Installs the POINTER file. With a journal, every write waits in one batch
// and the journal records them all, durably, before the first reaches the
// image: a journal that cannot take them all (a full disk) leaves the image
// as it was.
int pointer(const Arguments& arguments, machine::fat::FatVolume& volume,
            machine::dos::SectorGate& gate, const machine::journal::JournalWriter* journal) {
  machine::prep::PointerOptions options;
  options.size_bytes = arguments.size_bytes;
  options.timestamp = timestamp_of(machine::dos::stamp_now(arguments.machine.clock));
  if (journal != nullptr) gate.begin_batch(machine::dos::WriteBatch::Limit::WHOLE);
  auto report = machine::prep::install_pointer(volume, options);
  machine::dos::GateOutcome handed;
  if (journal != nullptr) {
    handed = gate.end_batch();
    if (handed.ok()) handed = gate.hand_over_waiting();
  }
  if (journal != nullptr && !journal->error().empty()) {
    return folioprep_fail(journal->error() + "; nothing written to " + arguments.path);
  }
  if (!report) return folioprep_fail(arguments.path + ": " + report.error());
  if (!handed.ok()) return folioprep_fail(arguments.path + ": cannot write the image");
  std::printf("%s: POINTER ready (start cluster %u, size %u bytes)\n", arguments.path.c_str(),
              report->start_cluster, report->size_bytes);
  return EXIT_READY;
}

int on_volume(const Arguments& arguments, int argc, char** argv) {
  if (arguments.journal_path) {
    if (auto clash = apps::journal_clash(arguments.path, "--journal", *arguments.journal_path)) {
      return folioprep_fail(*clash);
    }
  }
  auto opened = machine::fat::open_volume(arguments.path, arguments.place);
  if (!opened) return folioprep_fail(opened.error());
  apps::folioprep_notice(opened->notice);
  // Every transfer passes the hosts' sector gate, so --cut-after-writes cuts
  // folioprep's writes exactly as it cuts a program's.
  machine::PowerSwitch power;
  machine::dos::SectorGate gate(*opened->device, arguments.machine, power);
  gate.arm();
  // With --journal, the gate records each sector's old bytes before writing it.
  std::unique_ptr<machine::journal::JournalWriter> journal;
  if (arguments.journal_path) {
    if (opened->device->is_read_only())
      return folioprep_fail(arguments.path + " cannot be written");
    auto writer = machine::journal::JournalWriter::prepare_for_run(
        *arguments.journal_path, *opened->device, arguments.path, "folioprep",
        apps::command_line_text(argc, argv));
    if (!writer) return folioprep_fail(writer.error());
    journal = std::move(writer.value());
    gate.attach_journal(journal.get());
  }
  machine::dos::GatedDevice device(gate);
  auto volume = machine::fat::FatVolume::mount(device);
  if (!volume) return folioprep_fail(arguments.path + ": " + volume.error());
  if (auto refusal = machine::prep::program_refusal(volume->geometry())) {
    return folioprep_fail(arguments.path + ": folioglyph cannot use this volume: " + *refusal);
  }
  if (arguments.command == "check") return check(arguments.path, *volume, arguments.json);
  try {
    return pointer(arguments, *volume, gate, journal.get());
  } catch (const machine::PowerCut&) {
    std::fprintf(stderr, "folioprep: %s: the power was cut after %llu sector writes\n",
                 arguments.path.c_str(), static_cast<unsigned long long>(gate.sector_writes()));
    return machine::front::EXIT_POWER_CUT;  // --cut-after-writes struck
  }
}

}  // namespace

int main(int argc, char** argv) {
  machine::host::take_file_size_limit_as_write_error();
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      std::fputs(USAGE, stdout);
      return 0;
    }
    if (std::strcmp(argv[i], "--version") == 0 || std::strcmp(argv[i], "-V") == 0) {
      std::puts("folioprep 1.6");
      return 0;
    }
  }
  if (argc > 1 && (std::strcmp(argv[1], "undo") == 0 || std::strcmp(argv[1], "changes") == 0)) {
    return apps::folioprep_journal_command(argc, argv);
  }
  if (argc > 1 && std::strcmp(argv[1], "apply") == 0) return apps::folioprep_apply(argc, argv);
  Arguments arguments = parse(argc, argv);
  if (!arguments.error.empty()) return folioprep_fail(arguments.error);
  if (arguments.command == "demo") return write_demo(arguments.path);
  if (arguments.command == "pointer" || arguments.command == "check") return on_volume(arguments, argc, argv);
  return folioprep_fail("unknown command '" + arguments.command + "' (see folioprep --help)");
}
