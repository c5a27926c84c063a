#include "reliability/fuzz_bodies.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

#include "docpager/docpager.h"
#include "machine/dos/short_name.h"
#include "machine/front/key_script.h"
#include "machine/pc/machine.h"
#include "reliability/fuzz_disk.h"
#include "reliability/harm_oracle.h"
#include "shell/program.h"

namespace reliability::fuzz {
namespace {

constexpr uint8_t ALL_ENTRIES_MASK = 0x16;  // hidden, system, directories and normal files
constexpr uint8_t ATTRIBUTE_DIRECTORY = 0x10;
constexpr uint32_t DEEPEST_LEVEL = 6;
constexpr uint32_t MOST_ENTRIES = 2048;
constexpr uint32_t MOST_BYTES_READ = 1u << 20;
constexpr uint16_t READ_CHUNK_BYTES = 4096;
constexpr uint16_t WRITTEN_BYTES = 5000;

// Start-up; views of the root and of \SUB; D of \SUB and of the root; C of
// \SUB\DEEP; X. Each step ends with an Esc, which a failure's key prompt
// takes and the menu ignores.
constexpr const char* PROGRAM_KEYS =
    "v1\\{Enter}{End}{PgUp}{Up}{Esc}{Esc}"
    "v1\\SUB{Enter}{PgDn}{End}{Esc}{Esc}"
    "dSUB\\X.BU{Enter}\\SUB{Enter}{Esc}"
    "dSUB\\ROOT.BU{Enter}\\{Enter}{Esc}"
    "cSUB\\DEEP.HEX{Enter}SUB\\DEEP{Enter}{Esc}"
    "x{Esc}x";
const HarmRules PROGRAM_RULES = {{}, {"\\SUB\\X.BU", "\\SUB\\ROOT.BU", "\\SUB\\DEEP.HEX"}};

// REPLACE and RESTORE (P) aimed at \POINTER and, through the deleted entry
// of GONE.TXT, at \SUB\<E5>ONE.TXT, from SUB\NOTE.TXT (first, before an
// output file takes the deleted entry's slot); then D of \SUB and REPLACE of
// \SUB from it, D of \SUB\DEEP and RESTORE (P) of it.
constexpr const char* WRITE_BACK_KEYS =
    "r2SUB\\NOTE.TXT{Enter}\\POINTER{Enter}{Esc}"
    "r1SUB\\NOTE.TXT{Enter}\\POINTER{Enter}p{Esc}"
    "r2SUB\\NOTE.TXT{Enter}\\SUB\\{Alt+229}ONE.TXT{Enter}{Esc}"
    "r1SUB\\NOTE.TXT{Enter}\\SUB\\{Alt+229}ONE.TXT{Enter}p{Esc}"
    "dSUB\\X.BU{Enter}\\SUB{Enter}{Esc}"
    "r2SUB\\X.BU{Enter}\\SUB{Enter}{Esc}"
    "dSUB\\DEEP.BU{Enter}\\SUB\\DEEP{Enter}{Esc}"
    "r1SUB\\DEEP.BU{Enter}\\SUB\\DEEP{Enter}p{Esc}"
    "x{Esc}x";
const HarmRules WRITE_BACK_RULES = {{"\\SUB", "\\SUB\\DEEP", "\\POINTER", "\\SUB\\\xE5ONE.TXT"},
                                    {"\\SUB\\X.BU", "\\SUB\\DEEP.BU"}};

// Every paging key on each of the four documents, Enter to the next one.
constexpr const char* DOCPAGER_KEYS =
    "{PgDn}{PgDn}{PgDn}{Down}{Down}{Up}{PgUp}{Up}{Enter}"
    "{PgDn}{PgDn}{PgDn}{Down}{Down}{Up}{PgUp}{Up}{Enter}"
    "{PgDn}{PgDn}{PgDn}{Down}{Down}{Up}{PgUp}{Up}{Enter}"
    "{PgDn}{PgDn}{PgDn}{Down}{Down}{Up}{PgUp}{Up}{Enter}{Esc}";
const HarmRules DOCPAGER_RULES = {{}, {}, true};

const HarmRules DOS_WALK_RULES = {{}, {"\\FUZZ.TMP"}};

machine::MachineConfig fixed_config() {
  machine::MachineConfig config;
  config.clock = machine::DosClock{};
  return config;
}

struct Walk {
  machine::dos::DosServices& dos;
  uint32_t entries = 0;
  uint32_t bytes_read = 0;
};

void read_whole_file(Walk& walk, const std::string& path) {
  platform::DosResult<uint16_t> opened =
      walk.dos.open_file(path.c_str(), platform::OpenAccess::READ);
  if (!opened.ok()) return;
  std::vector<uint8_t> chunk(READ_CHUNK_BYTES);
  while (walk.bytes_read < MOST_BYTES_READ) {
    platform::DosResult<uint16_t> read =
        walk.dos.read_file(opened.value, READ_CHUNK_BYTES, chunk.data());
    if (!read.ok() || read.value == 0) break;
    walk.bytes_read += read.value;
  }
  walk.dos.move_file_pointer(opened.value, platform::SeekMethod::FROM_END, -1);
  walk.dos.read_file(opened.value, 1, chunk.data());
  walk.dos.close_file(opened.value);
}

// Lists a directory whole before going down, since the search state is one.
void walk_directory(Walk& walk, const std::string& directory, uint32_t level) {
  struct Found {
    std::string name;
    uint8_t attribute;
  };
  std::vector<Found> found;
  const std::string pattern = directory + "\\*.*";
  platform::DosError searched = walk.dos.find_first(pattern.c_str(), ALL_ENTRIES_MASK);
  while (searched == platform::DosError::NONE && walk.entries < MOST_ENTRIES) {
    ++walk.entries;
    if (const auto& entry = walk.dos.last_found()) {
      found.push_back({machine::dos::display_name(entry->name), entry->attribute});
    }
    searched = walk.dos.find_next();
  }
  for (const Found& entry : found) {
    if (entry.name == "." || entry.name == "..") continue;
    const std::string path = directory + "\\" + entry.name;
    if ((entry.attribute & ATTRIBUTE_DIRECTORY) != 0) {
      if (level < DEEPEST_LEVEL) walk_directory(walk, path, level + 1);
    } else {
      read_whole_file(walk, path);
    }
  }
}

// A new file on whatever the FATs say is free, read back.
void write_a_file(Walk& walk) {
  platform::DosResult<uint16_t> created =
      walk.dos.create_file("\\FUZZ.TMP", platform::FILE_ATTRIBUTE_ARCHIVE);
  if (!created.ok()) return;
  std::vector<uint8_t> bytes(WRITTEN_BYTES, 0x5A);
  walk.dos.write_file(created.value, WRITTEN_BYTES, bytes.data());
  walk.dos.close_file(created.value);
  read_whole_file(walk, "\\FUZZ.TMP");
}

// The disk, the machine on it and the absolute writes it logs.
struct Mounted {
  FuzzDisk disk;
  std::unique_ptr<machine::Machine> machine;
};

std::optional<Mounted> mount(const uint8_t* data, size_t size) {
  Mounted mounted{make_disk(data, size), nullptr};
  if (!mounted.disk.volume) return std::nullopt;
  mounted.machine = machine::Machine::on_volume(*mounted.disk.volume, fixed_config()).machine;
  if (!mounted.machine) return std::nullopt;
  // Armed as a session arms it, so that the log sees every transfer.
  mounted.machine->drive().program_starts();
  mounted.machine->fat_drive()->gate().log().collect();
  return mounted;
}

std::vector<AbsoluteWrite> absolute_writes(machine::Machine& pc) {
  std::vector<AbsoluteWrite> writes;
  for (const std::string& line : pc.fat_drive()->gate().log().lines()) {
    unsigned long long first = 0;
    unsigned count = 0;
    char requester[8] = {};
    if (std::sscanf(line.c_str(), "W %llu %u %7s", &first, &count, requester) == 3 &&
        std::string(requester) == "abs") {
      writes.push_back({first, count});
    }
  }
  return writes;
}

BodyOutcome run_program(const uint8_t* data, size_t size, platform::ProgramEntry entry,
                        const std::vector<platform::KeyWord>& keys, const HarmRules& rules) {
  BodyOutcome outcome;
  std::optional<Mounted> mounted = mount(data, size);
  if (!mounted) return outcome;
  outcome.mounted = true;
  machine::RunResult result = mounted->machine->run_with_keys(entry, keys);
  outcome.power_cut = result.power_cut;
  outcome.exit_code = result.exit_code;
  RunFacts facts{!result.power_cut && result.exit_code == 0, absolute_writes(*mounted->machine)};
  outcome.harm = find_harm(*mounted->disk.disk, rules, facts);
  return outcome;
}

std::vector<platform::KeyWord> keys_of(const char* script) {
  return machine::front::parse_key_script(script).keys;
}

}  // namespace

BodyOutcome walk_volume_through_dos(const uint8_t* data, size_t size) {
  BodyOutcome outcome;
  std::optional<Mounted> mounted = mount(data, size);
  if (!mounted) return outcome;
  outcome.mounted = true;
  Walk walk{mounted->machine->dos()};
  try {
    walk_directory(walk, "", 0);
    write_a_file(walk);
  } catch (const machine::PowerCut&) {
    // No knob cuts the power here; a service that did would be a fault.
    outcome.power_cut = true;
  }
  outcome.entries_found = walk.entries;
  RunFacts facts{true, absolute_writes(*mounted->machine)};
  outcome.harm = find_harm(*mounted->disk.disk, DOS_WALK_RULES, facts);
  return outcome;
}

BodyOutcome run_folioglyph_on_volume(const uint8_t* data, size_t size) {
  static const std::vector<platform::KeyWord> keys = keys_of(PROGRAM_KEYS);
  return run_program(data, size, folioglyph::run, keys, PROGRAM_RULES);
}

BodyOutcome run_write_backs_on_volume(const uint8_t* data, size_t size) {
  static const std::vector<platform::KeyWord> keys = keys_of(WRITE_BACK_KEYS);
  return run_program(data, size, folioglyph::run, keys, WRITE_BACK_RULES);
}

BodyOutcome run_docpager_on_volume(const uint8_t* data, size_t size) {
  static const std::vector<platform::KeyWord> keys = keys_of(DOCPAGER_KEYS);
  return run_program(data, size, docpager::run, keys, DOCPAGER_RULES);
}

void stop_on_harm(const BodyOutcome& outcome) {
  if (outcome.harm.empty()) return;
  for (const std::string& harm : outcome.harm) std::fprintf(stderr, "HARM: %s\n", harm.c_str());
  std::abort();
}

}  // namespace reliability::fuzz
