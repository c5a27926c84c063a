// The command line all three programs share: -h and -V, one-line errors, and
// the volume named inside a partitioned image by IMAGE@@OFFSET or by a
// logical partition's number.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/host_run.h"
#include "support/outside_tools.h"

namespace {

// Runs the built programs as child commands and judges them by exit status and printed text. Two
// tests compare help and version output, a third walks a table of bad command lines, and the last
// builds partitioned disks in memory and has each program find the same demo volume inside them.
// For that last test, entry makes the 16-byte table records, partitioned_demo lays them out with
// the volume, and the resulting files are opened through different spellings of the place. The
// tests share no state, so they can run in any order.
const char* const PROGRAMS[] = {"folioglyph", "docpager", "folioprep"};

TEST(CommandSurface, HelpAndVersionInBothForms) {
  for (const char* program : PROGRAMS) {
    for (const char* version : {"-V", "--version"}) {
      outside::CommandResult run = host::run_plain(program, {version});
      EXPECT_EQ(run.exit_status, 0) << program << " " << version << ": " << run.output();
      // The whole output is compared, so a change of version number or an extra line in any
      // program fails here.
      EXPECT_EQ(run.stdout_text, std::string(program) + " 1.6\n") << program << " " << version;
      EXPECT_TRUE(run.stderr_text.empty()) << run.stderr_text;
    }
    // The long form's text is the reference for the other spellings. It must not be empty, or
    // programs that print nothing would compare equal below.
    const std::string help = host::run_plain(program, {"--help"}).stdout_text;
    ASSERT_FALSE(help.empty()) << program;
    // Help wins over the rest of the line: an unknown option before it or an image name beside it
    // still gives status 0 and the same text.
    for (const std::vector<std::string>& asked :
         std::vector<std::vector<std::string>>{{"-h"}, {"--bogus", "-h"}, {"x.img", "--help"}}) {
      outside::CommandResult run = host::run_plain(program, asked);
      EXPECT_EQ(run.exit_status, 0) << program << " " << asked[0] << ": " << run.output();
      EXPECT_EQ(run.stdout_text, help) << program;
    }
  }
}

TEST(CommandSurface, FolioprepHelpListsEveryCommandAndOption) {
  const std::string help = host::run_plain("folioprep", {"-h"}).stdout_text;
  // The commas in "-h," and "-V," matter: a bare "-h" would already be found inside "--help", so a
  // missing short form would go unnoticed.
  for (const char* word : {"demo", "pointer", "check", "undo", "changes", "--size", "--partition",
                           "--journal", "--json", "--clock", "--cut-after-writes", "@@OFFSET",
                           "-h,", "--help", "-V,", "--version"}) {
    EXPECT_NE(help.find(word), std::string::npos) << word;
  }
}

TEST(CommandSurface, ErrorsAreOneLineWithStatusTwo) {
  struct Case {
    const char* program;
    std::vector<std::string> arguments;
    const char* words;
  };
  // The first path goes into A, back to the root and then one step higher, so it is refused
  // although later parts descend again. Offset 1000 leaves 488 over a sector, while 1000k is
  // 1,024,000 bytes, or 2000 sectors, and gets as far as opening the file. Those rows need x.img
  // to be absent from the working directory.
  const std::vector<Case> cases = {
      {"folioglyph", {"--cwd", "\\A\\..\\..\\PAST\\THE\\ROOT"}, "climbs above the root"},
      {"docpager", {"--cwd", ".."}, "climbs above the root"},
      {"folioglyph", {"x.img@@1000"}, "multiple of 512"},
      {"folioprep", {"check", "x.img@@1000"}, "multiple of 512"},
      {"folioglyph", {"--partition", "1", "x.img@@512"}, "--partition and IMAGE@@OFFSET"},
      {"folioprep", {"check", "--partition", "1", "x.img@@512"}, "--partition and IMAGE@@OFFSET"},
      {"folioprep", {"-x"}, "unknown option '-x'"},
      // A mistake in the line's shape points at --help, in all three.
      {"folioglyph", {"--bogus"}, "folioglyph: unknown option '--bogus' (see --help)"},
      {"docpager", {"--keys"}, "docpager: --keys needs a value (see --help)"},
      {"folioprep", {"check", "x.img", "--partition"}, "--partition needs a value (see folioprep"},
      {"folioprep", {"pointer", "x.img", "--journal"}, "needs a file name (see folioprep --help)"},
      {"folioprep", {"check", "x.img", "--size", "9"}, "does not go with 'check' (see folioprep"},
      {"folioglyph", {"--keys", "nosuch.txt"}, "cannot read the key script nosuch.txt: No such"},
      // Suffixed offsets are read as byte counts before the image is opened.
      {"folioglyph", {"x.img@@1000k"}, "x.img: cannot open the image"},
      {"folioprep", {"check", "x.img@@1T"}, "multiple of 512"},
      {"folioprep", {"check", "x.img@@1K"}, "x.img: cannot open the image"},
  };
  for (const Case& c : cases) {
    outside::CommandResult run = host::run_plain(c.program, c.arguments);
    EXPECT_EQ(run.exit_status, 2) << c.program << " " << c.arguments[0];
    EXPECT_NE(run.stderr_text.find(c.words), std::string::npos) << run.stderr_text;
    // On empty text the next check would pass by accident: find gives npos, and size() - 1 wraps
    // round to the same value.
    ASSERT_FALSE(run.stderr_text.empty());
    // The first line break must also be the last character, which rules out both a second line and
    // an unfinished one.
    EXPECT_EQ(run.stderr_text.find('\n'), run.stderr_text.size() - 1) << run.stderr_text;
  }
}

// The demo volume at sector `start_sector` (63 unless told) of a disk, behind
// an MBR whose table is `table` (16-byte entries), and, when given, an
// extended boot record in sector 1.
std::vector<uint8_t> partitioned_demo(const std::string& demo_path,
                                      const std::vector<uint8_t>& table,
                                      const std::vector<uint8_t>& extended_record = {},
                                      size_t start_sector = 63) {
  constexpr size_t TABLE_OFFSET = 446;
  const size_t VOLUME_START = start_sector * 512;
  const std::vector<uint8_t> volume = outside::read_file_bytes(demo_path);
  // Zero filling leaves the unused table slots with type 0, which marks them empty.
  std::vector<uint8_t> disk(VOLUME_START + volume.size(), 0);
  std::copy(table.begin(), table.end(), disk.begin() + TABLE_OFFSET);
  disk[510] = 0x55;
  disk[511] = 0xAA;
  if (!extended_record.empty()) {
    // The record has the same layout as the MBR, one sector on: its table starts at byte 958 and
    // its signature ends the sector. With a record given, start_sector must be at least 2, or the
    // volume copied last would overwrite it.
    std::copy(extended_record.begin(), extended_record.end(), disk.begin() + 512 + TABLE_OFFSET);
    disk[1022] = 0x55;
    disk[1023] = 0xAA;
  }
  std::copy(volume.begin(), volume.end(), disk.begin() + VOLUME_START);
  return disk;
}

// One partition entry: type, first sector and sector count, little-endian.
std::vector<uint8_t> entry(uint8_t type, uint32_t first, uint32_t count) {
  // The boot flag and the cylinder-head-sector fields stay zero, so a reader has to go by the
  // sector numbers.
  std::vector<uint8_t> bytes(16, 0);
  bytes[4] = type;
  for (int i = 0; i < 4; ++i) {
    // Lowest byte first: sector 2048, which is 0x800, is stored as 00 08 00 00.
    bytes[8 + i] = static_cast<uint8_t>(first >> (8 * i));
    bytes[12 + i] = static_cast<uint8_t>(count >> (8 * i));
  }
  return bytes;
}

TEST(CommandSurface, AllThreeFindTheVolumeByOffsetAndByLogicalNumber) {
  outside::TempDir dir;
  const std::string demo = dir.file("demo.img");
  ASSERT_TRUE(host::run_plain("folioprep", {"demo", demo}).ok());
  // This goes into the table entries and has to agree with the size of the demo image, since
  // partitioned_demo copies the file at whatever length it has.
  constexpr uint32_t VOLUME_SECTORS = 2880;
  // A Linux-typed entry, so that only the offset (or the number) finds it.
  const std::string primary = dir.file("primary.img");
  ASSERT_TRUE(
      outside::write_file_bytes(primary, partitioned_demo(demo, entry(0x83, 63, VOLUME_SECTORS))));
  // An extended partition from sector 1 whose record holds the volume at 1 + 62.
  const std::string logical = dir.file("logical.img");
  // The extended partition covers 2942 sectors from sector 1, so it ends at sector 2943, just
  // where the volume does (63 + 2880).
  ASSERT_TRUE(
      outside::write_file_bytes(logical, partitioned_demo(demo, entry(0x05, 1, 62 + VOLUME_SECTORS),
                                                          entry(0x01, 62, VOLUME_SECTORS))));

  // At 1 MiB, as partitioning tools place a first partition, named as people write it.
  const std::string aligned = dir.file("aligned.img");
  ASSERT_TRUE(outside::write_file_bytes(
      aligned, partitioned_demo(demo, entry(0x83, 2048, VOLUME_SECTORS), {}, 2048)));

  // 32256 is 63 * 512, and 1M and 1024k both mean byte 1,048,576, which is sector 2048. Logical
  // partitions count from 5, and the bare image name expects the volume to be found without a
  // number. The image stays last in each row because the trace message prints that element.
  const std::vector<std::vector<std::string>> places = {{primary + "@@32256"},
                                                        {"--partition", "5", logical},
                                                        {logical},
                                                        {aligned + "@@1M"},
                                                        {aligned + "@@1024k"}};
  for (const std::vector<std::string>& place : places) {
    SCOPED_TRACE(place.back());
    std::vector<std::string> check = {"check"};
    check.insert(check.end(), place.begin(), place.end());
    outside::CommandResult checked = host::run_plain("folioprep", check);
    EXPECT_EQ(checked.exit_status, 0) << checked.output();
    EXPECT_NE(checked.stdout_text.find("ready"), std::string::npos) << checked.output();

    host::Run shown = host::run_program("folioglyph", place, "x", dir);
    EXPECT_EQ(shown.exit_status, 0) << shown.stderr_text;
    host::Run paged = host::run_program("docpager", place, "{Esc}{Esc}{Esc}{Esc}", dir);
    EXPECT_EQ(paged.exit_status, 0) << paged.stderr_text;
    // Finding this text shows that the volume's contents were read, which a zero status alone
    // would not. at(0) throws on an empty trace, so the test fails there instead of reading past
    // the end.
    EXPECT_NE(paged.trace_lines.at(0).find("READ-ME"), std::string::npos) << paged.trace_lines[0];
  }
}

}  // namespace
