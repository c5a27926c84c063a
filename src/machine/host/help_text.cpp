/*
 * Builds the --help and --version texts as strings and leaves printing to the caller. help_text
 * joins a program's own paragraphs, the option rows of the shared table and the closing notes. For
 * each row, option_row_left forms the left part and append_help_row sets the help beside or below
 * it. Paragraphs and option help carry their own line breaks, so each must end with a newline.
 */
#include "machine/host/help_text.h"

#include <cstdio>

#include "machine/host/host_option_table.h"

namespace machine::host {

// The summary and the image text each end with a newline of their own; help_text adds just the
// blank line after them.
const ProgramHelp FOLIOGLYPH_HELP = {
    "folioglyph",
    "Shows the raw bytes of files and FAT directories, saves a directory's bytes\n"
    "to a back-up file, writes hex image files, and writes a back-up over the live\n"
    "sub-directory it came from.\n",
    "IMAGE is a FAT12/FAT16 disk image file or block device: a whole volume, or\n"
    "the first FAT partition of an MBR partition table (see --partition), or\n"
    "IMAGE@@OFFSET for a volume that starts OFFSET bytes into the image (a multiple\n"
    "of 512; K, M or G for 1,024, 1,048,576 or 1,073,741,824 bytes: hd.img@@1M).\n"
    "An image that cannot be written is used read-only.\n"
    "Without IMAGE, folioglyph runs on a built-in demo volume. Whatever the run\n"
    "writes to it is gone when the run ends; 'folioprep demo FILE' writes the same\n"
    "volume to a file to keep.\n",
};

const ProgramHelp DOCPAGER_HELP = {
    "docpager",
    "Pages through the four documents of the package: READ-ME.DOC, FOL-GLY.DOC,\n"
    "IMPROVE.DOC and OTH-PGMS.DOC, one after another.\n",
    "IMAGE is a FAT12/FAT16 disk image file or block device (a whole volume, or a\n"
    "partition of it, see --partition, or IMAGE@@OFFSET), or a folder, read as the\n"
    "drive.\n"
    "Without IMAGE, docpager reads the current folder (read-only) as its drive, so\n"
    "that it shows the documents where they are installed. When none of the four\n"
    "is in the current folder, it reads the installed documents folder instead (or,\n"
    "run from its build folder, the source tree's docs folder) and says so on\n"
    "standard error.\n",
};

namespace {

// Where an option's help starts on its line.
constexpr size_t HELP_COLUMN = 26;

// Keeps the table's order within a group, so moving a row in the table moves it in --help too.
void add_option_rows(std::string& text, OptionGroup group) {
  for (const HostOption& option : host_option_table()) {
    if (option.group != group) continue;
    append_help_row(text,
                    option_row_left(option.short_name, option.name,
                                    option.takes_value() ? option.value_name : ""),
                    option.help, HELP_COLUMN);
  }
}

// Appended as it stands, with no formatting step, so the braces reach the reader exactly as
// written here.
constexpr std::string_view KEY_SCRIPTS_AND_STATUS =
    "Key scripts are UTF-8 text: each character types its key (characters of code\n"
    "page 437 beyond ASCII as Alt+keypad), line breaks are ignored, and braces name\n"
    "keys: {Enter} {Esc} {Bksp} {Tab} {Up} {Down} {Left} {Right} {Home} {End}\n"
    "{PgUp} {PgDn} {Ins} {Del} {F1}..{F10} {KP0}..{KP9} {Ctrl+A}..{Ctrl+Z}\n"
    "{Alt+N} {Key:CC:SS}; {# text} is a comment, {{ types {.\n"
    "\n"
    "Exit status: the program's own code when it ends; 2 for an error of the host\n"
    "(bad option, image or key script); 3 when the power was cut (the key script ran\n"
    "out while the program waited for a key, or --cut-after-writes struck); 128 + N\n"
    "when signal N (SIGINT, SIGTERM, SIGHUP, SIGQUIT) stopped the run at its next\n"
    "key wait, through the program's own exit.\n";

}  // namespace

// The long name brings its own dashes, while short_name is a bare letter that gets its dash here.
// '\0' leaves the short form out with no blanks in its place: "--partition" with "N" gives "
// --partition N".
std::string option_row_left(char short_name, std::string_view name, std::string_view value_name) {
  std::string left = "  ";
  if (short_name != '\0') {
    left += '-';
    left += short_name;
    left += ", ";
  }
  left += name;
  if (!value_name.empty()) {
    left += ' ';
    left += value_name;
  }
  return left;
}

void append_help_row(std::string& text, std::string_view left, std::string_view help,
                     size_t help_column) {
  text += left;
  // Two blanks at least between the two parts.
  if (left.size() + 2 > help_column) {
    // A left part of 24 characters still fits before column 26 ("  --adapter vga|cga|mono"); the
    // 29 of "  --clock YYYY-MM-DDTHH:MM:SS" do not. This branch also keeps the subtraction below
    // from wrapping around for a part wider than help_column.
    text += '\n';
    text.append(help_column, ' ');
  } else {
    text.append(help_column - left.size(), ' ');
  }
  // The first line already stands at its column; later ones are indented here. Empty help adds
  // nothing, not even a newline, so the next row would run on from this one.
  for (size_t line = 0; !help.empty(); ++line) {
    const size_t end = help.find('\n');
    if (line > 0) text.append(help_column, ' ');
    text += help.substr(0, end == std::string_view::npos ? help.size() : end + 1);
    help.remove_prefix(end == std::string_view::npos ? help.size() : end + 1);
  }
}

std::string help_text(const ProgramHelp& program) {
  std::string text = "Usage: ";
  text += program.name;
  text += " [MACHINE OPTIONS] [IMAGE]\n\n";
  text += program.summary;
  text += '\n';
  text += program.image_text;
  text += '\n';
  text += "Machine options:\n";
  add_option_rows(text, OptionGroup::MACHINE);
  text += "\nTesting knobs:\n";
  add_option_rows(text, OptionGroup::TESTING);
  text += '\n';
  // These rows get no heading, only the blank line before them.
  add_option_rows(text, OptionGroup::ANSWER);
  text += '\n';
  text += KEY_SCRIPTS_AND_STATUS;
  return text;
}

std::string version_text(std::string_view name, std::string_view version) {
  std::string text(name);
  text += ' ';
  text += version;
  text += '\n';
  return text;
}

}  // namespace machine::host
