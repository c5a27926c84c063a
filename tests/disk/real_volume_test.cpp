// The start-up set-up and the repair of a diverted entry on real volumes:
// images made by mkfs.fat and mtools, prepared by folioprep, run through the
// folioglyph host headless, and checked afterwards with fsck.fat and mtype.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <string>
#include <vector>

#include "support/outside_tools.h"
#include "support/pointer_in_process.h"

namespace disk_test {
namespace {

// The programs are run from the build tree, so both targets must be built before these tests.
const std::string APPS = std::string(FOLIO_BINARY_DIR) + "/src/apps/";
const std::string SIGNATURE =
    "\"Folioglyphometer\" indirect access to a Sub-Dir.  <<<<<< DO NOT MODIFY >>>>>>";
// The host's exit status when the key script runs out at a key wait. With it a test can look at
// the screen and image in the middle of a run.
constexpr int POWER_CUT = 3;

// What one run of the host leaves behind, copied into memory so that a later run may use the same
// file names. The log marks transfers by absolute sector number with the ending " abs".
struct HostRun {
  int exit_status = -1;
  std::vector<std::string> transfers;  // io-log lines
  std::string screen;                  // 25 lines
  std::string output;

  std::vector<std::string> absolute() const { return with_suffix(" abs"); }
  std::vector<std::string> absolute_writes() const {
    std::vector<std::string> found;
    // There is a first character to look at, because with_suffix keeps only lines longer than the
    // suffix.
    for (const std::string& line : absolute()) {
      if (line[0] == 'W') found.push_back(line);
    }
    return found;
  }
  std::vector<std::string> with_suffix(const std::string& suffix) const {
    std::vector<std::string> found;
    for (const std::string& line : transfers) {
      if (line.size() > suffix.size() &&
          line.compare(line.size() - suffix.size(), suffix.size(), suffix) == 0) {
        found.push_back(line);
      }
    }
    return found;
  }
};

// Splits at each line feed and keeps empty lines. A last line without a line feed still counts,
// but no empty line is added after a final one.
std::vector<std::string> lines_of(const std::vector<uint8_t>& bytes) {
  std::vector<std::string> lines;
  std::string line;
  for (uint8_t byte : bytes) {
    if (byte == '\n') {
      lines.push_back(line);
      line.clear();
    } else {
      line.push_back(static_cast<char>(byte));
    }
  }
  if (!line.empty()) lines.push_back(line);
  return lines;
}

// Gives each test its own temporary directory and one image in it. The outside tools, folioprep
// and the host work on that image file in turn, and the helpers read it anew on each call, so they
// see what the last program wrote.
class RealVolumeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    struct stat info {};
    if (stat((APPS + "folioglyph").c_str(), &info) != 0 ||
        stat((APPS + "folioprep").c_str(), &info) != 0) {
      // A fatal failure in SetUp keeps the test body from running, so a missing program gives this
      // one message rather than a row of failed runs.
      FAIL() << "build the folioglyph and folioprep targets first (" << APPS << ")";
    }
  }

  // Runs folioglyph on the image with a key script; no keys means it stops
  // at its first key wait (a power cut), with the screen as it was there.
  HostRun run_folioglyph(const std::string& keys, const std::vector<std::string>& options = {}) {
    HostRun run;
    std::string key_file = dir.file("keys.txt");
    std::string log_file = dir.file("io.log");
    std::string screen_file = dir.file("screen.txt");
    // An ASSERT can't be used in a function that returns a value, so a failed write is noted and
    // the run goes on.
    EXPECT_TRUE(outside::write_file_bytes(key_file, keys));
    std::vector<std::string> argv = {
        APPS + "folioglyph", "--keys", key_file, "--io-log", log_file, "--screen", screen_file};
    argv.insert(argv.end(), options.begin(), options.end());
    // The image goes last, after the options of the test.
    argv.push_back(image);
    outside::CommandResult result = outside::run_command(argv);
    run.exit_status = result.exit_status;
    run.output = result.output();
    run.transfers = lines_of(outside::read_file_bytes(log_file));
    std::vector<uint8_t> screen = outside::read_file_bytes(screen_file);
    run.screen.assign(screen.begin(), screen.end());
    return run;
  }

  outside::CommandResult folioprep(const std::vector<std::string>& arguments) {
    std::vector<std::string> argv = {APPS + "folioprep"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return outside::run_command(argv);
  }

  // A 1.44 MB diskette with a sub-directory and a ready POINTER file.
  void make_floppy(const std::vector<std::string>& mkfs_options = {"-F", "12"},
                   uint64_t size_kib = 1440) {
    // A failed ASSERT in a helper only returns from the helper; the test that called it goes on
    // with its next line.
    ASSERT_TRUE(outside::mkfs_fat(image, size_kib, mkfs_options).ok());
    ASSERT_TRUE(outside::mmd(image, "\\SUB").ok());
    std::string note = dir.file("note.txt");
    // The note is 8 bytes with its line end, the size looked for after a repair.
    ASSERT_TRUE(outside::write_file_bytes(note, std::string("a note\r\n")));
    ASSERT_TRUE(outside::mcopy_in(image, note, "\\SUB\\NOTE.TXT").ok());
  }
  void prepare_pointer() {
    outside::CommandResult prepared = folioprep({"pointer", image});
    ASSERT_TRUE(prepared.ok()) << prepared.output();
  }

  // Where the root directory starts, from the image's boot sector.
  uint32_t root_first_sector() {
    std::vector<uint8_t> bytes = outside::read_file_bytes(image);
    auto u16 = [&](size_t offset) { return uint32_t(bytes[offset] | (bytes[offset + 1] << 8)); };
    // The reserved sectors plus the number of FATs times the sectors of each. On the 1.44 MB
    // diskette this is 1 + 2 * 9 = 19.
    return u16(14) + bytes[16] * u16(22);
  }
  uint32_t bytes_per_sector() {
    std::vector<uint8_t> bytes = outside::read_file_bytes(image);
    return uint32_t(bytes[11] | (bytes[12] << 8));
  }
  // The byte position of the root entry named (11 bytes), or 0.
  size_t root_entry(const char* name) {
    std::vector<uint8_t> bytes = outside::read_file_bytes(image);
    size_t root = size_t{root_first_sector()} * bytes_per_sector();
    // A first byte of 0 ends the directory. The other bound is the end of the image, not the size
    // of the root, so the walk relies on that 0 byte when the name isn't there.
    for (size_t at = root; at + 32 <= bytes.size() && bytes[at] != 0; at += 32) {
      // Bit 0x08 marks labels and parts of long names, which are passed over. Position 0 can stand
      // for "not found" because the boot sector is there.
      if (std::memcmp(&bytes[at], name, 11) == 0 && (bytes[at + 11] & 0x08) == 0) return at;
    }
    return 0;
  }
  uint16_t field(size_t at) {
    std::vector<uint8_t> bytes = outside::read_file_bytes(image);
    return static_cast<uint16_t>(bytes[at] | (bytes[at + 1] << 8));
  }
  void set_field(size_t at, uint16_t value) {
    // Reads and writes the whole image to change two bytes, low byte first. No run of the host may
    // be under way meanwhile.
    std::vector<uint8_t> bytes = outside::read_file_bytes(image);
    bytes[at] = static_cast<uint8_t>(value);
    bytes[at + 1] = static_cast<uint8_t>(value >> 8);
    ASSERT_TRUE(outside::write_file_bytes(image, bytes));
  }
  // The entry as a run that stopped in the middle of a command leaves it:
  // pointed at SUB, with its own cluster saved beside it.
  void leave_diverted_at_sub() {
    size_t pointer = root_entry("POINTER    ");
    size_t sub = root_entry("SUB        ");
    ASSERT_NE(pointer, 0u);
    ASSERT_NE(sub, 0u);
    // folioprep must have stored the cluster in both fields. Only the one at 26 is changed next,
    // so the one at 16 remains as the way back.
    ASSERT_EQ(field(pointer + 16), field(pointer + 26));
    set_field(pointer + 26, field(sub + 26));
  }
  std::string pointer_text() {
    // mtype follows the start cluster in the entry, so with a diverted entry this gives bytes of
    // the directory instead of the signature. A shorter file gives just what it has.
    std::vector<uint8_t> contents = outside::mtype(image, "\\POINTER");
    return std::string(contents.begin(), contents.begin() + std::min<size_t>(contents.size(), 77));
  }

  // Must stay before image: members are initialised in the order they are declared, and image
  // takes its path from dir.
  outside::TempDir dir;
  std::string image = dir.file("volume.img");
};

TEST_F(RealVolumeTest, GeometryAndTheEntryOnMkfsVolumes) {
  struct Case {
    const char* name;
    std::vector<std::string> options;
    uint64_t size_kib;
    uint32_t root_first_sector;  // 0: read it from the boot sector
  };
  const Case cases[] = {
      {"1.44 MB FAT12", {"-F", "12"}, 1440, 19},
      {"8 MB FAT16, 512 root entries", {"-F", "16", "-s", "1", "-r", "512"}, 8192, 0},
      {"20 MB FAT16, 4 sectors a cluster", {"-F", "16", "-s", "4"}, 20480, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    make_floppy(c.options, c.size_kib);
    prepare_pointer();
    // The fixed 19 checks the formula against a known diskette. The other volumes take the root's
    // place from their boot sector, and the host's own reads are then compared with it.
    uint32_t root = c.root_first_sector != 0 ? c.root_first_sector : root_first_sector();
    EXPECT_EQ(root, root_first_sector());
    std::vector<uint8_t> before = outside::read_file_bytes(image);
    // X at the menu ends the program normally, with exit status 0.
    HostRun run = run_folioglyph("X");
    EXPECT_EQ(run.exit_status, 0) << run.output;
    std::string r = std::to_string(root);
    EXPECT_EQ(run.absolute(),
              (std::vector<std::string>{"R 0 1 abs", "R " + r + " 100 abs", "R " + r + " 1 abs"}));
    // A start with the signature in place must leave every byte of the volume as it was.
    EXPECT_EQ(outside::read_file_bytes(image), before);
  }
}

TEST_F(RealVolumeTest, AnEntryInTheSecondRootSectorIsFoundThere) {
  ASSERT_TRUE(outside::mkfs_fat(image, 1440, {"-F", "12"}).ok());
  std::string file = dir.file("f.txt");
  ASSERT_TRUE(outside::write_file_bytes(file, std::string("x")));
  // Sixteen entries of 32 bytes fill the first root sector, 19, so the POINTER entry made next has
  // to go into sector 20.
  for (int i = 0; i < 16; ++i) {
    std::string name = "\\F" + std::to_string(10 + i) + ".TXT";
    ASSERT_TRUE(outside::mcopy_in(image, file, name).ok());
  }
  prepare_pointer();
  ASSERT_GE(root_entry("POINTER    "), size_t{20} * 512);
  HostRun run = run_folioglyph("X");
  EXPECT_EQ(run.exit_status, 0) << run.output;
  // The scan reads the root sector by sector, so sector 19 is read in vain before sector 20.
  EXPECT_EQ(run.absolute(),
            (std::vector<std::string>{"R 0 1 abs", "R 19 100 abs", "R 19 1 abs", "R 20 1 abs"}));
}

TEST_F(RealVolumeTest, AnEntryLeftDivertedIsWrittenBackOnceOnTheFirstPass) {
  make_floppy();
  prepare_pointer();
  leave_diverted_at_sub();
  EXPECT_NE(pointer_text(), SIGNATURE);
  // folioprep must also see that the entry is diverted; the same check passes after the repair.
  EXPECT_FALSE(folioprep({"check", image}).ok());

  // The run stops at the menu: the first pass has already repaired the entry.
  HostRun at_menu = run_folioglyph("");
  EXPECT_EQ(at_menu.exit_status, POWER_CUT) << at_menu.output;
  EXPECT_NE(at_menu.screen.find("Folioglyphometer  V1.6"), std::string::npos);
  ASSERT_EQ(at_menu.absolute_writes(), std::vector<std::string>{"W 19 1 abs"});
  // Nothing was written before the set-up had proven the saved cluster.
  std::vector<std::string> absolute = at_menu.absolute();
  // The boot sector, the root block, the root sector with the entry, the sector of the saved
  // cluster as proof, and then the one write.
  ASSERT_EQ(absolute.size(), 5u);
  EXPECT_EQ(absolute.back(), "W 19 1 abs");
  EXPECT_EQ(pointer_text(), SIGNATURE);
  // While diverted, the entry shared its cluster with SUB. fsck.fat passing shows that each chain
  // has a single owner again, and the note below that SUB's contents were not touched.
  outside::CommandResult clean = outside::fsck_fat_clean(image);
  EXPECT_TRUE(clean.ok()) << clean.output();
  EXPECT_TRUE(folioprep({"check", image}).ok());
  EXPECT_EQ(outside::mtype(image, "\\SUB\\NOTE.TXT").size(), 8u);

  // The next run finds the signature and writes nothing.
  HostRun next = run_folioglyph("X");
  EXPECT_EQ(next.exit_status, 0);
  EXPECT_TRUE(next.absolute_writes().empty());
}

TEST_F(RealVolumeTest, APointerFileWithoutItsSignatureIsRefusedUntouched) {
  struct Case {
    const char* name;
    bool saved_cluster_at_sub;
  };
  const Case cases[] = {{"never prepared (bytes 16-17 as mtools left them)", false},
                        {"saved cluster inside the volume but not the file's", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    make_floppy();
    std::string text = dir.file("pointer.txt");
    ASSERT_TRUE(outside::write_file_bytes(text, std::string(2000, 'p')));
    ASSERT_TRUE(outside::mcopy_in(image, text, "\\POINTER").ok());
    if (c.saved_cluster_at_sub) {
      // The saved cluster is now a valid number, but it leads to SUB, whose first sector has no
      // signature. A check of the range alone would accept it and point the file at the directory.
      set_field(root_entry("POINTER    ") + 16, field(root_entry("SUB        ") + 26));
    }
    std::vector<uint8_t> before = outside::read_file_bytes(image);

    // Without keys the run stops at the message, so its screen can be read. The second run answers
    // the prompt to see how the program ends.
    HostRun waiting = run_folioglyph("");
    EXPECT_EQ(waiting.exit_status, POWER_CUT);
    EXPECT_NE(waiting.screen.find(
                  "\"POINTER\" file doesn`t begin with its signature and can`t be repaired safely"),
              std::string::npos)
        << waiting.screen;
    EXPECT_EQ(waiting.screen.find("Folioglyphometer  V1.6"), std::string::npos);

    HostRun ended = run_folioglyph("a");
    EXPECT_EQ(ended.exit_status, 0);
    EXPECT_TRUE(ended.absolute_writes().empty());
    EXPECT_EQ(outside::read_file_bytes(image), before);
  }
}

TEST_F(RealVolumeTest, A1024ByteSectorVolumeIsRefusedBeforeTheRootBlock) {
  make_floppy({"-F", "12", "-S", "1024"}, 1440);
  // folioprep refuses such a volume; the program must find POINTER to refuse it itself.
  ASSERT_TRUE(support::install_pointer_in_process(image));
  std::vector<uint8_t> before = outside::read_file_bytes(image);
  HostRun waiting = run_folioglyph("");
  EXPECT_EQ(waiting.exit_status, POWER_CUT);
  EXPECT_NE(waiting.screen.find("Current Drive doesn't use the standard 512 bytes per sector\n"
                                " PRESS ANY KEY"),
            std::string::npos)
      << waiting.screen;
  // The boot sector is the only absolute read: the sector size is checked before the 100-sector
  // block, which counts on 512 bytes a sector.
  EXPECT_EQ(waiting.absolute(), std::vector<std::string>{"R 0 1 abs"});

  HostRun ended = run_folioglyph("{Enter}");
  EXPECT_EQ(ended.exit_status, 0);
  EXPECT_EQ(outside::read_file_bytes(image), before);
}

TEST_F(RealVolumeTest, ReadErrorDuringTheSetUpShowsItsCodeAndEnds) {
  make_floppy();
  prepare_pointer();
  // Inside the root block, behind the POINTER file's first block.
  HostRun waiting = run_folioglyph("", {"--read-error", "100:8002"});
  EXPECT_EQ(waiting.exit_status, POWER_CUT);
  EXPECT_NE(
      waiting.screen.find("ERROR Reading a Logical Sector.  32,770 AX Error code  PRESS ANY KEY"),
      std::string::npos)
      << waiting.screen;
  // The message comes during the set-up, so any key ends the program, here without a write.
  HostRun ended = run_folioglyph("a", {"--read-error", "100:3E7"});
  EXPECT_EQ(ended.exit_status, 0);
  EXPECT_TRUE(ended.absolute_writes().empty());
}

TEST_F(RealVolumeTest, EscAtAFailingRestoreLeavesTheEntryForTheNextStart) {
  make_floppy();
  prepare_pointer();
  leave_diverted_at_sub();
  std::vector<uint8_t> before = outside::read_file_bytes(image);

  // Any key tries again on the next pass; the menu never comes.
  HostRun retrying = run_folioglyph("a", {"--write-error", "19"});
  EXPECT_EQ(retrying.exit_status, POWER_CUT);
  const std::string failed = "ERROR Writing \"Pointer\" sector in root directory";
  size_t first = retrying.screen.find(failed);
  ASSERT_NE(first, std::string::npos) << retrying.screen;
  EXPECT_NE(retrying.screen.find(failed, first + 1), std::string::npos) << retrying.screen;
  EXPECT_EQ(retrying.screen.find("Folioglyphometer  V1.6"), std::string::npos);

  // Esc leaves through the exit path.
  HostRun run = run_folioglyph("a{Esc}", {"--write-error", "19"});
  EXPECT_EQ(run.exit_status, 0) << run.output;
  // The attempts that failed are not in the log as writes, and the image is unchanged as well.
  EXPECT_TRUE(run.absolute_writes().empty());
  // The exit path clears the screen: 25 lines, each with nothing but its line end.
  EXPECT_EQ(run.screen, std::string(25, '\n'));
  EXPECT_EQ(outside::read_file_bytes(image), before);

  // The next start repairs it.
  HostRun next = run_folioglyph("X");
  // The write error is gone in this run, and the saved cluster was still in the entry, so a single
  // write puts it right.
  EXPECT_EQ(next.exit_status, 0);
  EXPECT_EQ(next.absolute_writes(), std::vector<std::string>{"W 19 1 abs"});
  EXPECT_EQ(pointer_text(), SIGNATURE);
}

}  // namespace
}  // namespace disk_test
