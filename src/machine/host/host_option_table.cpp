/*
 * Holds the command-line options as one table that serves both the help text and the lookup by
 * name, so an option added as a row appears in both. Each row carries its spelling, its help and a
 * handler. A caller finds the row with find_host_option and runs its handler, which checks the
 * value, stores it in the HostOptions it is given and returns either nothing or the message to
 * report. The handlers capture nothing and share no state beyond that HostOptions, and those that
 * refuse a value themselves do so before storing it.
 */
#include "machine/host/host_option_table.h"

#include <cctype>

#include "machine/host/option_values.h"

namespace machine::host {
namespace {

using Error = std::optional<std::string>;

// Shared by the options that name a file. An empty value is refused and leaves path as it was; a
// repeated option replaces the earlier path. The file is not opened or looked for here, so a bad
// path passes this check.
Error file_name(std::optional<std::string>& path, std::string_view name, std::string_view value) {
  if (value.empty()) return std::string(name) + " takes a file name";
  path = std::string(value);
  return std::nullopt;
}

std::string lower_case(std::string_view text) {
  std::string lower(text);
  // The cast to unsigned char is needed: char may be signed, and tolower is undefined for negative
  // values other than EOF.
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower;
}

// The rows, in the order --help shows them.
const HostOption TABLE[] = {
    {"--partition", '\0', "N", OptionGroup::MACHINE,
     "use partition N of an MBR partition table (1 to 4, and\n"
     "the logical partitions of an extended one from 5)\n",
     [](HostOptions& options, std::string_view value) -> Error {
       auto number = parse_unsigned(value);
       // An unparsed value must be ruled out first, since the two comparisons read the number. 0
       // is refused because partitions count from 1.
       if (!number || *number < 1 || *number > MAX_PARTITION_NUMBER) {
         return "--partition takes a partition number from 1 to " +
                std::to_string(MAX_PARTITION_NUMBER) + ", not " + quote(value);
       }
       // Narrowed only after the range check, so that a large number is refused rather than cut
       // down to a valid-looking one.
       options.partition = static_cast<uint8_t>(*number);
       return std::nullopt;
     }},
    {"--cwd", '\0', "PATH", OptionGroup::MACHINE,
     "current directory on the drive at start, as a DOS\n"
     "path without drive (\\WORK\\DOCS; / works as \\;\n"
     "default \\); it may not climb above the root\n",
     [](HostOptions& options, std::string_view value) -> Error {
       // The helper gets the field to fill, and its message, if any, is passed on unchanged.
       return read_start_directory(value, options.machine.start_directory);
     }},
    {"--drive", '\0', "LETTER", OptionGroup::MACHINE, "drive letter of the volume (default C)\n",
     [](HostOptions& options, std::string_view value) -> Error {
       std::string_view letter = value;
       // Takes "c:" as well as "c". Only a two-character value loses its colon, so "C:\" stays
       // three characters long and is refused below, as is a lone ":".
       if (letter.size() == 2 && letter[1] == ':') letter.remove_suffix(1);
       if (letter.size() != 1 || !std::isalpha(static_cast<unsigned char>(letter[0]))) {
         // Quotes the value as typed, not the shortened letter.
         return "--drive takes one letter from A to Z, not " + quote(value);
       }
       // Stored in upper case whichever case was typed: "c:" ends up as 'C'.
       options.machine.drive_letter =
           static_cast<char>(std::toupper(static_cast<unsigned char>(letter[0])));
       return std::nullopt;
     }},
    {"--dos-version", '\0', "X.Y", OptionGroup::MACHINE,
     "DOS version the machine reports (default 7.10)\n",
     [](HostOptions& options, std::string_view value) -> Error {
       return read_dos_version(value, options.machine);
     }},
    {"--adapter", '\0', "vga|cga|mono", OptionGroup::MACHINE,
     "display adapter the BIOS reports (default vga)\n",
     [](HostOptions& options, std::string_view value) -> Error {
       // Compared in lower case, so "VGA" and "Vga" are accepted too; the message below still
       // quotes the user's spelling.
       const std::string lower = lower_case(value);
       if (lower == "vga") {
         options.machine.adapter = Adapter::VGA;
       } else if (lower == "cga") {
         options.machine.adapter = Adapter::CGA;
       } else if (lower == "mono") {
         options.machine.adapter = Adapter::MONO;
       } else {
         return "--adapter takes vga, cga or mono, not " + quote(value);
       }
       return std::nullopt;
     }},
    {"--keys", '\0', "FILE", OptionGroup::MACHINE,
     "run headless, typing the key script FILE (- for\n"
     "standard input) instead of reading the terminal\n",
     [](HostOptions& options, std::string_view value) -> Error {
       // "-" passes as an ordinary non-empty name and is stored as such; nothing is read at this
       // point.
       return file_name(options.keys_path, "--keys", value);
     }},
    {"--screen", '\0', "FILE", OptionGroup::MACHINE,
     "when the run ends, write the text screen to FILE\n"
     "(25 lines of UTF-8)\n",
     [](HostOptions& options, std::string_view value) -> Error {
       return file_name(options.screen_path, "--screen", value);
     }},
    {"--trace", '\0', "FILE", OptionGroup::MACHINE,
     "with --keys: write the screen at every key wait and\n"
     "at the end to FILE (JSON Lines)\n",
     [](HostOptions& options, std::string_view value) -> Error {
       // Stores the path without looking at keys_path, so --trace may come before or after --keys.
       return file_name(options.trace_path, "--trace", value);
     }},
    {"--io-log", '\0', "FILE", OptionGroup::MACHINE, "write one line per sector transfer to FILE\n",
     [](HostOptions& options, std::string_view value) -> Error {
       return file_name(options.io_log_path, "--io-log", value);
     }},
    {"--journal", '\0', "FILE", OptionGroup::MACHINE,
     "before any sector of IMAGE is overwritten, append its\n"
     "old bytes to the undo journal FILE ('folioprep undo'\n"
     "puts them back, 'folioprep changes' shows them)\n",
     [](HostOptions& options, std::string_view value) -> Error {
       return file_name(options.journal_path, "--journal", value);
     }},
    {"--scratch", '\0', "", OptionGroup::MACHINE,
     "open IMAGE read-only and keep every write in memory:\n"
     "the run works as usual and the image stays unchanged\n",
     [](HostOptions& options, std::string_view) -> Error {
       // The value is ignored, as in the other rows with an empty value name.
       options.scratch = true;
       return std::nullopt;
     }},
    {"--changes", '\0', "FILE", OptionGroup::MACHINE,
     "with --scratch: when the program exits with POINTER\n"
     "put back, write the run's writes to the change set\n"
     "FILE ('folioprep changes' shows it, 'folioprep apply'\n"
     "writes it to the image)\n",
     [](HostOptions& options, std::string_view value) -> Error {
       // Does not look at options.scratch, so the two options may come in either order.
       return file_name(options.changes_path, "--changes", value);
     }},

    {"--win-enhanced", '\0', "", OptionGroup::TESTING, "the Windows probe answers \"running\"\n",
     [](HostOptions& options, std::string_view) -> Error {
       options.machine.windows_enhanced_mode = true;
       return std::nullopt;
     }},
    {"--memory-kb", '\0', "N", OptionGroup::TESTING,
     "free conventional memory in KiB (0 to 640,\n"
     "default 600)\n",
     [](HostOptions& options, std::string_view value) -> Error {
       auto kb = parse_unsigned(value);
       // 0 is a valid amount here, so only the upper end is checked.
       if (!kb || *kb > MAX_MEMORY_KB) {
         // The 640 is written out in this message and in the help above, unlike the limit of
         // --partition, which comes from its constant. Both texts must follow a change of
         // MAX_MEMORY_KB.
         return "--memory-kb takes a number of KiB from 0 to 640, not " + quote(value);
       }
       options.machine.conventional_memory_kb = static_cast<uint32_t>(*kb);
       return std::nullopt;
     }},
    {"--refuse-lock", '\0', "", OptionGroup::TESTING, "DOS refuses to lock the volume\n",
     [](HostOptions& options, std::string_view) -> Error {
       options.machine.refuse_lock = true;
       return std::nullopt;
     }},
    {"--refuse-unlock", '\0', "", OptionGroup::TESTING, "DOS refuses to unlock the volume\n",
     [](HostOptions& options, std::string_view) -> Error {
       options.machine.refuse_unlock = true;
       return std::nullopt;
     }},
    {"--read-error", '\0', "SECTOR[:CODE]", OptionGroup::TESTING,
     "transfers touching SECTOR fail to read with the hex\n"
     "CODE (default 0408); may be repeated\n",
     [](HostOptions& options, std::string_view value) -> Error {
       // Differs from --write-error only in the option name, the default code and the list it
       // passes.
       return read_sector_fault("--read-error", value, DEFAULT_READ_ERROR_CODE,
                                options.machine.read_errors);
     }},
    {"--write-error", '\0', "SECTOR[:CODE]", OptionGroup::TESTING,
     "the same for writes (default 0300); may be repeated\n",
     [](HostOptions& options, std::string_view value) -> Error {
       return read_sector_fault("--write-error", value, DEFAULT_WRITE_ERROR_CODE,
                                options.machine.write_errors);
     }},
    {"--disk-full", '\0', "", OptionGroup::TESTING, "no free cluster can be allocated\n",
     [](HostOptions& options, std::string_view) -> Error {
       options.machine.disk_full = true;
       return std::nullopt;
     }},
    {"--cut-after-writes", '\0', "N", OptionGroup::TESTING,
     "cut the power right after the Nth sector write\n",
     [](HostOptions& options, std::string_view value) -> Error {
       auto writes = parse_unsigned(value);
       // 0 is refused because the count names the write after which the power goes: 1 means right
       // after the first.
       if (!writes || *writes < 1) {
         return "--cut-after-writes takes a count of sector writes from 1, not " + quote(value);
       }
       options.machine.cut_after_writes = *writes;
       return std::nullopt;
     }},
    {"--clock", '\0', "YYYY-MM-DDTHH:MM:SS", OptionGroup::TESTING,
     "date and time given to written files (default: now)\n",
     [](HostOptions& options, std::string_view value) -> Error {
       return read_clock(value, options.machine.clock);
     }},

    {"--help", 'h', "", OptionGroup::ANSWER, "show this help and exit\n",
     [](HostOptions& options, std::string_view) -> Error {
       // Only notes the request; nothing is printed here. --help and --version set the same field,
       // so the handler that runs last decides.
       options.request = Request::HELP;
       return std::nullopt;
     }},
    {"--version", 'V', "", OptionGroup::ANSWER, "show the version and exit\n",
     [](HostOptions& options, std::string_view) -> Error {
       options.request = Request::VERSION;
       return std::nullopt;
     }},
};

}  // namespace

// A view of the static table, valid for the whole run; its order is the order of the rows in
// --help.
std::span<const HostOption> host_option_table() {
  return TABLE;
}

// Names must match in full: "--part" does not find --partition, and "--drive=C" finds nothing
// unless the caller splits off the value first. Returns null for an unknown name, otherwise a
// pointer into the static table that the caller must not free.
const HostOption* find_host_option(std::string_view name) {
  for (const HostOption& option : TABLE) {
    if (option.name == name) return &option;
    // Rows without a short form hold '\0' and are skipped here, so that a dash followed by a NUL
    // character cannot match them. The size check means "-h" is found but a joined "-hV" is not.
    if (option.short_name != '\0' && name.size() == 2 && name[0] == '-' &&
        name[1] == option.short_name) {
      return &option;
    }
  }
  return nullptr;
}

}  // namespace machine::host
