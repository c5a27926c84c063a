#include "apps/host_main.h"

#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>
#include <system_error>

#include "apps/installed_documents.h"
#include "apps/write_safety.h"
#include "machine/demo_image/embedded_demo_volume.h"
#include "machine/fat/memory_device.h"
#include "machine/fat/open_volume.h"
#include "machine/front/session.h"
#include "machine/host/file_size_limit.h"
#include "machine/host/host_options.h"
#include "machine/host/output_clashes.h"
#include "machine/pc/machine.h"
#include "machine/prep/pointer_prep.h"

namespace apps {
namespace {

// folioprep prints its own copy of this number, so the two have to change together.
constexpr const char* PACKAGE_VERSION = "1.6";

// The drive of this run and what keeps it alive.
struct DriveSource {
  std::unique_ptr<machine::fat::BlockDevice> device;  // null for a folder
  std::filesystem::path folder;
  std::string error;
  std::string notice;  // one line for standard error, said before the run
};

DriveSource find_drive(const ProgramSetup& setup, const machine::host::HostOptions& options) {
  DriveSource source;
  if (!options.image_path) {
    if (setup.default_drive == DefaultDrive::CURRENT_FOLDER) {
      source.folder = std::filesystem::current_path();
      if (!holds_a_document(source.folder)) {
        if (auto installed = installed_documents_folder()) {
          source.folder = *installed;
          source.notice =
              "none of the four documents is in the current folder; reading the "
              "installed ones in " +
              installed->string();
        } else if (auto built = source_tree_documents_folder()) {
          source.folder = *built;
          source.notice =
              "none of the four documents is in the current folder; reading the "
              "source tree's in " +
              built->string();
        }
      }
      return source;
    }
    auto demo = machine::demo_image::embedded_demo_volume();
    if (!demo) {
      source.error = demo.error();
      return source;
    }
    source.device = std::make_unique<machine::fat::MemoryDevice>(std::move(demo.value()));
    return source;
  }
  std::error_code error;
  if (setup.takes_folder && std::filesystem::is_directory(*options.image_path, error)) {
    if (options.partition || options.image_offset_bytes) {
      source.error = "--partition and IMAGE@@OFFSET go with an image, not a folder";
      return source;
    }
    source.folder = *options.image_path;
    return source;
  }
  machine::fat::VolumePlace place;
  if (options.partition) place.partition_number = *options.partition;
  place.offset_bytes = options.image_offset_bytes;
  // A scratch run never writes the image, so it asks for no more than reading.
  const auto access = options.scratch ? machine::fat::ImageAccess::READ_ONLY
                                      : machine::fat::ImageAccess::READ_WRITE_IF_POSSIBLE;
  auto opened = machine::fat::open_volume(*options.image_path, place, access);
  if (!opened) {
    source.error = opened.error();
    return source;
  }
  source.device = std::move(opened->device);
  source.notice = opened->notice;
  return source;
}

// Read from the device itself, past the sector gate: the run is over, and
// neither its knobs nor its sector log have a part in this.
machine::front::PointerAfterRun pointer_after_run(machine::fat::BlockDevice& device) {
  switch (machine::prep::pointer_signature_state(device).value_or(
      machine::prep::PointerState::MISSING)) {
    case machine::prep::PointerState::READY:
      return machine::front::PointerAfterRun::PUT_BACK;
    case machine::prep::PointerState::LEFT_DIVERTED:
      return machine::front::PointerAfterRun::LEFT_DIVERTED;
    case machine::prep::PointerState::MISSING:
    case machine::prep::PointerState::UNUSABLE:
      break;
  }
  return machine::front::PointerAfterRun::NOT_TOLD;
}

// Every file of the run: a folder drive's documents are read too.
machine::host::RunFiles files_of_run(const machine::host::HostOptions& options,
                                     const DriveSource& source) {
  machine::host::RunFiles files = machine::host::host_run_files(options);
  if (source.folder.empty()) return files;
  for (const std::filesystem::path& document : documents_in(source.folder)) {
    files.inputs.push_back({"the document " + document.filename().string(), document.string()});
  }
  return files;
}

}  // namespace

int host_main(const ProgramSetup& setup, int argc, char** argv) {
  machine::host::take_file_size_limit_as_write_error();
  const std::string_view name = setup.help.name;
  machine::host::ParsedOptions parsed = machine::host::parse_host_options(argc, argv);
  if (!parsed.ok()) {
    machine::host::report_host_error(name, parsed.error);
    return machine::host::EXIT_HOST_ERROR;
  }
  const machine::host::HostOptions& options = parsed.options;
  if (options.request == machine::host::Request::HELP) {
    std::cout << machine::host::help_text(setup.help);
    return 0;
  }
  if (options.request == machine::host::Request::VERSION) {
    std::cout << machine::host::version_text(name, PACKAGE_VERSION);
    return 0;
  }

  DriveSource source = find_drive(setup, options);
  if (!source.error.empty()) {
    machine::host::report_host_error(name, source.error);
    return machine::host::EXIT_HOST_ERROR;
  }
  // Before any output or the journal is opened: the drive itself opens none.
  if (auto clash = machine::host::find_output_clash(files_of_run(options, source))) {
    machine::host::report_host_error(name, *clash);
    return machine::host::EXIT_HOST_ERROR;
  }
  if (!source.notice.empty()) machine::host::report_host_error(name, source.notice);
  auto safety =
      WriteSafety::set_up(name, options, source.device.get(), setup.writes_volume, argc, argv);
  if (!safety) {
    machine::host::report_host_error(name, safety.error());
    return machine::host::EXIT_HOST_ERROR;
  }
  machine::MachineStart started =
      source.device ? machine::Machine::on_volume(*(*safety)->device(), options.machine)
                    : machine::Machine::on_host_folder(source.folder, options.machine);
  if (!started.machine) {
    machine::host::report_host_error(name, started.error);
    return machine::host::EXIT_HOST_ERROR;
  }
  machine::Machine& pc = *started.machine;

  std::ofstream io_log;
  if (options.io_log_path) {
    io_log.open(*options.io_log_path, std::ios::binary | std::ios::trunc);
    if (!io_log) {
      machine::host::report_host_error(name, "cannot write the sector log " + *options.io_log_path);
      return machine::host::EXIT_HOST_ERROR;
    }
    if (pc.fat_drive() != nullptr) pc.fat_drive()->gate().log().write_to(io_log);
  }
  machine::front::PointerCheck pointer_check;
  // A scratch run's POINTER is in memory only: the image has nothing to
  // repair, and the end says so through the scratch run's own line.
  if (setup.tells_pointer_state && source.device && !options.scratch) {
    machine::fat::BlockDevice& device = *(*safety)->device();
    pointer_check = [&device, &pc] {
      if (pc.fat_drive() != nullptr) pc.fat_drive()->hand_over_waiting_writes();
      return pointer_after_run(device);
    };
  }
  (*safety)->start(pc);
  // Not ended by itself until the session says so.
  machine::front::RunEnding ending{machine::front::RunEnd::POWER_CUT};
  int status =
      machine::front::run_session(name, setup.entry, machine::host::session_config(options),
                                  pc.bios(), pc.dos(), pointer_check, &ending);
  // The run's last writes reach the image before its journal is judged.
  if (pc.fat_drive() != nullptr) pc.fat_drive()->hand_over_waiting_writes();
  // A change set is kept only of a run that left its volume in order.
  const bool ended_in_order =
      (*safety)->keeps_changes() && ending.end == machine::front::RunEnd::EXIT && source.device &&
      pointer_after_run(*(*safety)->device()) == machine::front::PointerAfterRun::PUT_BACK;
  if (!(*safety)->finish(ended_in_order) && status == 0) status = machine::host::EXIT_HOST_ERROR;
  if (io_log.is_open()) {
    io_log.close();
    if (io_log.fail()) {
      machine::host::report_host_error(
          name, machine::front::unwritten_output("sector log", *options.io_log_path));
      if (status == 0) status = machine::host::EXIT_HOST_ERROR;
    }
  }
  return status;
}

}  // namespace apps
