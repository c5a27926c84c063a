/*
 * Compares a volume image with a baseline taken before a run and gathers what differs beyond what
 * the rules allow, as lines of text. The baseline holds the raw bytes, the POINTER entry and the
 * file trees read in two ways, through mtools and straight from the image. The two volume checks
 * share three steps that append to one problem list: the entry, then fsck.fat, then the trees.
 * After a restart, the exit status, first screen, writes and exact bytes are checked before those
 * steps. Directory overwrites are judged separately, on bytes alone.
 */
#include "reliability/soundness.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace reliability {
namespace {

constexpr const char* MENU_TITLE = "Folioglyphometer  V1.6";

// An image without a layout or a POINTER entry ends the check at once, since the later comparisons
// need both. Past that point the problems add up, so one diverted entry can give several lines.
std::vector<std::string> check_pointer_own(const Baseline& before, const Bytes& image) {
  std::vector<std::string> problems;
  std::optional<ImageLayout> layout = image_layout(image);
  if (!layout) return {"the boot sector no longer makes sense"};
  PointerEntry entry = find_pointer_entry(image, *layout);
  if (!entry.found) return {"no POINTER entry in the root"};
  if (entry.sector != before.pointer.sector || entry.offset_bytes != before.pointer.offset_bytes) {
    problems.push_back("the POINTER entry moved to sector " + std::to_string(entry.sector));
  }
  // Both fields are compared with the baseline's start cluster; take_baseline expects its saved
  // cluster to be equal to that.
  if (entry.start_cluster != before.pointer.start_cluster ||
      entry.saved_cluster != before.pointer.start_cluster) {
    problems.push_back("the POINTER entry holds start cluster " +
                       std::to_string(entry.start_cluster) + " and saved cluster " +
                       std::to_string(entry.saved_cluster) + ", not its own " +
                       std::to_string(before.pointer.start_cluster));
  }
  // The chain is followed from the start cluster the entry holds now, not the baseline's, so this
  // tests what a reader of \POINTER would get.
  if (!begins_with_signature(chain_bytes(image, *layout, entry.start_cluster))) {
    problems.push_back("\\POINTER does not begin with the signature");
  }
  return problems;
}

// The cut left the straddling entry past the volume (see SoundnessRules).
bool straddle_left_past_volume(const std::string& image_path, const SoundnessRules& rules) {
  if (!rules.straddling_cluster) return false;
  Bytes image = outside::read_file_bytes(image_path);
  std::optional<ImageLayout> layout = image_layout(image);
  if (!layout || !layout->fat12) return false;
  const uint32_t link = fat_link(image, *layout, *rules.straddling_cluster);
  constexpr uint32_t FAT12_BAD_MARK = 0xFF7;
  // Data clusters are numbered from 2, so the last is cluster_count + 1. With 354 clusters the
  // last is 355: a link of 0x3FF lies past the volume, while 355, the bad mark 0xFF7 and an end
  // mark such as 0xFFF do not count.
  return link > layout->cluster_count + 1 && link < FAT12_BAD_MARK;
}

void check_fsck(const std::string& image_path, const SoundnessRules& rules,
                std::vector<std::string>& problems) {
  FsckVerdict fsck = check_with_fsck(image_path);
  if (fsck.clean) return;
  if (straddle_left_past_volume(image_path, rules)) {
    // fsck.fat counts clusters from the data area's first, 2 below the FAT's numbering.
    const std::string tolerated = "Cluster " + std::to_string(*rules.straddling_cluster - 2) +
                                  " out of range (";
    // Only lines that begin with this cluster's complaint are dropped. For straddling cluster 341
    // that is "Cluster 339 out of range ("; the same complaint about another cluster stays and
    // fails the check.
    std::erase_if(fsck.other_complaints, [&](const std::string& line) {
      return line.rfind(tolerated, 0) == 0;
    });
  }
  // Joined files are reported before any of the allowances below, so no rule can excuse them.
  for (const std::string& shared : fsck.shared_clusters) {
    problems.push_back("fsck.fat -n finds two files joined: " + shared);
  }
  if (!fsck.other_complaints.empty()) {
    problems.push_back("fsck.fat -n: " + fsck.output);
    return;
  }
  // From here only lost clusters and long-name complaints can remain unreported, and dropped
  // entries account for both in any number.
  if (rules.may_drop_entries) return;
  // With max_lost_clusters at 4, four unused clusters pass and five fail. A verdict whose only
  // complaint was the straddle line removed above also ends up here, so it needs MAY_LEAK even
  // with no cluster lost.
  bool explained = rules.open_output == OpenOutput::MAY_LEAK && fsck.long_name_complaints == 0 &&
                   fsck.unused_clusters <= rules.max_lost_clusters;
  if (!explained) problems.push_back("fsck.fat -n: " + fsck.output);
}

void check_tree(const Baseline& before, const std::string& image_path, const SoundnessRules& rules,
                Mtools mtools, std::vector<std::string>& problems) {
  // While mtools refuses the FAT, both mdir and mcopy are left out; the contents are still
  // compared through the image reader below.
  const bool mtools_refuses = straddle_left_past_volume(image_path, rules);
  if (!mtools_refuses) {
    for (const std::string& difference :
         listing_differences(before.names, mdir_listing(image_path), rules.may_change)) {
      problems.push_back("mdir: " + difference);
    }
  }
  Bytes image = outside::read_file_bytes(image_path);
  std::optional<ImageLayout> layout = image_layout(image);
  // No problem is added here because both callers have already run check_pointer_own, which
  // reports an unreadable layout.
  if (!layout) return;
  for (const std::string& difference :
       tree_differences(before.short_tree, short_name_tree(image, *layout), rules.may_change)) {
    problems.push_back("contents: " + difference);
  }
  if (mtools == Mtools::COPY_EVERY_FILE && !mtools_refuses) {
    for (const std::string& difference :
         tree_differences(before.tree, file_tree(image_path), rules.may_change)) {
      problems.push_back("mcopy: " + difference);
    }
  }
}

}  // namespace

Baseline take_baseline(const std::string& image_path) {
  Baseline baseline;
  baseline.image_path = image_path;
  baseline.image = outside::read_file_bytes(image_path);
  std::optional<ImageLayout> layout = image_layout(baseline.image);
  // EXPECT is used because ASSERT cannot return from a function that yields a value. After a
  // failure here the baseline is still filled in, with a default layout.
  EXPECT_TRUE(layout.has_value()) << image_path;
  if (layout) baseline.layout = *layout;
  baseline.pointer = find_pointer_entry(baseline.image, baseline.layout);
  EXPECT_TRUE(baseline.pointer.found) << image_path;
  EXPECT_EQ(baseline.pointer.saved_cluster, baseline.pointer.start_cluster) << image_path;
  baseline.tree = file_tree(image_path);
  baseline.names = mdir_listing(image_path);
  baseline.short_tree = short_name_tree(baseline.image, baseline.layout);
  // The image reader of these tests must see what mtools sees.
  std::vector<std::string> through_mtools, read_here;
  // The two trees name files differently, so paths are dropped and only the contents are compared,
  // sorted to make the order irrelevant. Duplicate contents must occur equally often on both
  // sides.
  for (const auto& [path, bytes] : baseline.tree)
    through_mtools.emplace_back(bytes.begin(), bytes.end());
  for (const auto& [path, bytes] : baseline.short_tree)
    read_here.emplace_back(bytes.begin(), bytes.end());
  std::sort(through_mtools.begin(), through_mtools.end());
  std::sort(read_here.begin(), read_here.end());
  EXPECT_TRUE(through_mtools == read_here) << image_path << ": mcopy and the image reader disagree";
  return baseline;
}

std::vector<std::string> check_after_restart(const Baseline& before, const Bytes& cut_image,
                                             const std::string& image_path,
                                             const ProgramRun& restart,
                                             const SoundnessRules& rules) {
  std::vector<std::string> problems;
  if (restart.exit_status != EXIT_PROGRAM) {
    problems.push_back("the restart ended with status " + std::to_string(restart.exit_status) +
                       ": " + restart.stderr_text);
  }
  // Screens and transfers come from the trace, so a restart run without one fails here.
  if (restart.screens.empty() || !restart.screens.front().shows(MENU_TITLE)) {
    problems.push_back("the restart did not reach the main menu:\n" + restart.trace_text());
  }
  for (const SectorTransfer& transfer : restart.transfers) {
    // Reads are ignored. A write must cover the pointer sector alone: one that starts there but
    // runs over two sectors is reported too.
    if (transfer.write && (transfer.first_sector != before.pointer.sector || transfer.count != 1)) {
      problems.push_back("the restart wrote sector " + std::to_string(transfer.first_sector));
    }
  }
  // What DOS left at the cut stays as it was; only the entry is pointed home.
  Bytes expected = cut_image;
  // The whole sector is taken from the baseline, so other root entries sharing it must match the
  // baseline as well. Sector 19 at 512 bytes covers bytes 9728 to 10239; cut_image must reach at
  // least that far, as copy_n checks no bounds.
  const size_t sector_at = size_t{before.pointer.sector} * before.layout.bytes_per_sector;
  std::copy_n(before.image.begin() + static_cast<long>(sector_at), before.layout.bytes_per_sector,
              expected.begin() + static_cast<long>(sector_at));
  Bytes now = outside::read_file_bytes(image_path);
  if (now != expected) {
    // If one image is merely a shorter copy of the other, this stops at the shorter length.
    size_t first = 0;
    while (first < std::min(now.size(), expected.size()) && now[first] == expected[first]) ++first;
    problems.push_back(
        "the volume is not what the cut left with the pointer sector put back: "
        "first difference at byte " +
        std::to_string(first) + " (sector " +
        std::to_string(first / before.layout.bytes_per_sector) + ")");
  }
  for (const std::string& problem : check_pointer_own(before, now)) problems.push_back(problem);
  check_fsck(image_path, rules, problems);
  check_tree(before, image_path, rules, Mtools::NAMES, problems);
  return problems;
}

// Judges only the volume's present state: unlike check_after_restart it needs no cut image or run,
// and makes no byte-for-byte comparison.
std::vector<std::string> check_volume_sound(const Baseline& before, const std::string& image_path,
                                            const SoundnessRules& rules, Mtools mtools) {
  std::vector<std::string> problems =
      check_pointer_own(before, outside::read_file_bytes(image_path));
  check_fsck(image_path, rules, problems);
  check_tree(before, image_path, rules, mtools, problems);
  return problems;
}

std::vector<std::string> check_partial_overwrite(const Bytes& before, const Bytes& finished,
                                                 const Bytes& now, uint32_t sector_bytes) {
  // A sector that does not lie wholly within the bytes yields nullopt, and two missing sectors
  // compare equal below.
  auto sector = [sector_bytes](const Bytes& bytes, size_t index) -> std::optional<Bytes> {
    const size_t at = index * sector_bytes;
    if (at + sector_bytes > bytes.size()) return std::nullopt;
    return Bytes(bytes.begin() + static_cast<long>(at),
                 bytes.begin() + static_cast<long>(at + sector_bytes));
  };
  const size_t sectors = std::max({before.size(), finished.size(), now.size()}) / sector_bytes;
  bool still_finished = true;
  for (size_t index = 0; index < sectors; ++index) {
    std::optional<Bytes> was = sector(before, index);
    std::optional<Bytes> done = sector(finished, index);
    std::optional<Bytes> is = sector(now, index);
    // Once one sector differs from the finished result this stays false. Take before A B C and
    // finished X Y Z: now X B C passes, but X B Z fails at index 2, because a finished sector may
    // not follow an old one.
    still_finished = still_finished && is == done;
    if (still_finished) continue;
    bool zero = is && std::all_of(is->begin(), is->end(), [](uint8_t byte) { return byte == 0; });
    // Where the old directory had no such sector, it may be missing now or hold only zeros.
    bool as_before = is == was || (!was && (!is || zero));
    if (!as_before) {
      return {"sector " + std::to_string(index) +
              " of the directory is neither the finished result (as every sector before it) nor "
              "what it held before"};
    }
  }
  return {};
}

std::string join_lines(const std::vector<std::string>& lines) {
  std::string joined;
  for (const std::string& line : lines) joined += line + "\n";
  return joined;
}

}  // namespace reliability
