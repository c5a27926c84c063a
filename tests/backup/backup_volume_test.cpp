// D and C on real volumes: the host binary runs headless on images made by
// mkfs.fat and mtools, and the test reads the image back on its own, through
// mtools and through its own FAT reader.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "backup/fat_image_reader.h"
#include "backup/folioglyph_runner.h"
#include "backup/test_volumes.h"
#include "support/hex_dump_oracle.h"
#include "support/outside_tools.h"

namespace {

using namespace std::string_literals;

// The text is 48 characters long, which is the length that expect_volume_sound compares.
constexpr char SIGNATURE[] = "\"Folioglyphometer\" indirect access to a Sub-Dir.";

enum class Volume { FLOPPY, FAT16 };

// Gives each test its own copies of the template images, so that a run can change a volume without
// affecting another case. fresh_image has to come before expect_volume_sound, which compares with
// the cluster recorded there.
class BackupVolume : public ::testing::Test {
 protected:
  // The fatal assertion keeps the test body from running when the templates could not be built.
  void SetUp() override { ASSERT_TRUE(volumes::Templates::get().built()); }

  // A fresh copy of the template, and where its POINTER file starts.
  std::string fresh_image(Volume volume, const std::string& name = "a.img") {
    // The start cluster is read from the untouched copy, before the program can divert the entry.
    // A second call overwrites pointer_cluster_, so it belongs to the latest image.
    const std::string& source = volume == Volume::FLOPPY ? volumes::Templates::get().floppy()
                                                         : volumes::Templates::get().fat16();
    std::string image = dir_.file(name);
    EXPECT_TRUE(outside::write_file_bytes(image, outside::read_file_bytes(source)));
    std::optional<fat_image::Image> read = fat_image::Image::load(image);
    pointer_cluster_ = read->entry("\\", "POINTER")->start_cluster;
    return image;
  }

  // What every run must leave: the POINTER entry on its own cluster (bytes
  // 26-27 equal to 16-17), its contents still the signature, a sound volume.
  void expect_volume_sound(const std::string& image) {
    // The image is loaded again because an Image holds the bytes as they were at load time, and
    // the run has changed the file since.
    std::optional<fat_image::Image> read = fat_image::Image::load(image);
    ASSERT_TRUE(read);
    std::optional<fat_image::RawEntry> pointer = read->entry("\\", "POINTER");
    ASSERT_TRUE(pointer);
    EXPECT_EQ(pointer->start_cluster, pointer_cluster_);
    EXPECT_EQ(pointer->saved_cluster, pointer_cluster_);
    std::vector<uint8_t> contents = outside::mtype(image, "\\POINTER");
    EXPECT_EQ(std::string(contents.begin(), contents.begin() + 48), SIGNATURE);
    outside::CommandResult fsck = outside::fsck_fat_clean(image);
    EXPECT_TRUE(fsck.ok()) << fsck.output();
  }

  // Reads the directory with the test's own reader, so the expected bytes don't depend on the
  // program. A path that is not found fails the test but yields an empty vector, so the caller
  // goes on.
  std::vector<uint8_t> directory_bytes(const std::string& image, const std::string& path) {
    std::optional<fat_image::Image> read = fat_image::Image::load(image);
    std::optional<std::vector<uint8_t>> bytes = read->directory(path);
    EXPECT_TRUE(bytes) << path;
    return bytes.value_or(std::vector<uint8_t>{});
  }

  outside::TempDir dir_;
  // Start cluster of POINTER in the latest fresh image, and the value to which every run must
  // return the entry.
  uint16_t pointer_cluster_ = 0;
};

// Searches at every byte position, not just at entry starts. The text may hold bytes above 0x7F,
// such as 0xE5, since both sides are compared as uint8_t.
bool contains(const std::vector<uint8_t>& bytes, const std::string& text) {
  std::vector<uint8_t> wanted(text.begin(), text.end());
  return std::search(bytes.begin(), bytes.end(), wanted.begin(), wanted.end()) != bytes.end();
}

TEST_F(BackupVolume, BackUpFileHoldsExactlyTheDirectorysBytes) {
  struct Case {
    Volume volume;
    std::string start_directory;
    std::string output;  // as typed, and where it lands
    std::string landed;
    std::string typed_path;
    std::string directory;  // what the test reads
    size_t size_bytes;      // 0: the directory's whole chain
  };
  // The root directories have a fixed size, 224 * 32 = 7,168 bytes on the floppy and 512 * 32 =
  // 16,384 on the FAT16 volume. The other rows take their size from the cluster chain. The "docs"
  // and "..\\out" rows check that relative names start from the current directory.
  const Case cases[] = {
      {Volume::FLOPPY, "\\OUT", "root.bu", "\\OUT\\ROOT.BU", "\\", "\\", 224 * 32},
      {Volume::FLOPPY, "\\OUT", "work.bu", "\\OUT\\WORK.BU", "\\work", "\\WORK", 0},
      {Volume::FLOPPY, "\\OUT", "arch.bu", "\\OUT\\ARCH.BU", "\\WORK\\DOCS\\ARCHIVE",
       "\\WORK\\DOCS\\ARCHIVE", 0},
      {Volume::FLOPPY, "\\WORK", "..\\out\\docs.bu", "\\OUT\\DOCS.BU", "docs", "\\WORK\\DOCS", 0},
      {Volume::FLOPPY, "\\OUT", "big.bu", "\\OUT\\BIG.BU", "\\BIG", "\\BIG", 0},
      {Volume::FLOPPY, "\\OUT", "inner.bu", "\\OUT\\INNER.BU", "\\BIG\\INNER", "\\BIG\\INNER", 0},
      {Volume::FAT16, "\\OUT", "root.bu", "\\OUT\\ROOT.BU", "\\", "\\", 512 * 32},
      {Volume::FAT16, "\\OUT", "many.bu", "\\OUT\\MANY.BU", "\\MANY", "\\MANY", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("D of "s + c.typed_path + " into " + c.landed);
    std::string image = fresh_image(c.volume);
    // Read before the run, so the comparison is with the directory as the command found it.
    std::vector<uint8_t> expected = directory_bytes(image, c.directory);
    if (c.size_bytes != 0) {
      EXPECT_EQ(expected.size(), c.size_bytes);
    }
    // The script answers the file name prompt and then the target path prompt; the final X ends
    // the program from the main menu.
    runner::Run run =
        runner::run_folioglyph(image, "D" + c.output + "{Enter}" + c.typed_path + "{Enter}X",
                               {"--cwd", c.start_directory});
    EXPECT_TRUE(run.ended_cleanly()) << run.output << run.screen;
    std::vector<uint8_t> backed_up = outside::mtype(image, c.landed);
    // The sizes are compared on their own so that a mismatch prints two numbers, while the content
    // check below prints only its message.
    EXPECT_EQ(backed_up.size(), expected.size());
    EXPECT_TRUE(backed_up == expected) << "the back-up differs from the directory";
    expect_volume_sound(image);
  }
}

TEST_F(BackupVolume, BackUpKeepsLongNamesDeletedEntriesAndBytesAfterTheEnd) {
  std::string image = fresh_image(Volume::FLOPPY);
  std::vector<uint8_t> work = directory_bytes(image, "\\WORK");
  // What the fixture put there, in directory order.
  ASSERT_TRUE(contains(work, "LONGNA~1TXT"));
  // In a FAT directory 0xE5 in the first name byte marks a deleted entry. Its other ten name bytes
  // remain, so the entry can still be recognised.
  ASSERT_TRUE(contains(work, "\xE5ONGNA~2TXT"));
  ASSERT_TRUE(contains(work, "AFTEREND"));
  runner::Run run =
      runner::run_folioglyph(image, "Dwork.bu{Enter}\\WORK{Enter}X", {"--cwd", "\\OUT"});
  ASSERT_TRUE(run.ended_cleanly()) << run.output;
  // A copy that skipped deleted entries or stopped at the end of the listing would lose bytes
  // here, since the whole cluster chain has to arrive.
  std::vector<uint8_t> backed_up = outside::mtype(image, "\\OUT\\WORK.BU");
  EXPECT_TRUE(backed_up == work);
  EXPECT_TRUE(contains(backed_up, "\xE5ONGNA~2TXT"));
  EXPECT_TRUE(contains(backed_up, "AFTEREND"));
  // Slot 3 (after ".", ".." and DOCS) is the first long-name piece of the
  // first file: the last piece (0x40 | 2), attribute 0x0F.
  EXPECT_EQ(backed_up[3 * 32], 0x42);
  EXPECT_EQ(backed_up[3 * 32 + 11], 0x0F);
}

TEST_F(BackupVolume, HexImageFollowsTheSettingsThatBackUpIgnores) {
  struct Case {
    std::string settings;  // keys at the main menu before the command
    char command;
    bool hex_text;
    uint32_t address;
    bool filtered_text;
    size_t size_bytes;
  };
  // The floppy's root of 7,168 bytes makes 7,168 / 16 = 448 lines, of 79 bytes with the filtered
  // text and 59 without it. T switches the text, so "TT" is back at the starting state, and S sets
  // the address of the first line. D writes the same 7,168 raw bytes under either setting.
  const Case cases[] = {
      {"", 'C', true, 0, true, 448 * 79},    // 35,392
      {"T", 'C', true, 0, false, 448 * 59},  // 26,432
      {"S00001000{Enter}", 'C', true, 0x1000, true, 448 * 79},
      {"TT", 'C', true, 0, true, 448 * 79},
      {"S00001000{Enter}T", 'D', false, 0, false, 7168},
      {"T", 'D', false, 0, false, 7168},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("settings \""s + c.settings + "\" then " + c.command);
    std::string image = fresh_image(Volume::FLOPPY);
    std::vector<uint8_t> root = directory_bytes(image, "\\");
    runner::Run run = runner::run_folioglyph(
        image, c.settings + c.command + "root.hex{Enter}\\{Enter}X", {"--cwd", "\\OUT"});
    EXPECT_TRUE(run.ended_cleanly()) << run.output << run.screen;
    std::vector<uint8_t> written = outside::mtype(image, "\\OUT\\ROOT.HEX");
    EXPECT_EQ(written.size(), c.size_bytes);
    if (c.hex_text) {
      std::string expected = oracle::hex_lines(root, c.address, c.filtered_text);
      EXPECT_TRUE(std::string(written.begin(), written.end()) == expected);
      // Checks the address of the second line apart from the oracle. It starts one line length
      // into the file and is 16 higher than the first: a start of 0x1000 gives "00001010". The
      // array holds eight digits and the terminating zero.
      char first[9];
      std::snprintf(first, sizeof first, "%08X", c.address + 16);
      EXPECT_EQ(std::string(written.begin() + (c.filtered_text ? 79 : 59),
                            written.begin() + (c.filtered_text ? 79 : 59) + 8),
                first);
    } else {
      EXPECT_TRUE(written == root);
    }
    expect_volume_sound(image);
  }
}

TEST_F(BackupVolume, ExistingOutputIsOverwrittenWithoutAQuestion) {
  std::string image = fresh_image(Volume::FLOPPY);
  runner::Run first =
      runner::run_folioglyph(image, "Dsame.bu{Enter}\\BIG{Enter}X", {"--cwd", "\\OUT"});
  ASSERT_TRUE(first.ended_cleanly()) << first.output;
  // The script has no key for a confirmation, so a question about the existing file would swallow
  // part of the target path and spoil the run.
  runner::Run second =
      runner::run_folioglyph(image, "Dsame.bu{Enter}\\WORK\\DOCS{Enter}X", {"--cwd", "\\OUT"});
  EXPECT_TRUE(second.ended_cleanly()) << "no more keys asked for: " << second.output;
  // Equality also rules out a tail of \BIG's bytes left behind the new contents.
  EXPECT_TRUE(outside::mtype(image, "\\OUT\\SAME.BU") == directory_bytes(image, "\\WORK\\DOCS"));
  expect_volume_sound(image);
}

// The state of the output file after a failure: never created, created but without data, or
// holding the full 60,000-byte writes that were finished before the error.
enum class Left { NO_FILE, EMPTY_FILE, FLUSHED_BLOCKS };

struct FailureCase {
  const char* what;
  // The k after a failing entry answers the key wait that follows an error message. The rows ended
  // by Esc or by an empty name have no such wait.
  std::string keys;  // after the command's letter; each ends back at the menu
  // When empty, no message is checked.
  std::string message;
  Left left;
  // Full path at which the file is looked for afterwards, also when it must not exist.
  std::string output;
  std::vector<std::string> options;
};

// The defaults fit the usual row: x.bu typed while \OUT is the current directory, and no injected
// disk error.
FailureCase failure(const char* what, std::string keys, std::string message, Left left,
                    std::string output = "\\OUT\\X.BU", std::vector<std::string> options = {}) {
  return {what, std::move(keys), std::move(message), left, std::move(output), std::move(options)};
}

// Every failure row of D and C, as the output file is left by it.
TEST_F(BackupVolume, EveryFailureLeavesTheOutputFileAsDescribed) {
  // This image is never run. It comes from the same template as the images of the cases, so sector
  // numbers worked out here hold for them too.
  std::string probe = fresh_image(Volume::FLOPPY, "probe.img");
  std::optional<fat_image::Image> read = fat_image::Image::load(probe);
  // A sector of \BIG's cluster that holds byte 80,000: the fifth block of
  // 19,200 bytes, after 76,800 bytes (more than one 60,000-byte block of D).
  std::vector<uint32_t> big_chain = read->chain(read->entry("\\", "BIG")->start_cluster);
  // With 512-byte clusters the index is 80,000 / 512 = 156. That cluster starts at byte 79,872,
  // inside the fifth block, so four blocks are read before the error.
  uint32_t bad_sector = read->cluster_sector(big_chain[80000 / read->cluster_bytes()]);

  // The rows follow the course of a command: the name prompt, the creation, the path prompt, the
  // divert, then reading and writing. The divert row fails the first root sector for writing, so
  // the command stops before any directory data is read.
  const std::vector<FailureCase> cases = {
      // "  ABORTED  " shows only for a pause, not at a key wait.
      failure("Esc at the file name", "{Esc}", "", Left::NO_FILE),
      failure("Enter on an empty file name", "{Enter}", "", Left::NO_FILE),
      failure("name in the root", "\\x.bu{Enter}k",
              "Creating file in root dir (current drive) NOT allowed ", Left::NO_FILE, "\\X.BU"),
      failure("name behind .. in the root", "..\\x.bu{Enter}k",
              "Creating file in root dir (current drive) NOT allowed ", Left::NO_FILE, "\\X.BU"),
      failure("creation fails", "nodir\\x.bu{Enter}k", "ERROR Writing file (path or other pblm) ",
              Left::NO_FILE),
      failure("only blanks as the name", "   {Enter}k", "ERROR Writing file (path or other pblm) ",
              Left::NO_FILE),
      failure("Esc at the target path", "x.bu{Enter}{Esc}", "", Left::EMPTY_FILE),
      failure("path not found", "x.bu{Enter}\\NOSUCH{Enter}k",
              "Did NOT located the directory you wanted ", Left::EMPTY_FILE),
      failure("over-long path", "x.bu{Enter}\\" + std::string(80, 'A') + "{Enter}k",
              "Error in the format ", Left::EMPTY_FILE),
      failure("divert write fails", "x.bu{Enter}\\WORK{Enter}k",
              "ERROR Writing \\\"Pointer\\\" sector in root directory ", Left::EMPTY_FILE,
              "\\OUT\\X.BU", {"--write-error", std::to_string(read->root_offset() / 512)}),
      failure("read through POINTER fails", "x.bu{Enter}\\BIG{Enter}k",
              "ERROR, Reading a sub-directory via \\\"POINTER\\\" ", Left::FLUSHED_BLOCKS,
              "\\OUT\\X.BU", {"--read-error", std::to_string(bad_sector)}),
      failure("disk fills", "x.bu{Enter}\\BIG{Enter}k", "ERROR Writing File ",
              Left::FLUSHED_BLOCKS),
  };
  for (char command : {'D', 'C'}) {
    for (const FailureCase& c : cases) {
      SCOPED_TRACE(std::string(1, command) + ": " + c.what);
      std::string image = fresh_image(Volume::FLOPPY);
      std::vector<uint8_t> big = directory_bytes(image, "\\BIG");
      // The bytes the command would write for \BIG in full.
      std::string full_output =
          command == 'D' ? std::string(big.begin(), big.end()) : oracle::hex_lines(big, 0, true);
      size_t written_before_failure = 0;
      // The row is recognised by its text, here and in the size check below, so a new wording in
      // the table has to be made in both places too.
      if (std::string(c.what) == "disk fills") {
        // Room for one 60,000-byte write and a part of the next.
        std::optional<fat_image::Image> now = fat_image::Image::load(image);
        // Leaves 140 clusters of 512 bytes, or 71,680 bytes. The first write of 60,000 takes 118
        // of them, and the 22 that remain cannot hold the second.
        size_t filler_clusters = now->free_clusters() - 140;
        std::string filler = dir_.file("filler.bin");
        outside::write_file_bytes(filler, std::string(filler_clusters * 512, 'f'));
        ASSERT_TRUE(outside::mcopy_in(image, filler, "\\FILLER.BIN").ok());
        written_before_failure = 60000;
      } else if (c.left == Left::FLUSHED_BLOCKS) {
        // Four blocks of 19,200 bytes were read before the error. D has 76,800 bytes by then,
        // which is one full write of 60,000. C has 4,800 lines of 79 bytes, 379,200 in all, which
        // is six full writes or 360,000. The integer division drops the unwritten rest.
        size_t produced = command == 'D' ? 4 * 19200 : 4 * 19200 / 16 * 79;
        written_before_failure = produced / 60000 * 60000;
      }
      runner::Run run = runner::run_folioglyph(image, std::string(1, command) + c.keys + "X", [&] {
        std::vector<std::string> options = {"--cwd", "\\OUT"};
        options.insert(options.end(), c.options.begin(), c.options.end());
        return options;
      }());
      EXPECT_TRUE(run.ended_cleanly()) << run.output << run.screen;
      if (!c.message.empty()) {
        EXPECT_TRUE(run.showed(c.message)) << run.trace.substr(0, 3000);
      }
      // The command result is kept instead of the bytes, because a failing mtype is the expected
      // outcome for a file that must not exist.
      outside::CommandResult typed = outside::mtype_command(image, c.output);
      switch (c.left) {
        case Left::NO_FILE:
          EXPECT_FALSE(typed.ok()) << c.output << " should not exist";
          break;
        case Left::EMPTY_FILE:
          EXPECT_TRUE(typed.ok());
          EXPECT_EQ(typed.stdout_text, "");
          break;
        case Left::FLUSHED_BLOCKS:
          EXPECT_TRUE(typed.ok());
          // On a full disk part of the second write may have been stored, so the file may be
          // longer than 60,000 bytes. After a read error the size has to match exactly.
          ASSERT_GE(typed.stdout_text.size(), written_before_failure);
          if (std::string(c.what) != "disk fills") {
            EXPECT_EQ(typed.stdout_text.size(), written_before_failure);
          }
          // Whatever was stored must be an unbroken beginning of the full output.
          EXPECT_TRUE(typed.stdout_text == full_output.substr(0, typed.stdout_text.size()));
          break;
      }
      // A failed command too must leave POINTER on its own cluster and the volume consistent.
      expect_volume_sound(image);
    }
  }
}

}  // namespace
