// What RESTORE settles after the merge, on hand-built directories: which
// back-up entries may not be written with the clusters they hold, which
// matched pairs may not be, and the sizes it takes from the live entries.

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "backup/replace_rig.h"
#include "backup/restore_checks.h"

namespace replace_test {
namespace {

using folioglyph::MergedBackup;

// Both directories get a buffer of this size however few entries they hold; the real length is
// passed separately.
constexpr size_t WORK_BLOCK_BYTES = 0x10000;
constexpr uint8_t DIRECTORY = 0x10;
constexpr uint8_t ARCHIVE = 0x20;
// Contains the LABEL bit, 0x08, so a test of that bit alone also catches long-name pieces.
constexpr uint8_t LONG_NAME = 0x0F;
constexpr uint8_t LABEL = 0x08;

std::vector<uint8_t> dot(uint16_t cluster) { return entry(".          ", DIRECTORY, cluster); }
// Start cluster 0 in ".." means that the parent is the root directory.
std::vector<uint8_t> dot_dot() { return entry("..         ", DIRECTORY, 0); }
// A first byte of 0 ends a FAT directory: what follows is not in use.
std::vector<uint8_t> end_entry() { return std::vector<uint8_t>(32, 0); }
// Takes the entry by value, so a shared one such as gone stays intact for the other cases. 0xE5 as
// first byte marks it deleted.
std::vector<uint8_t> with_first_byte(std::vector<uint8_t> bytes, uint8_t first) {
  bytes[0] = first;
  return bytes;
}

struct SettleCase {
  const char* name;
  std::vector<std::vector<uint8_t>> backup;
  std::vector<std::vector<uint8_t>> live;
  // What settle_merged_backup() must return after the merge has run on the two lists.
  MergedBackup verdict;
  // Back-up entry index -> the size it holds afterwards (when SOUND).
  std::vector<std::pair<size_t, uint32_t>> sizes_after = {};
};

// The zeros after the entries look like end entries, but they lie past the length given to the
// code under test, so a list without end_entry() still counts as having none.
std::vector<uint8_t> work_block(const std::vector<std::vector<uint8_t>>& entries) {
  std::vector<uint8_t> block(WORK_BLOCK_BYTES, 0);
  std::vector<uint8_t> bytes = joined(entries);
  std::copy(bytes.begin(), bytes.end(), block.begin());
  return block;
}

// Back-up entries hold clusters 20 and 30 to 35, live ones 10 and 50 to 53, so a cluster number
// tells which side it came from. A size of 5,000 in A.TXT can only come from the live twin, as the
// back-up says 7.
TEST(RestoreChecks, EntriesTheLiveDirectoryDoesNotOwnAreRefused) {
  const std::vector<uint8_t> a = entry("A       TXT", ARCHIVE, 30, 7);
  const std::vector<uint8_t> live_a = entry("A       TXT", ARCHIVE, 50, 5000);
  const std::vector<uint8_t> gone = entry("GONE    TXT", ARCHIVE, 31, 9);
  const SettleCase cases[] = {
      {"every entry matched: sizes come from the live twins, directories keep theirs",
       {dot(20), dot_dot(), a, entry("SUB        ", DIRECTORY, 32, 0)},
       {dot(10), dot_dot(), live_a, entry("SUB        ", DIRECTORY, 52, 0)},
       MergedBackup::SOUND,
       {{0, 0}, {2, 5000}, {3, 0}}},
      {"a back-up file the copy lacks, with clusters",
       {dot(20), dot_dot(), a, gone},
       {dot(10), dot_dot(), live_a},
       MergedBackup::UNFOUND_IN_TARGET},
      {"a back-up file the copy lacks, empty (start cluster 0)",
       {dot(20), dot_dot(), a, entry("GONE    TXT", ARCHIVE, 0, 0)},
       {dot(10), dot_dot(), live_a},
       MergedBackup::SOUND,
       {{2, 5000}, {3, 0}}},
      {"unmatched long-name pieces, labels and deleted entries stay as they are",
       {dot(20), dot_dot(), entry("Along name ", LONG_NAME, 33, 44), entry("LABEL      ", LABEL, 34),
        with_first_byte(gone, 0xE5), a},
       {dot(10), dot_dot(), live_a},
       MergedBackup::SOUND,
       {{2, 44}, {5, 5000}}},
      {"entries after the back-up's end entry are not looked at",
       {dot(20), dot_dot(), a, end_entry(), gone},
       {dot(10), dot_dot(), live_a},
       MergedBackup::SOUND,
       {{2, 5000}}},
      {"a name twice in the back-up: the second keeps its old clusters",
       {dot(20), dot_dot(), a, entry("A       TXT", ARCHIVE, 35, 7)},
       {dot(10), dot_dot(), live_a},
       MergedBackup::UNFOUND_IN_TARGET},
      {"a file matched to a directory",
       {dot(20), dot_dot(), a},
       {dot(10), dot_dot(), entry("A       TXT", DIRECTORY, 50)},
       MergedBackup::UNFOUND_IN_TARGET},
      {"a directory matched to a file",
       {dot(20), dot_dot(), entry("SUB        ", DIRECTORY, 32)},
       {dot(10), dot_dot(), entry("SUB        ", ARCHIVE, 52, 3)},
       MergedBackup::UNFOUND_IN_TARGET},
      {"no end entry in the back-up, and live entries past its length",
       {dot(20), dot_dot(), a},
       {dot(10), dot_dot(), live_a, entry("B       TXT", ARCHIVE, 53, 1)},
       MergedBackup::UNFOUND_IN_TARGET},
      {"no end entry, but the live entries past its length are deleted",
       {dot(20), dot_dot(), a},
       {dot(10), dot_dot(), live_a, with_first_byte(gone, 0xE5)},
       MergedBackup::SOUND,
       {{2, 5000}}},
      {"no end entry, but the live directory ends within the back-up",
       {dot(20), dot_dot(), a},
       {dot(10), dot_dot(), end_entry(), live_a},
       MergedBackup::SOUND,
       {{2, 5000}}},
      {"an end entry in the back-up hides the live entries past it",
       {dot(20), dot_dot(), end_entry()},
       {dot(10), dot_dot(), entry("B       TXT", ARCHIVE, 53, 1), live_a},
       MergedBackup::SOUND},
  };
  for (const SettleCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> backup = work_block(c.backup);
    std::vector<uint8_t> live = work_block(c.live);
    // The length decides what is seen: three back-up entries give 96 bytes, so a fourth live
    // entry, at byte 96, lies past the back-up's end.
    const uint16_t backup_length = uint16_t(32 * c.backup.size());
    const uint16_t live_length = uint16_t(32 * c.live.size());
    folioglyph::MergeMatches matches;
    // Has to run first: it puts the live clusters into the back-up and records in matches which
    // entries found a twin, and settling relies on both.
    folioglyph::merge_clusters(backup.data(), backup_length, live.data(), live_length, &matches);
    // Copied after the merge, so expected already has the merged clusters and only the sizes may
    // still differ.
    std::vector<uint8_t> expected = backup;
    for (const auto& [index, size] : c.sizes_after) {
      // The size sits in bytes 28 to 31 of an entry, low byte first: 5,000 is 0x1388, so entry 2
      // gets 0x88 at byte 92 and 0x13 at byte 93.
      for (int i = 0; i < 4; ++i) expected[32 * index + 28 + i] = uint8_t(size >> (8 * i));
    }

    MergedBackup verdict = folioglyph::settle_merged_backup(backup.data(), backup_length,
                                                            live.data(), live_length, matches);

    EXPECT_EQ(verdict, c.verdict);
    // After a refusal only the verdict counts; what the buffer then holds is left open.
    if (c.verdict == MergedBackup::SOUND) {
      EXPECT_TRUE(backup == expected);
    }
  }
}

}  // namespace
}  // namespace replace_test
