/*
 * Holds the fixed table that drives the reading of the command line and the help. The reader looks
 * up a row by the command word, then takes from it the file counts, the wording of faults and the
 * moment IMAGE is named. A word that matches no row gets a stand-by entry instead of a null
 * pointer, so the reader can judge such a line by the same steps.
 */
#include "apps/folioprep_commands.h"

namespace apps {
namespace {

// demo, pointer and check, and a command that is none of folioprep's.
constexpr FaultWording VOLUME_WORDING = {false, false, true};
// The flags stand in FaultWording's order: names_the_command, tells_values_by_rule,
// asks_for_a_file_name.
constexpr FaultWording JOURNAL_WORDING = {true, true, false};
// As apply sets only the first flag, --journal without its file is told as "needs a value", where
// pointer says "needs a file name".
constexpr FaultWording APPLY_WORDING = {true, false, false};

constexpr std::string_view ONE_FILE = "expected a command and one file (see folioprep --help)";

// The usage options are only text: whether an option is accepted depends on that option's own
// CommandSet, so a change has to be made in both places. A row marked WHILE_READ needs at least
// one file, because the reader takes files[0] once the count is right. A new command also needs a
// Command value, and CommandSet has eight bits, of which the enumeration uses seven.
const FolioprepCommand COMMANDS[] = {
    {"demo", Command::DEMO, "OUT.IMG", "",
     "write the built-in demo volume (1.44 MB FAT12) to OUT.IMG, a new file\n", 1, 1, ONE_FILE,
     VOLUME_WORDING, ImageNamed::BY_THE_COMMAND},
    {"pointer", Command::POINTER, "IMAGE",
     "--size --partition --clock --cut-after-writes --journal",
     "install or refresh the POINTER file in the root directory of IMAGE:\n"
     "its data begins with the signature, its recorded size is BYTES, or by\n"
     "default the larger of 65,536 bytes and the largest directory on the\n"
     "volume, and its entry holds its own start cluster in bytes 16-17.\n"
     "A POINTER file left diverted is pointed back at its own data first.\n"
     "Nothing is written unless all of it can be done.\n",
     1, 1, ONE_FILE, VOLUME_WORDING, ImageNamed::WHILE_READ},
    {"check", Command::CHECK, "IMAGE", "--partition --json",
     "report the POINTER file's state; exit status 0 ready, 1 missing,\n"
     "3 left diverted, 4 present but not usable (not ours, or its chain is\n"
     "shared with another file or broken), 2 error (no such image, not a\n"
     "volume folioglyph can use)\n",
     1, 1, ONE_FILE, VOLUME_WORDING, ImageNamed::WHILE_READ},
    {"undo", Command::UNDO, "JOURNAL IMAGE", "--run|--all --force --partition",
     "put back the old bytes a run's --journal JOURNAL recorded on IMAGE,\n"
     "the last run's unless --run N or --all says otherwise; nothing is\n"
     "written when a sector changed since (--force puts it back anyway)\n",
     2, 2, "undo takes a journal and the image it belongs to (see folioprep --help)",
     JOURNAL_WORDING, ImageNamed::BY_THE_COMMAND},
    {"changes", Command::CHANGES, "JOURNAL [IMAGE]", "--json --partition",
     "say what each run of JOURNAL changed, sector by sector; with IMAGE,\n"
     "which file or directory each cluster belongs to and which sectors\n"
     "another program changed since; --json: one JSON object per run.\n"
     "Given a change set (folioglyph --scratch --changes), what applying\n"
     "it to IMAGE would change\n",
     1, 2, "changes takes a journal and, if you like, its image (see folioprep --help)",
     JOURNAL_WORDING, ImageNamed::BY_THE_COMMAND},
    {"apply", Command::APPLY, "CHANGES IMAGE", "--journal --partition --cut-after-writes",
     "write the change set CHANGES to IMAGE in the run's own order, once\n"
     "every sector it writes holds what the run found there; nothing is\n"
     "written when one holds anything else, or IMAGE is another volume\n",
     2, 2, "apply takes a change set and the image it was made on (see folioprep --help)",
     APPLY_WORDING, ImageNamed::BY_THE_COMMAND},
};

// Its files are counted and its IMAGE named as pointer's and check's, so
// that the first fault of the line is told as it would be with theirs.
const FolioprepCommand NO_COMMAND = {
    "", Command::UNKNOWN, "", "", "", 1, 1, ONE_FILE, VOLUME_WORDING, ImageNamed::WHILE_READ};

}  // namespace

// NO_COMMAND stays out of the span, so a caller that lists the commands does not show it.
std::span<const FolioprepCommand> folioprep_commands() {
  return COMMANDS;
}

// The match is exact, and both the rows and NO_COMMAND last as long as the program, so a caller
// may keep the address. For "frob" with no file the line fails on the file count; for "frob a.img"
// the count is right and the fault is the unknown command.
const FolioprepCommand& find_folioprep_command(std::string_view name) {
  for (const FolioprepCommand& command : COMMANDS) {
    if (command.name == name) return command;
  }
  return NO_COMMAND;
}

}  // namespace apps
