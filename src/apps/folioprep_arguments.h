#pragma once
// What folioprep's commands share on their command lines and in their
// errors: the one-line failure, numbers, and the volume an IMAGE argument
// (IMAGE@@OFFSET) and --partition name together, and its opening.

#include <optional>
#include <string>
#include <string_view>

#include "machine/bios/machine_config.h"
#include "machine/fat/open_volume.h"

namespace apps {

constexpr int FOLIOPREP_EXIT_ERROR = 2;
constexpr unsigned long MAX_PARTITION_NUMBER = 255;

// "folioprep: MESSAGE" on standard error; returns FOLIOPREP_EXIT_ERROR.
int folioprep_fail(const std::string& message);

// "folioprep: MESSAGE" on standard error when there is a message, for a
// notice that does not stop the command.
void folioprep_notice(const std::string& message);

// A decimal number from 0 to maximum, the whole of text; none otherwise.
std::optional<unsigned long> parse_number(const char* text, unsigned long maximum);

// --clock or --cut-after-writes (name) with its value, read by the hosts'
// own parser into machine; the one-line refusal of a value it does not take.
std::optional<std::string> read_host_option(std::string_view name, std::string_view value,
                                            machine::MachineConfig& machine);

// The image file and where the volume is in it; error is one line.
struct NamedVolume {
  std::string path;  // without its @@OFFSET
  machine::fat::VolumePlace place;
  std::string error;
};
NamedVolume name_volume(const std::string& image_argument, std::optional<int> partition);

// The named volume opened (and locked), its notice, if any, said on
// standard error.
machine::fat::Result<machine::fat::VolumeDevice> open_named_volume(
    const NamedVolume& named,
    machine::fat::ImageAccess access = machine::fat::ImageAccess::READ_WRITE_IF_POSSIBLE);

// The one-line refusal of a journal (named in messages as journal_option)
// that is the image itself or holds a volume or a partition table; none when
// the two are apart. Checked before either is opened.
std::optional<std::string> journal_clash(const std::string& image_path,
                                         const std::string& journal_option,
                                         const std::string& journal_path);

}  // namespace apps
