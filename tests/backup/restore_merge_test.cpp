// The name match and cluster copy of RESTORE on hand-built directories: the
// live directory and the back-up as 64 KiB work blocks, the whole back-up
// block compared afterwards, so that a byte changed anywhere but in bytes
// 26-27 of a matched entry shows.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "backup/replace_rig.h"
#include "backup/restore_command.h"

namespace replace_test {
namespace {

// Runs merge_clusters over a table of small directories. The builders make 32-byte entries, a
// MergeCase row lists those of the back-up and of the live directory, and work_block lays a list
// out in a zeroed block. The test works out the expected back-up from the row, merges, then
// compares the count, the whole back-up block and the live block, which must stay unchanged. The
// rows pin down where the search for a live name starts, since that decides which of several equal
// names gets the cluster.
constexpr size_t WORK_BLOCK_BYTES = 0x10000;
constexpr uint8_t DIRECTORY = 0x10;
constexpr uint8_t ARCHIVE = 0x20;

// One piece of a long name: sequence byte, five UCS-2 characters, attribute 0x0F.
std::vector<uint8_t> long_name_piece(uint8_t sequence, const char (&five)[6]) {
  std::vector<uint8_t> bytes(32, 0);
  bytes[0] = sequence;
  // The characters land in bytes 1, 3, 5, 7 and 9 with a zero after each, so the 11 bytes that
  // hold the name in a short entry read 0x41, 'a', 0, 'l', 0 and so on for "alpha".
  for (int i = 0; i < 5; ++i) bytes[1 + 2 * i] = static_cast<uint8_t>(five[i]);
  bytes[11] = 0x0F;
  bytes[13] = 0x5A;  // checksum: not looked at
  return bytes;
}

std::vector<uint8_t> dot(uint16_t cluster) {
  return entry(".          ", DIRECTORY, cluster);
}
std::vector<uint8_t> dot_dot(uint16_t cluster) {
  return entry("..         ", DIRECTORY, cluster);
}
// The array type takes 11 characters plus the closing zero, so a name not padded to 8+3 does not
// compile. The last argument follows the cluster: one name at clusters 21 and 11 passes 121 and
// 111.
std::vector<uint8_t> file(const char (&name)[12], uint16_t cluster) {
  return entry(name, ARCHIVE, cluster, 100u + cluster);
}
std::vector<uint8_t> deleted(const char (&name)[12], uint16_t cluster) {
  std::vector<uint8_t> bytes = file(name, cluster);
  // Only the first character is lost, so two deleted entries made from one name still have equal
  // names, which the row with a deleted twin needs.
  bytes[0] = 0xE5;
  return bytes;
}
// A free entry whose other bytes are not all zero: only the first two count.
std::vector<uint8_t> free_entry() {
  std::vector<uint8_t> bytes = file("  FREE  TXT", 9);
  bytes[0] = 0;
  bytes[1] = 0;
  return bytes;
}

// The bytes are copied in without a bounds check, so offset plus size must stay within 65,536; the
// largest here is 65,024 + 32 = 65,056.
struct Placed {
  uint32_t offset;
  std::vector<uint8_t> bytes;
};

struct MergeCase {
  const char* name;
  std::vector<std::vector<uint8_t>> backup;
  std::vector<std::vector<uint8_t>> live;
  // Counts live entries that found their name, not back-up entries changed: two live entries that
  // hit the same back-up entry count as two.
  uint16_t match_count;
  // Back-up entry index -> the start cluster it holds afterwards.
  std::vector<std::pair<size_t, uint16_t>> clusters_after;
  std::optional<uint16_t> backup_length = std::nullopt;  // default: the entries' bytes
  std::optional<uint16_t> live_length = std::nullopt;
  std::vector<Placed> live_extra = {};  // bytes put into the live block as well
};

std::vector<uint8_t> work_block(const std::vector<std::vector<uint8_t>>& entries) {
  std::vector<uint8_t> block(WORK_BLOCK_BYTES, 0);
  std::vector<uint8_t> bytes = joined(entries);
  // Up to 2,048 entries fit, and nothing checks that. The zeros behind the list are compared as
  // well, so a write past the last entry shows.
  std::copy(bytes.begin(), bytes.end(), block.begin());
  return block;
}

// 2,030 deleted fillers after "." and "..", then a whole entry at 64,960 and
// the first 8 bytes of one at 64,992: what a read of 65,000 bytes leaves.
std::vector<std::vector<uint8_t>> live_up_to_the_boundary() {
  // These two count towards the 2,030 below, so INSIDE gets offset 2,030 * 32 = 64,960 and ends at
  // 64,992, still within 65,000.
  std::vector<std::vector<uint8_t>> entries = {dot(40), dot_dot(0)};
  while (entries.size() < 2030) entries.push_back(deleted("FILLER  TXT", 3));
  entries.push_back(file("INSIDE  TXT", 41));
  return entries;
}

TEST(RestoreMerge, ClustersOfMatchedNamesOnly) {
  const std::vector<uint8_t> straddling_name = {'L', 'A', 'S', 'T', 'O', 'N', 'E', ' '};
  // Two rows traced. Back-up A, B, C, A with live Q, A: the miss on Q moves the search to index 2,
  // so the A at index 3 takes cluster 5 and the one at index 0 keeps 1. Live A (5), A (6) with an
  // A at back-up index 0: both searches start there, the second overwrites the first, and 6
  // remains with a count of 2.
  const MergeCase cases[] = {
      {"four short names at other clusters; the long-name entry is left as it is",
       {dot(20), dot_dot(4), long_name_piece(0x41, "alpha"), file("A       TXT", 21),
        file("B       TXT", 22)},
       {dot(10), dot_dot(3), file("A       TXT", 11), file("B       TXT", 12)},
       4,
       {{0, 10}, {1, 3}, {2, 0}, {3, 11}, {4, 12}}},
      {"a duplicate: the first occurrence at or after the search start gets the cluster",
       {dot(20), dot_dot(0), file("X       TXT", 1), file("A       TXT", 2),
        file("A       TXT", 3)},
       {dot(10), dot_dot(0), file("A       TXT", 7)},
       3,
       {{0, 10}, {3, 7}, {4, 3}}},
      {"after a match the search starts again at the first entry",
       {file("A       TXT", 1), dot(20), dot_dot(0), file("A       TXT", 2)},
       {file("A       TXT", 5), file("A       TXT", 6)},
       2,
       {{0, 6}, {3, 2}}},
      {"after a miss the search starts at the third entry, past . and ..",
       {file("A       TXT", 1), file("B       TXT", 2), file("C       TXT", 3),
        file("A       TXT", 4)},
       {file("Q       TXT", 9), file("A       TXT", 5)},
       1,
       {{0, 1}, {3, 5}}},
      {"a deleted live entry is not compared and moves the search past . and ..",
       {dot(20), dot_dot(0), file("A       TXT", 1)},
       {deleted("OLD     TXT", 8), dot(10), file("A       TXT", 5)},
       1,
       {{0, 20}, {2, 5}}},
      {"a deleted live entry with a twin in the back-up is neither compared nor counted",
       {dot(20), dot_dot(0), deleted("OLD     TXT", 3)},
       {dot(10), dot_dot(0), deleted("OLD     TXT", 9)},
       2,
       {{0, 10}, {2, 3}}},
      {"a free live entry (first two bytes 0) is skipped; one with only its first byte 0 is not",
       {dot(20), dot_dot(0), entry("\0X         ", ARCHIVE, 1)},
       {free_entry(), entry("\0X         ", ARCHIVE, 6)},
       1,
       {{0, 20}, {2, 6}}},
      {"names compare as raw bytes: no case folding",
       {dot(20), dot_dot(0), file("A       TXT", 1)},
       {dot(10), dot_dot(0), file("a       txt", 5)},
       2,
       {{0, 10}, {2, 1}}},
      {"a live long-name entry with a twin in the back-up adds a match",
       {dot(20), dot_dot(0), long_name_piece(0x41, "alpha"), file("ALPHA   TXT", 1)},
       {dot(10), dot_dot(0), long_name_piece(0x41, "alpha"), file("ALPHA   TXT", 5)},
       4,
       {{0, 10}, {3, 5}}},
      {"a live long-name entry without a twin adds nothing",
       {dot(20), dot_dot(0), file("ALPHA   TXT", 1)},
       {dot(10), dot_dot(0), long_name_piece(0x41, "alpha"), file("ALPHA   TXT", 5)},
       3,
       {{0, 10}, {2, 5}}},
      {"a back-up entry with no live twin is left as it is",
       {dot(20), dot_dot(0), file("GONE    TXT", 1), file("A       TXT", 2)},
       {dot(10), dot_dot(0), file("A       TXT", 5)},
       3,
       {{0, 10}, {2, 1}, {3, 5}}},
      {"a back-up of one entry: after a miss the search starts past its end",
       {file("A       TXT", 1)},
       {file("Q       TXT", 9), file("A       TXT", 5)},
       0,
       {{0, 1}}},
      {"an empty live directory matches nothing",
       {dot(20), dot_dot(0)},
       {},
       0,
       {{0, 20}},
       std::nullopt,
       uint16_t{0}},
      {"the live entry straddling 65,000 bytes is not matched, nor one past it",
       {dot(20), dot_dot(0), file("INSIDE  TXT", 1), file("LASTONE TXT", 2),
        file("BEYOND  TXT", 3)},
       live_up_to_the_boundary(),
       3,
       {{0, 40}, {2, 41}, {3, 2}, {4, 3}},
       std::nullopt,
       uint16_t{65000},
       {{64992, straddling_name}, {65024, file("BEYOND  TXT", 42)}}},
  };
  for (const MergeCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> backup = work_block(c.backup);
    std::vector<uint8_t> live = work_block(c.live);
    for (const Placed& placed : c.live_extra) {
      std::memcpy(live.data() + placed.offset, placed.bytes.data(), placed.bytes.size());
    }
    // Lengths are 16 bits: 2,048 entries would wrap to 0. The longest list, 2,031 entries, gives
    // 64,992.
    const uint16_t backup_length = c.backup_length.value_or(uint16_t(32 * c.backup.size()));
    const uint16_t live_length = c.live_length.value_or(uint16_t(32 * c.live.size()));
    // Starts as a copy of the back-up, so an entry the row does not list must keep its old
    // cluster.
    std::vector<uint8_t> expected = backup;
    for (const auto& [index, cluster] : c.clusters_after) {
      expected[32 * index + 26] = static_cast<uint8_t>(cluster);
      expected[32 * index + 27] = static_cast<uint8_t>(cluster >> 8);
    }
    const std::vector<uint8_t> live_before = live;

    uint16_t matched =
        folioglyph::merge_clusters(backup.data(), backup_length, live.data(), live_length);

    EXPECT_EQ(matched, c.match_count);
    EXPECT_TRUE(backup == expected);
    // The check above only tells that the blocks differ; this names the first differing byte and
    // stops, as one stray copy could otherwise give thousands of failures.
    for (size_t at = 0; at < backup.size(); ++at) {
      if (backup[at] != expected[at]) {
        ADD_FAILURE() << "back-up byte " << at << " (entry " << at / 32 << ", byte " << at % 32
                      << ") is " << int(backup[at]) << ", expected " << int(expected[at]);
        break;
      }
    }
    EXPECT_TRUE(live == live_before) << "the live directory was changed";
  }
}

}  // namespace
}  // namespace replace_test
