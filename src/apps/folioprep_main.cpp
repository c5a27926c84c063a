// folioprep: writes the demo volume to a file, installs the POINTER file on a
// volume, and reports the POINTER file's state.

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "apps/command_line_text.h"
#include "apps/folioprep_apply.h"
#include "apps/folioprep_arguments.h"
#include "apps/folioprep_check_json.h"
#include "apps/folioprep_command_line.h"
#include "apps/folioprep_gate.h"
#include "apps/folioprep_help.h"
#include "apps/folioprep_journal.h"
#include "machine/dos/dos_clock.h"
#include "machine/dos/sector_gate.h"
#include "machine/fat/fat_volume.h"
#include "machine/host/file_size_limit.h"
#include "machine/host/host_options.h"
#include "machine/prep/demo_volume.h"
#include "machine/prep/pointer_prep.h"
#include "machine/prep/program_fitness.h"

namespace {

// The statuses 0, 1, 3 and 4 tell the POINTER file's state after check, one for each state in
// status_of; the error status is shared with the other folioprep commands.
constexpr int EXIT_READY = 0;
constexpr int EXIT_MISSING = 1;
constexpr int EXIT_ERROR = apps::FOLIOPREP_EXIT_ERROR;
// The help for --cut-after-writes names this same number, 3, for a run whose power was cut.
constexpr int EXIT_LEFT_DIVERTED = 3;
constexpr int EXIT_UNUSABLE = 4;

using apps::folioprep_fail;
using apps::FolioprepCommandLine;

// Never writes over an existing file: anything stat finds at path, a folder included, is refused.
int write_demo(const std::string& path) {
  struct stat existing {};
  if (::stat(path.c_str(), &existing) == 0) {
    return folioprep_fail(path + " already exists; choose a new file name");
  }
  // Built in memory before the file is created, so a build that fails leaves no file behind.
  auto volume = machine::prep::build_demo_volume();
  if (!volume) return folioprep_fail(volume.error());
  // With "x" the open itself fails if the file exists, which covers one that appears between the
  // stat above and this call.
  std::FILE* file = std::fopen(path.c_str(), "wbx");
  if (file == nullptr) return folioprep_fail("cannot create " + path + ": " + std::strerror(errno));
  const std::vector<uint8_t>& bytes = volume->bytes();
  bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  // Saved at once, because fclose may change errno.
  const int write_error = errno;
  // fwrite may only have filled a buffer that fclose then flushes, so a full disk can first show
  // here. Both results have to be good.
  bool closed = std::fclose(file) == 0;
  // If fwrite failed, its saved errno is told; if only fclose failed, errno still holds the
  // reason. It is read before std::remove, which could change it.
  if (!written || !closed) {
    // A part of a volume is no volume: the file this command made goes again.
    const int error_number = written ? errno : write_error;
    std::remove(path.c_str());
    return folioprep_fail("cannot write " + path + ": " + std::strerror(error_number));
  }
  std::printf("%s: demo volume written (%zu bytes)\n", path.c_str(), bytes.size());
  return EXIT_READY;
}

// Has no default case, so a compiler can warn when a new state is not handled. The return after
// the switch answers a value that is none of the four.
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

// The clock gives date and time as packed DOS words, while the POINTER options take them unpacked.
machine::fat::DosTimestamp timestamp_of(const machine::dos::DosStamp& stamp) {
  return machine::fat::unpack_dos_timestamp(stamp.date, stamp.time);
}

// A POINTER file that is missing, diverted or unusable is a finding with its own status, not an
// error; folioprep_fail is for a volume whose state could not be read at all.
int check(const std::string& path, machine::fat::FatVolume& volume, bool json) {
  auto report = machine::prep::check_pointer(volume);
  if (!report) return folioprep_fail(path + ": " + report.error());
  if (json) {
    // The chain that holds the file's data: its own, or the saved one's.
    std::vector<uint32_t> clusters;
    if (report->state != machine::prep::PointerState::MISSING) {
      // While diverted, the start cluster does not lead to the file's own data; the saved one
      // does. With start 5 and saved 9, a diverted file lists the chain from 9, and any other
      // state but MISSING the chain from 5. A missing file keeps an empty list.
      const uint16_t data_start = report->state == machine::prep::PointerState::LEFT_DIVERTED
                                      ? report->saved_cluster
                                      : report->start_cluster;
      clusters = volume.chain_clusters(data_start);
    }
    // Worked out once, so the status inside the JSON and the exit status cannot differ.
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
  // The problem comes first, then the advice: a file that is not ours has to be moved out of the
  // way by the user, any other gets REPAIR_ADVICE. The temporary string made for it lives until
  // printf returns.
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
int pointer(const FolioprepCommandLine& line, machine::fat::FatVolume& volume,
            apps::FolioprepGate& writes) {
  const std::string& path = line.volume.path;
  // This is the gate under the device that on_volume mounted the volume on, so what
  // install_pointer writes through volume passes it and can be held in its batch.
  machine::dos::SectorGate& gate = writes.gate();
  machine::prep::PointerOptions options;
  options.size_bytes = line.options.size_bytes;
  options.timestamp = timestamp_of(machine::dos::stamp_now(line.options.machine.clock));
  // Begun before install_pointer, whose writes it has to catch. Without a journal there is no
  // batch.
  if (writes.journaled()) gate.begin_batch(machine::dos::WriteBatch::Limit::WHOLE);
  auto report = machine::prep::install_pointer(volume, options);
  machine::dos::GateOutcome handed;
  if (writes.journaled()) {
    // The batch is ended even if install_pointer failed, as report is not looked at until later.
    // Waiting writes are handed over only if the batch ended well.
    handed = gate.end_batch();
    if (handed.ok()) handed = gate.hand_over_waiting();
  }
  // Asked first, so that a journal failure is the one told when the install or the hand-over
  // failed as well.
  if (auto error = writes.journal_error(path)) return folioprep_fail(*error);
  if (!report) return folioprep_fail(path + ": " + report.error());
  if (!handed.ok()) return folioprep_fail(apps::cannot_write_the_image(path));
  std::printf("%s: POINTER ready (start cluster %u, size %u bytes)\n", path.c_str(),
              report->start_cluster, report->size_bytes);
  return EXIT_READY;
}

// Serves pointer and check. The opened image, the gate, the gated device and the volume are each
// built on the one before, so their order of declaration matters: they are destroyed in reverse,
// and none outlives what it uses.
int on_volume(const FolioprepCommandLine& line, const std::string& command_line) {
  const std::string& path = line.volume.path;
  const std::optional<std::string>& journal_path = line.options.journal_path;
  if (journal_path) {
    // Comes before the image is opened and the journal attached, so a journal path that clashes
    // with the image is refused with both untouched.
    if (auto clash = apps::journal_clash(path, "--journal", *journal_path)) {
      return folioprep_fail(*clash);
    }
  }
  auto opened = apps::open_named_volume(line.volume);
  if (!opened) return folioprep_fail(opened.error());
  apps::FolioprepGate writes(*opened->device, line.options.machine);
  if (journal_path) {
    // Attached before the volume is mounted, so no write made through the volume can pass the gate
    // ahead of the journal.
    if (auto error = writes.attach_journal(*journal_path, path, command_line)) {
      return folioprep_fail(*error);
    }
  }
  machine::dos::GatedDevice device(writes.gate());
  auto volume = machine::fat::FatVolume::mount(device);
  if (!volume) return folioprep_fail(path + ": " + volume.error());
  if (auto refusal = machine::prep::program_refusal(volume->geometry())) {
    return folioprep_fail(path + ": folioglyph cannot use this volume: " + *refusal);
  }
  // main sends only CHECK and POINTER here, so whatever is not CHECK is taken as POINTER below.
  if (line.command->command == apps::Command::CHECK) {
    return check(path, *volume, line.options.json);
  }
  // The install runs inside this call so that a cut asked for with --cut-after-writes can end it
  // midway; the lambda's result is the status otherwise.
  return writes.until_power_cut(path, [&] { return pointer(line, *volume, writes); });
}

}  // namespace

int main(int argc, char** argv) {
  machine::host::take_file_size_limit_as_write_error();
  const FolioprepCommandLine line = apps::read_folioprep_command_line(argc, argv);
  // Help and version are answered before line.ok() is asked, so an error elsewhere on the line
  // does not keep them from the user.
  if (line.options.request == machine::host::Request::HELP) {
    std::fputs(apps::folioprep_help_text().c_str(), stdout);
    return 0;
  }
  if (line.options.request == machine::host::Request::VERSION) {
    std::puts("folioprep 1.6");
    return 0;
  }
  // Everything below relies on this: line.command is followed and line.files[0] is read without
  // further checks.
  if (!line.ok()) return folioprep_fail(line.error);
  const std::string command_line = apps::command_line_text(argc, argv);
  switch (line.command->command) {
    case apps::Command::DEMO:
      return write_demo(line.files[0]);
    case apps::Command::POINTER:
    case apps::Command::CHECK:
      return on_volume(line, command_line);
    case apps::Command::UNDO:
      return apps::folioprep_undo(line);
    case apps::Command::CHANGES:
      return apps::folioprep_changes(line);
    case apps::Command::APPLY:
      return apps::folioprep_apply(line, command_line);
    case apps::Command::UNKNOWN:
      break;  // refused as the line was read
  }
  // Reached through UNKNOWN, or a value that is no listed command.
  return EXIT_ERROR;
}
