// The long-name rescue end to end, on the real binaries and with the outside
// tools as judges: a FAT16 volume made by mkfs.fat, a directory with long
// names made by mmd and mcopy, the POINTER file installed by folioprep, its
// back-up saved by D, a copy of it with short names only at other clusters
// (as a copy made in DOS mode leaves it), then RESTORE of the back-up onto
// the copy. Also a REPLACE that meets a write error on the real binary.

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "backup/replace_rig.h"
#include "support/host_run.h"

namespace replace_test {
namespace {

::testing::AssertionResult folioprep_pointer(const std::string& image) {
  outside::CommandResult prepared = host::run_plain("folioprep", {"pointer", image});
  if (prepared.ok()) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "folioprep pointer: " << prepared.output();
}

bool traced(const host::Run& run, const std::string& json_text) {
  for (const std::string& line : run.trace_lines) {
    if (line.find(json_text) != std::string::npos) return true;
  }
  return false;
}

// 11-byte name -> offset of its short entry.
std::map<std::string, size_t> short_entries(const std::vector<uint8_t>& directory) {
  std::map<std::string, size_t> found;
  for (size_t at = 0; at + 32 <= directory.size() && directory[at] != 0; at += 32) {
    if (directory[at] == 0xE5 || directory[at + 11] == 0x0F) continue;
    found[std::string(directory.begin() + at, directory.begin() + at + 11)] = at;
  }
  return found;
}

TEST(RestoreRescue, LongNamesComeBackOnACopyThatLostThem) {
  ReplaceRig rig;
  rig.format_fat16();
  ASSERT_TRUE(rig.mmd("\\BK"));
  ASSERT_TRUE(rig.mmd("\\WORK"));
  const std::map<std::string, std::string> files = {
      {"Chapter One.txt", "It was a dark and stormy night.\r\n"},
      {"Chapter Two.txt", std::string(5000, 'x')},
      {"README.TXT", "short name only\r\n"},
  };
  for (const auto& [name, text] : files) ASSERT_TRUE(rig.put_file("\\WORK\\" + name, text));
  ASSERT_TRUE(rig.mmd("\\WORK\\Old Letters"));
  ASSERT_TRUE(rig.put_file("\\WORK\\Old Letters\\Dear Sir.txt", "Dear Sir,\r\n"));
  ASSERT_TRUE(folioprep_pointer(rig.image));

  outside::TempDir run_dir;
  host::Run saved =
      host::run_program("folioglyph", {rig.image}, "D\\BK\\WORK.BU{Enter}\\WORK{Enter}X", run_dir);
  ASSERT_EQ(saved.exit_status, 0) << saved.stderr_text << saved.screen_text();
  const std::vector<uint8_t> backup = rig.file("\\BK\\WORK.BU");
  ASSERT_EQ(backup, rig.chain_bytes("\\WORK"));

  // The copy: short names (the aliases) only, created in the other order.
  const std::vector<outside::MdirEntry> listed = outside::mdir_entries(rig.image, "\\WORK");
  ASSERT_EQ(listed.size(), 6u);
  ASSERT_TRUE(rig.mmd("\\COPY"));
  std::map<std::string, std::vector<uint8_t>> contents;
  for (auto it = listed.rbegin(); it != listed.rend(); ++it) {
    if (it->short_name == "." || it->short_name == "..") continue;
    std::string source = "\\WORK\\" + (it->long_name.empty() ? it->short_name : it->long_name);
    std::string copy = "\\COPY\\" + it->short_name;
    if (it->is_directory) {
      ASSERT_TRUE(rig.mmd(copy));
      ASSERT_TRUE(rig.put_file(copy + "\\DEARSIR.TXT", rig.file(source + "\\Dear Sir.txt")));
      contents[copy + "\\DEARSIR.TXT"] = rig.file(copy + "\\DEARSIR.TXT");
    } else {
      ASSERT_TRUE(rig.put_file(copy, rig.file(source)));
      contents[copy] = rig.file(copy);
    }
  }
  for (const outside::MdirEntry& entry : outside::mdir_entries(rig.image, "\\COPY")) {
    EXPECT_EQ(entry.long_name, "") << entry.short_name;
  }
  const std::vector<uint8_t> copy_before = rig.chain_bytes("\\COPY");
  ASSERT_NE(rig.start_cluster("\\COPY"), rig.start_cluster("\\WORK"));

  host::Run restored = host::run_program("folioglyph", {rig.image},
                                         "R1\\BK\\WORK.BU{Enter}\\COPY{Enter}PX", run_dir);

  ASSERT_EQ(restored.exit_status, 0) << restored.stderr_text << restored.screen_text();
  EXPECT_TRUE(traced(restored, "All files/dirs in \\\"target\\\" dir were found in file."));
  // mdir shows the long names again, so their checksums match the short names.
  std::set<std::pair<std::string, std::string>> work_names, copy_names;
  for (const outside::MdirEntry& entry : listed)
    work_names.insert({entry.short_name, entry.long_name});
  for (const outside::MdirEntry& entry : outside::mdir_entries(rig.image, "\\COPY")) {
    copy_names.insert({entry.short_name, entry.long_name});
  }
  EXPECT_EQ(copy_names, work_names);
  EXPECT_EQ(
      rig.file("\\COPY\\Chapter One.txt"),
      std::vector<uint8_t>(files.at("Chapter One.txt").begin(), files.at("Chapter One.txt").end()));
  for (const auto& [path, bytes] : contents) EXPECT_EQ(rig.file(path), bytes) << path;
  // The long name leads to the copy's own sub-directory.
  EXPECT_EQ(rig.file("\\COPY\\Old Letters\\DEARSIR.TXT"),
            contents["\\COPY\\OLDLET~1\\DEARSIR.TXT"]);

  // The copy now holds the back-up, with only bytes 26-27 of the matched
  // entries taken from the copy.
  const std::vector<uint8_t> after = rig.chain_bytes("\\COPY");
  ASSERT_EQ(after.size(), backup.size());
  const std::map<std::string, size_t> live = short_entries(copy_before);
  const std::map<std::string, size_t> matched = short_entries(backup);
  EXPECT_EQ(matched.size(), live.size());
  std::vector<uint8_t> expected = backup;
  for (const auto& [name, at] : matched) {
    ASSERT_TRUE(live.count(name)) << name;
    expected[at + 26] = copy_before[live.at(name) + 26];
    expected[at + 27] = copy_before[live.at(name) + 27];
  }
  EXPECT_TRUE(after == expected);
  size_t differing = 0;
  for (size_t at = 0; at < after.size(); ++at) differing += after[at] != backup[at];
  EXPECT_GT(differing, 0u);
  outside::CommandResult fsck = outside::fsck_fat_clean(rig.image);
  EXPECT_TRUE(fsck.ok()) << fsck.output();
  outside::CommandResult checked = host::run_plain("folioprep", {"check", rig.image});
  EXPECT_TRUE(checked.ok()) << checked.output();
}

TEST(RestoreRescue, AWriteErrorOnTheRealBinaryStopsTheReplace) {
  ReplaceRig rig;
  rig.format_fat16();
  ASSERT_TRUE(rig.mmd("\\BK"));
  rig.build([](machine::image::VolumeBuilder& builder) {
    ASSERT_TRUE(builder.make_directory("\\BIG").ok());
    for (int number = 1; number <= 700; ++number) {
      char path[24];
      std::snprintf(path, sizeof path, "\\BIG\\F%07d.TXT", number);
      ASSERT_TRUE(builder.add_file(path, "").ok()) << path;
    }
  });
  std::vector<uint8_t> backup = rig.chain_bytes("\\BIG");
  backup[32 * 5] = 'G';
  ASSERT_TRUE(rig.put_file("\\BK\\BIG.BU", backup));
  ASSERT_TRUE(folioprep_pointer(rig.image));
  const std::string failing_sector = std::to_string(rig.sector_of("\\BIG", 20480));

  outside::TempDir run_dir;
  host::Run run = host::run_program("folioglyph", {"--write-error", failing_sector, rig.image},
                                    "R2\\BK\\BIG.BU{Enter}\\BIG{Enter}kX", run_dir);

  ASSERT_EQ(run.exit_status, 0) << run.stderr_text << run.screen_text();
  EXPECT_TRUE(traced(run, "Error, can't OverWrite sub-directory  PRESS ANY KEY"));
  // The first block is written, and the POINTER entry is its own again.
  EXPECT_EQ(rig.chain_bytes("\\BIG")[32 * 5], 'G');
  outside::CommandResult checked = host::run_plain("folioprep", {"check", rig.image});
  EXPECT_TRUE(checked.ok()) << checked.output();
  EXPECT_NE(checked.stdout_text.find("ready"), std::string::npos) << checked.output();
  EXPECT_TRUE(outside::fsck_fat_clean(rig.image).ok());
}

}  // namespace
}  // namespace replace_test
