#include "machine/host/help_text.h"

#include <cstdio>

namespace machine::host {

const ProgramHelp FOLIOGLYPH_HELP = {
    "folioglyph",
    "Shows the raw bytes of files and FAT directories, saves a directory's bytes\n"
    "to a back-up file, writes hex image files, and writes a back-up over the live\n"
    "sub-directory it came from.\n",
    "IMAGE is a FAT12/FAT16 disk image file or block device: a whole volume, or\n"
    "the first FAT partition of an MBR partition table (see --partition). An image\n"
    "that cannot be written is used read-only.\n"
    "Without IMAGE, folioglyph runs on a built-in demo volume. Whatever the run\n"
    "writes to it is gone when the run ends; 'folioprep demo FILE' writes the same\n"
    "volume to a file to keep.\n",
};

const ProgramHelp DOCPAGER_HELP = {
    "docpager",
    "Pages through the four documents of the package: READ-ME.DOC, FOL-GLY.DOC,\n"
    "IMPROVE.DOC and OTH-PGMS.DOC, one after another.\n",
    "IMAGE is a FAT12/FAT16 disk image file or block device (a whole volume, or a\n"
    "partition of it, see --partition), or a folder, read as the drive.\n"
    "Without IMAGE, docpager reads the current folder (read-only) as its drive, so\n"
    "that it shows the documents where they are installed.\n",
};

namespace {

constexpr std::string_view MACHINE_OPTIONS =
    "Machine options:\n"
    "  --partition N           use partition N (1 to 4) of an MBR partition table\n"
    "  --cwd PATH              current directory on the drive at start, as a DOS\n"
    "                          path without drive (\\WORK\\DOCS; / works as \\; default \\)\n"
    "  --drive LETTER          drive letter of the volume (default C)\n"
    "  --dos-version X.Y       DOS version the machine reports (default 7.10)\n"
    "  --adapter vga|cga|mono  display adapter the BIOS reports (default vga)\n"
    "  --keys FILE             run headless, typing the key script FILE (- for\n"
    "                          standard input) instead of reading the terminal\n"
    "  --screen FILE           when the run ends, write the text screen to FILE\n"
    "                          (25 lines of UTF-8)\n"
    "  --trace FILE            with --keys: write the screen at every key wait and\n"
    "                          at the end to FILE (JSON Lines)\n"
    "  --io-log FILE           write one line per sector transfer to FILE\n"
    "  --journal FILE          before any sector of IMAGE is overwritten, append its\n"
    "                          old bytes to the undo journal FILE ('folioprep undo'\n"
    "                          puts them back, 'folioprep changes' shows them)\n"
    "  --scratch               open IMAGE read-only and keep every write in memory:\n"
    "                          the run works as usual and the image stays unchanged\n"
    "\n"
    "Testing knobs:\n"
    "  --win-enhanced          the Windows probe answers \"running\"\n"
    "  --memory-kb N           free conventional memory in KiB (0 to 640, default 600)\n"
    "  --refuse-lock           DOS refuses to lock the volume\n"
    "  --refuse-unlock         DOS refuses to unlock the volume\n"
    "  --read-error SECTOR[:CODE]\n"
    "                          transfers touching SECTOR fail to read with the hex\n"
    "                          CODE (default 0408); may be repeated\n"
    "  --write-error SECTOR[:CODE]\n"
    "                          the same for writes (default 0300); may be repeated\n"
    "  --disk-full             no free cluster can be allocated\n"
    "  --cut-after-writes N    cut the power right after the Nth sector write\n"
    "  --clock YYYY-MM-DDTHH:MM:SS\n"
    "                          date and time given to written files (default: now)\n"
    "\n"
    "  --help                  show this help and exit\n"
    "  --version               show the version and exit\n"
    "\n"
    "Key scripts are UTF-8 text: each character types its key (characters of code\n"
    "page 437 beyond ASCII as Alt+keypad), line breaks are ignored, and braces name\n"
    "keys: {Enter} {Esc} {Bksp} {Tab} {Up} {Down} {Left} {Right} {Home} {End}\n"
    "{PgUp} {PgDn} {Ins} {Del} {F1}..{F10} {KP0}..{KP9} {Ctrl+A}..{Ctrl+Z}\n"
    "{Alt+N} {Key:CC:SS}; {# text} is a comment, {{ types {.\n"
    "\n"
    "Exit status: the program's own code when it ends; 2 for an error of the host\n"
    "(bad option, image or key script); 3 when the power was cut (the key script ran\n"
    "out while the program waited for a key, or --cut-after-writes struck).\n";

}  // namespace

std::string help_text(const ProgramHelp& program) {
  std::string text = "Usage: ";
  text += program.name;
  text += " [MACHINE OPTIONS] [IMAGE]\n\n";
  text += program.summary;
  text += '\n';
  text += program.image_text;
  text += '\n';
  text += MACHINE_OPTIONS;
  return text;
}

std::string version_text(std::string_view name, std::string_view version) {
  std::string text(name);
  text += ' ';
  text += version;
  text += '\n';
  return text;
}

void report_host_error(std::string_view name, std::string_view message) {
  std::fprintf(stderr, "%.*s: %.*s\n", static_cast<int>(name.size()), name.data(),
               static_cast<int>(message.size()), message.data());
}

}  // namespace machine::host
