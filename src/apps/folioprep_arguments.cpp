/*
 * Small helpers that the commands call before and while they open an image. Faults come back as
 * text or an empty optional, and the caller decides whether to pass them to folioprep_fail. A
 * volume is reached in two steps: name_volume splits and checks the argument without opening the
 * image, then open_named_volume opens what it named.
 */
#include "apps/folioprep_arguments.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "machine/host/host_options.h"
#include "machine/host/output_clashes.h"

namespace apps {

// Returning the status lets a caller report and leave in one statement: return
// folioprep_fail(...).
int folioprep_fail(const std::string& message) {
  std::fprintf(stderr, "folioprep: %s\n", message.c_str());
  return FOLIOPREP_EXIT_ERROR;
}

void folioprep_notice(const std::string& message) {
  if (!message.empty()) std::fprintf(stderr, "folioprep: %s\n", message.c_str());
}

std::optional<std::string> read_host_option(std::string_view name, std::string_view value,
                                            machine::MachineConfig& machine) {
  const machine::host::ParsedOptions parsed =
      machine::host::parse_host_options({std::string(name), std::string(value)});
  if (!parsed.ok()) return parsed.error;
  // Only the named field is copied. The parser saw one option, so copying its whole machine would
  // overwrite a setting stored by an earlier call.
  if (name == "--clock") machine.clock = parsed.options.machine.clock;
  if (name == "--cut-after-writes")
    machine.cut_after_writes = parsed.options.machine.cut_after_writes;
  return std::nullopt;
}

std::optional<unsigned long> parse_number(const char* text, unsigned long maximum) {
  char* end = nullptr;
  // strtoul leaves errno alone on success, so an old error would otherwise refuse a good number.
  errno = 0;
  const unsigned long value = std::strtoul(text, &end, 10);
  // With maximum 255, "12" gives 12, while "" (no digits), "12x" (text left over), "-1" (which
  // strtoul would wrap to a huge value) and "300" give none.
  if (errno != 0 || end == text || *end != '\0' || text[0] == '-' || value > maximum) {
    return std::nullopt;
  }
  return value;
}

NamedVolume name_volume(const std::string& image_argument, std::optional<int> partition) {
  NamedVolume named;
  machine::fat::ImagePlace place = machine::fat::split_image_offset(image_argument);
  if (!place.error.empty()) {
    named.error = place.error;
    return named;
  }
  // An offset and a partition number each place the volume, so neither is preferred; path stays
  // empty when an error is set.
  if (place.offset_bytes && partition) {
    named.error = machine::fat::VOLUME_NAMED_TWICE;
    return named;
  }
  named.path = place.path;
  named.place = machine::fat::VolumePlace{partition, place.offset_bytes};
  return named;
}

machine::fat::Result<machine::fat::VolumeDevice> open_named_volume(
    const NamedVolume& named, machine::fat::ImageAccess access) {
  auto opened = machine::fat::open_volume(named.path, named.place, access);
  if (opened) folioprep_notice(opened->notice);
  return opened;
}

std::optional<std::string> journal_clash(const std::string& image_path,
                                         const std::string& journal_option,
                                         const std::string& journal_path) {
  machine::host::RunFiles files;
  files.inputs.push_back({"the image itself", image_path});
  files.outputs.push_back({journal_option, journal_path, true});
  return machine::host::find_output_clash(files);
}

}  // namespace apps
