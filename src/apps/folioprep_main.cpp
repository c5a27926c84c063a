// folioprep: writes the demo volume to a file, installs the POINTER file on a
// volume, and reports the POINTER file's state.

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "apps/folioprep_journal.h"
#include "machine/fat/fat_volume.h"
#include "machine/fat/open_volume.h"
#include "machine/journal/journal_format.h"
#include "machine/journal/journal_writer.h"
#include "machine/journal/journaled_device.h"
#include "machine/prep/demo_volume.h"
#include "machine/prep/pointer_prep.h"

namespace {

constexpr int EXIT_READY = 0;
constexpr int EXIT_MISSING = 1;
constexpr int EXIT_ERROR = 2;
constexpr int EXIT_LEFT_DIVERTED = 3;
constexpr int EXIT_UNUSABLE = 4;
constexpr unsigned long MAX_PARTITION_NUMBER = 255;

const char* const USAGE =
    "usage: folioprep demo OUT.IMG\n"
    "       folioprep pointer IMAGE [--size BYTES] [--partition N] [--journal FILE]\n"
    "       folioprep check IMAGE [--partition N]\n"
    "       folioprep undo JOURNAL IMAGE [--run N | --all] [--force] [--partition N]\n"
    "       folioprep changes JOURNAL [IMAGE] [--partition N]\n"
    "       folioprep -h | --help | -V | --version\n"
    "\n"
    "Prepares FAT12/FAT16 volumes for folioglyph. IMAGE is a disk image file or\n"
    "block device: a whole volume, the first FAT partition of an MBR partition\n"
    "table, the partition --partition names, or IMAGE@@OFFSET for a volume that\n"
    "starts OFFSET bytes (a multiple of 512) into the image.\n"
    "\n"
    "  demo     write the built-in demo volume (1.44 MB FAT12) to OUT.IMG, a new file\n"
    "  pointer  install or refresh the POINTER file in the root directory of IMAGE:\n"
    "           its data begins with the signature, its recorded size is BYTES, or by\n"
    "           default the larger of 65,536 bytes and the largest directory on the\n"
    "           volume, and its entry holds its own start cluster in bytes 16-17.\n"
    "           A POINTER file left diverted is pointed back at its own data first.\n"
    "  check    report the POINTER file's state; exit status 0 ready, 1 missing,\n"
    "           3 left diverted, 4 present but not usable, 2 error\n"
    "  undo     put back the old bytes a run's --journal JOURNAL recorded on IMAGE,\n"
    "           the last run's unless --run N or --all says otherwise; nothing is\n"
    "           written when a sector changed since (--force puts it back anyway)\n"
    "  changes  say what each run of JOURNAL changed, sector by sector; with IMAGE,\n"
    "           which file or directory each cluster belongs to\n"
    "\n"
    "  --size BYTES     with pointer: the POINTER file's recorded size\n"
    "  --journal FILE   with pointer: first record the old bytes of every sector it\n"
    "                   writes in the undo journal FILE\n"
    "  --partition N    the partition that holds the volume: 1 to 4 in the MBR,\n"
    "                   the logical partitions of an extended one from 5\n"
    "  -h, --help       show this help and exit\n"
    "  -V, --version    show the version and exit\n"
    "\n"
    "Errors are one line on standard error, with exit status 2.\n";

int fail(const std::string& message) {
  std::fprintf(stderr, "folioprep: %s\n", message.c_str());
  return EXIT_ERROR;
}

struct Arguments {
  std::string command;
  std::string path;
  std::optional<int> partition;
  std::optional<uint64_t> offset_bytes;  // from IMAGE@@OFFSET
  std::optional<uint32_t> size_bytes;
  std::optional<std::string> journal_path;
  std::string error;
};

std::optional<unsigned long> parse_number(const char* text, unsigned long maximum) {
  char* end = nullptr;
  errno = 0;
  unsigned long value = std::strtoul(text, &end, 10);
  if (errno != 0 || end == text || *end != '\0' || text[0] == '-' || value > maximum) {
    return std::nullopt;
  }
  return value;
}

Arguments parse(int argc, char** argv) {
  Arguments arguments;
  std::vector<std::string> positional;
  for (int i = 1; i < argc; ++i) {
    std::string word = argv[i];
    bool has_value = i + 1 < argc;
    if (word == "--journal") {
      if (!has_value) {
        arguments.error = "--journal needs a file name";
        return arguments;
      }
      arguments.journal_path = argv[++i];
    } else if (word == "--size" || word == "--partition") {
      if (!has_value) {
        arguments.error = word + " needs a value";
        return arguments;
      }
      const char* value = argv[++i];
      if (word == "--size") {
        auto size = parse_number(value, 0xFFFFFFFFul);
        if (!size || *size == 0) {
          arguments.error = std::string("--size takes a number of bytes, not '") + value + "'";
          return arguments;
        }
        arguments.size_bytes = static_cast<uint32_t>(*size);
      } else {
        auto number = parse_number(value, MAX_PARTITION_NUMBER);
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
    machine::fat::ImagePlace place = machine::fat::split_image_offset(arguments.path);
    if (!place.error.empty()) {
      arguments.error = place.error;
      return arguments;
    }
    arguments.path = place.path;
    arguments.offset_bytes = place.offset_bytes;
    if (arguments.offset_bytes && arguments.partition) {
      arguments.error = "--partition and IMAGE@@OFFSET name the volume twice: give one of them";
      return arguments;
    }
  }
  bool takes_size = arguments.command == "pointer";
  bool takes_partition = arguments.command != "demo";
  if ((arguments.size_bytes && !takes_size) || (arguments.partition && !takes_partition) ||
      (arguments.journal_path && !takes_size)) {
    arguments.error = "that option does not go with '" + arguments.command + "'";
  }
  return arguments;
}

int write_demo(const std::string& path) {
  struct stat existing {};
  if (::stat(path.c_str(), &existing) == 0) {
    return fail(path + " already exists; choose a new file name");
  }
  auto volume = machine::prep::build_demo_volume();
  if (!volume) return fail(volume.error());
  std::FILE* file = std::fopen(path.c_str(), "wbx");
  if (file == nullptr) return fail("cannot create " + path + ": " + std::strerror(errno));
  const std::vector<uint8_t>& bytes = volume->bytes();
  bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  bool closed = std::fclose(file) == 0;
  if (!written || !closed) return fail("cannot write " + path);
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

int on_volume(const Arguments& arguments) {
  auto opened = machine::fat::open_volume(
      arguments.path, machine::fat::VolumePlace{arguments.partition, arguments.offset_bytes});
  if (!opened) return fail(opened.error());
  auto volume = machine::fat::FatVolume::mount(*opened->device);
  if (!volume) return fail(arguments.path + ": " + volume.error());

  if (arguments.command == "check") {
    auto report = machine::prep::check_pointer(*volume);
    if (!report) return fail(arguments.path + ": " + report.error());
    std::printf("%s: POINTER %s", arguments.path.c_str(),
                machine::prep::describe(report->state).c_str());
    if (report->state != machine::prep::PointerState::MISSING) {
      std::printf(" (start cluster %u, saved cluster %u, size %u bytes)", report->start_cluster,
                  report->saved_cluster, report->size_bytes);
    }
    std::printf("\n");
    return status_of(report->state);
  }

  machine::prep::PointerOptions options;
  options.size_bytes = arguments.size_bytes;
  std::unique_ptr<machine::journal::JournalWriter> journal;
  std::optional<machine::journal::JournaledDevice> journaled;
  std::optional<machine::fat::FatVolume> journaled_volume;
  machine::fat::FatVolume* target = &*volume;
  if (arguments.journal_path) {
    if (opened->device->is_read_only()) return fail(arguments.path + " cannot be written");
    auto identity = machine::journal::identify_volume(*opened->device);
    if (!identity) return fail(arguments.path + ": " + identity.error());
    std::string command_line = "folioprep pointer " + arguments.path;
    auto writer = machine::journal::JournalWriter::prepare(
        *arguments.journal_path, *identity,
        {static_cast<uint64_t>(std::time(nullptr)), "folioprep", command_line});
    if (!writer) return fail(writer.error());
    journal = std::move(writer.value());
    journaled.emplace(*opened->device, *journal);
    auto remounted = machine::fat::FatVolume::mount(*journaled);
    if (!remounted) return fail(arguments.path + ": " + remounted.error());
    journaled_volume.emplace(std::move(remounted.value()));
    target = &*journaled_volume;
  }
  auto report = machine::prep::install_pointer(*target, options);
  if (journal && !journal->error().empty()) return fail(journal->error());
  if (!report) return fail(arguments.path + ": " + report.error());
  std::printf("%s: POINTER ready (start cluster %u, size %u bytes)\n", arguments.path.c_str(),
              report->start_cluster, report->size_bytes);
  return EXIT_READY;
}

}  // namespace

int main(int argc, char** argv) {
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
  Arguments arguments = parse(argc, argv);
  if (!arguments.error.empty()) return fail(arguments.error);
  if (arguments.command == "demo") return write_demo(arguments.path);
  if (arguments.command == "pointer" || arguments.command == "check") return on_volume(arguments);
  return fail("unknown command '" + arguments.command + "' (see folioprep --help)");
}
