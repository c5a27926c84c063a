/*
 * Keeps the table of folioprep's options and looks them up by name. Each row joins what the help
 * shows, the commands that take the option, and a function that stores its value in
 * FolioprepOptions. That function returns nothing when the value is good and a one-line refusal
 * otherwise. Numbers folioprep reads itself go through store_number, while --clock and
 * --cut-after-writes are passed to the host programs' own reader.
 */
#include "apps/folioprep_options.h"

#include <string>

#include "apps/folioprep_arguments.h"
#include "machine/host/option_values.h"

namespace apps {
namespace {

using Refusal = std::optional<std::string>;

// 4,294,967,295, the most the uint32_t in size_bytes can hold, so store_number's cast loses
// nothing.
constexpr unsigned long MAX_SIZE_BYTES = 0xFFFFFFFFul;
constexpr unsigned long MAX_RUN_NUMBER = 0xFFFFFFFFul;

// Each rule stands both in its table row and in the refusal store_number builds; one constant
// keeps the two alike.
constexpr std::string_view SIZE_RULE = "--size takes a number of bytes";
constexpr std::string_view PARTITION_RULE = "--partition takes 1 to 255";
constexpr std::string_view RUN_RULE = "--run takes a run number from 1";

// A number from 1 to most, the whole of value, into number; refused by rule.
template <typename Number>
Refusal store_number(std::string_view value, unsigned long most, std::string_view rule,
                     std::optional<Number>& number) {
  // A string_view need not end in a zero byte, so the value is copied into a string first. The
  // copy lives until parse_number has returned.
  const std::optional<unsigned long> read = parse_number(std::string(value).c_str(), most);
  // Zero is within parse_number's upper limit and has to be refused separately: "--run 0" gives
  // "--run takes a run number from 1, not" and the quoted value. On a refusal number keeps what it
  // held.
  if (!read || *read == 0) return std::string(rule) + ", not " + machine::host::quote(value);
  // The cast is exact only if the caller passes a limit that Number can hold.
  number = static_cast<Number>(*read);
  return std::nullopt;
}

// Demo is left out, since it makes a new file and opens no existing volume.
constexpr CommandSet VOLUME_COMMANDS =
    CommandSet(Command::POINTER, Command::CHECK, Command::UNDO, Command::CHANGES, Command::APPLY);
// UNKNOWN is included so that --help and --version also belong to a line with no known command.
constexpr CommandSet EVERY_COMMAND =
    CommandSet(Command::DEMO, Command::POINTER, Command::CHECK, Command::UNDO, Command::CHANGES,
               Command::APPLY, Command::UNKNOWN);

// The order of the rows is the order of the help's option list, and a row with empty help is left
// out there. An empty value name makes the option a flag. The functions capture nothing, which
// lets them convert to the plain StoreOption pointer.
const FolioprepOption TABLE[] = {
    {"--size", '\0', "BYTES", "", CommandSet(Command::POINTER),
     "with pointer: the POINTER file's recorded size\n", SIZE_RULE,
     [](FolioprepOptions& options, std::string_view value) {
       return store_number(value, MAX_SIZE_BYTES, SIZE_RULE, options.size_bytes);
     }},
    {"--json", '\0', "", "", CommandSet(Command::CHECK, Command::CHANGES),
     "with check: say it as one JSON object on standard output\n"
     "(state, clusters, the volume's geometry, the status)\n",
     "",
     [](FolioprepOptions& options, std::string_view) -> Refusal {
       options.json = true;
       return std::nullopt;
     }},
    {"--journal", '\0', "FILE", "", CommandSet(Command::POINTER, Command::APPLY),
     "with pointer and apply: first record the old bytes of every\n"
     "sector it writes in the undo journal FILE\n",
     "",
     [](FolioprepOptions& options, std::string_view value) -> Refusal {
       // Copied, because value is only a view of the text. Whether the path clashes with the image
       // is checked later, when both are known.
       options.journal_path = std::string(value);
       return std::nullopt;
     }},
    {"--partition", '\0', "N", "", VOLUME_COMMANDS,
     "the partition that holds the volume: 1 to 4 in the MBR,\n"
     "the logical partitions of an extended one from 5\n",
     PARTITION_RULE,
     [](FolioprepOptions& options, std::string_view value) {
       return store_number(value, MAX_PARTITION_NUMBER, PARTITION_RULE, options.partition);
     }},
    {"--clock", '\0', "YYYY-MM-DDTHH:MM:SS", "TIME", CommandSet(Command::POINTER),
     "with pointer: the POINTER entry's time (default: now)\n", "",
     [](FolioprepOptions& options, std::string_view value) {
       // Lands in the MachineConfig whose clock the pointer command takes its timestamp from.
       return read_host_option("--clock", value, options.machine);
     }},
    {"--cut-after-writes", '\0', "N", "", CommandSet(Command::POINTER, Command::APPLY),
     "with pointer and apply, for tests: the power is cut right\n"
     "after the Nth sector write (exit status 3)\n",
     "",
     [](FolioprepOptions& options, std::string_view value) {
       return read_host_option("--cut-after-writes", value, options.machine);
     }},
    {"--help", 'h', "", "", EVERY_COMMAND, "show this help and exit\n", "",
     [](FolioprepOptions& options, std::string_view) -> Refusal {
       // Only notes the request; main prints the answer.
       options.request = machine::host::Request::HELP;
       return std::nullopt;
     },
     true},
    {"--version", 'V', "", "", EVERY_COMMAND, "show the version and exit\n", "",
     [](FolioprepOptions& options, std::string_view) -> Refusal {
       options.request = machine::host::Request::VERSION;
       return std::nullopt;
     },
     true},

    // undo's own: its command's lines tell them.
    {"--run", '\0', "N", "", CommandSet(Command::UNDO), "", RUN_RULE,
     [](FolioprepOptions& options, std::string_view value) {
       return store_number(value, MAX_RUN_NUMBER, RUN_RULE, options.undo.run_number);
     }},
    {"--all", '\0', "", "", CommandSet(Command::UNDO), "", "",
     [](FolioprepOptions& options, std::string_view) -> Refusal {
       options.undo.all_runs = true;
       return std::nullopt;
     }},
    {"--force", '\0', "", "", CommandSet(Command::UNDO), "", "",
     [](FolioprepOptions& options, std::string_view) -> Refusal {
       options.undo.force = true;
       return std::nullopt;
     }},
};

}  // namespace

std::span<const FolioprepOption> folioprep_option_table() {
  // TABLE lasts for the whole run, so the span and pointers into it stay valid.
  return TABLE;
}

const FolioprepOption* find_folioprep_option(std::string_view name) {
  for (const FolioprepOption& option : TABLE) {
    if (option.name == name) return &option;
    // A short form is exactly a dash and one letter, with case counting: "-V" is found, "-v" and
    // "-Vh" are not. The test for '\0' keeps rows without a short name from matching.
    if (option.short_name != '\0' && name.size() == 2 && name[0] == '-' &&
        name[1] == option.short_name) {
      return &option;
    }
  }
  return nullptr;
}

}  // namespace apps
