#include "machine/host/output_clashes.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "machine/fat/boot_sector.h"
#include "machine/fat/bytes.h"
#include "machine/fat/loop_devices.h"
#include "machine/fat/mbr.h"
#include "machine/journal/journal_format.h"

namespace machine::host {
namespace {

namespace fs = std::filesystem;

// A chain of links longer than this is not followed to its end (the kernel
// refuses such a chain too).
constexpr int MOST_LINKS_FOLLOWED = 40;

// Where a file is: its identity when it exists, otherwise the folder and
// name it would be made under. Only files and block devices count: a
// character device or a pipe (/dev/null, a terminal) may take any number
// of outputs.
struct Place {
  bool exists = false;
  bool holds_data = false;  // a regular file or a block device
  fat::FileIdentity identity;
  std::string would_be;  // the resolved path, when it does not exist
};

bool holds_data(const struct stat& info) {
  return S_ISREG(info.st_mode) || S_ISBLK(info.st_mode);
}

// A file not made yet lands where its links lead, in its resolved folder.
std::string resolved_new_path(const std::string& path) {
  std::error_code error;
  fs::path target = fs::absolute(path, error);
  for (int followed = 0; followed < MOST_LINKS_FOLLOWED; ++followed) {
    if (!fs::is_symlink(target, error)) break;
    const fs::path next = fs::read_symlink(target, error);
    if (error) break;
    target = next.is_absolute() ? next : target.parent_path() / next;
  }
  const fs::path resolved = fs::weakly_canonical(target, error);
  return (error ? target.lexically_normal() : resolved).string();
}

Place place_of(const std::string& path, int descriptor = -1) {
  Place place;
  struct stat info {};
  const int found = descriptor >= 0 ? ::fstat(descriptor, &info) : ::stat(path.c_str(), &info);
  if (found == 0) {
    place.exists = true;
    place.holds_data = holds_data(info);
    place.identity = fat::FileIdentity::of(info);
    return place;
  }
  place.would_be = resolved_new_path(path);
  return place;
}

bool same_file(const Place& one, const Place& other) {
  if (one.exists != other.exists) return false;
  if (!one.exists) return one.would_be == other.would_be;
  return one.holds_data && other.holds_data && one.identity.same_as(other.identity);
}

// What an existing file begins with, as far as an output must not write over it.
std::optional<std::string> what_it_holds(const std::string& path, const RunOutput& output) {
  std::array<uint8_t, fat::MBR_SECTOR_BYTES> first{};
  const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (descriptor < 0) return std::nullopt;  // what cannot be read cannot be told
  struct stat info {};
  ssize_t got = -1;
  if (::fstat(descriptor, &info) == 0 && holds_data(info)) {
    got = ::pread(descriptor, first.data(), first.size(), 0);
  }
  ::close(descriptor);
  if (got <= 0) return std::nullopt;
  const auto length = static_cast<size_t>(got);
  if (length >= sizeof journal::JOURNAL_MAGIC &&
      std::memcmp(first.data(), journal::JOURNAL_MAGIC, sizeof journal::JOURNAL_MAGIC) == 0) {
    const bool change_set = length >= journal::HEADER_FILE_KIND + 4 &&
                            fat::load_u32(first.data(), journal::HEADER_FILE_KIND) ==
                                static_cast<uint32_t>(journal::FileKind::CHANGE_SET);
    // A journal's own reader refuses a change set, in its own words.
    if (change_set) {
      if (output.replaces_change_set || output.appends_to_journal) return std::nullopt;
      return "a change set";
    }
    if (output.appends_to_journal) return std::nullopt;
    return "an undo journal";
  }
  if (length >= fat::BPB_BYTES && fat::parse_boot_sector(first.data())) return "a FAT volume";
  if (length < first.size()) return std::nullopt;
  const bool signed_sector =
      first[fat::BOOT_SIGNATURE_OFFSET] == 0x55 && first[fat::BOOT_SIGNATURE_OFFSET + 1] == 0xAA;
  // FAT32, or a FAT12/16 boot sector this machine would not mount, is a volume still.
  constexpr size_t FAT16_TYPE_TEXT = 54;
  constexpr size_t FAT32_TYPE_TEXT = 82;
  if (signed_sector && (std::memcmp(first.data() + FAT16_TYPE_TEXT, "FAT", 3) == 0 ||
                        std::memcmp(first.data() + FAT32_TYPE_TEXT, "FAT32", 5) == 0)) {
    return "a FAT volume";
  }
  if (fat::parse_mbr(first.data())) return "a partition table";
  return std::nullopt;
}

std::string refusal(const RunOutput& output, const std::string& what) {
  return output.option + " names " + what + " (" + output.path + ")";
}

}  // namespace

RunFiles host_run_files(const HostOptions& options) {
  RunFiles files;
  if (options.image_path) files.inputs.push_back({"the image itself", *options.image_path});
  if (options.keys_path) {
    if (*options.keys_path == "-") {
      files.inputs.push_back({"the key script (standard input)", "-", STDIN_FILENO});
    } else {
      files.inputs.push_back({"the key script", *options.keys_path});
    }
  }
  if (options.journal_path) {
    files.outputs.push_back({"--journal", *options.journal_path, true});
  }
  if (options.changes_path) {
    files.outputs.push_back({"--changes", *options.changes_path, false, true});
  }
  if (options.screen_path) files.outputs.push_back({"--screen", *options.screen_path});
  if (options.trace_path) files.outputs.push_back({"--trace", *options.trace_path});
  if (options.io_log_path) files.outputs.push_back({"--io-log", *options.io_log_path});
  return files;
}

std::optional<std::string> find_output_clash(const RunFiles& files) {
  std::vector<RunInput> inputs;
  std::vector<Place> input_places;
  for (const RunInput& input : files.inputs) {
    const Place place = place_of(input.path, input.descriptor);
    inputs.push_back(input);
    input_places.push_back(place);
    // A loop device reads its volume from a file: writing that file is
    // writing the volume under the run.
    if (place.exists && place.identity.block_device != 0 && input.descriptor < 0) {
      if (auto backing = fat::loop_backing_file(input.path)) {
        inputs.push_back({"the file behind " + input.role, input.path});
        Place behind;
        behind.exists = true;
        behind.holds_data = true;
        behind.identity = *backing;
        input_places.push_back(behind);
      }
    }
  }
  std::vector<Place> output_places;
  for (const RunOutput& output : files.outputs) {
    const Place place = place_of(output.path);
    for (size_t index = 0; index < inputs.size(); ++index) {
      if (same_file(place, input_places[index])) return refusal(output, inputs[index].role);
    }
    for (size_t index = 0; index < output_places.size(); ++index) {
      if (same_file(place, output_places[index])) {
        return refusal(output, "the same file as " + files.outputs[index].option);
      }
    }
    if (place.exists && place.holds_data) {
      if (auto held = what_it_holds(output.path, output)) {
        return refusal(output, "a file that holds " + *held);
      }
    }
    output_places.push_back(place);
  }
  return std::nullopt;
}

}  // namespace machine::host
