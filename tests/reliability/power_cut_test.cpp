// A power cut at every step of D, C, V (directory), REPLACE and RESTORE: at
// every key wait of a complete key script, and right after every sector write
// the command makes. After each cut the program is started again and X is
// pressed; then the POINTER entry must be back on its own data, \POINTER must
// read the signature, fsck.fat -n must find nothing but what DOS itself leaves
// of a file that was being written, every file must read back as before
// through mtools, a directory written over must be a clean mix of old and new
// sectors, and the volume must be exactly what the cut left apart from the
// repaired pointer sector.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <iostream>

#include "reliability/cut_cases.h"
#include "reliability/program_run.h"
#include "reliability/soundness.h"

namespace reliability {
namespace {

constexpr size_t REPORTED_FAILURES = 5;

// The contents of the files below a tree path, in sorted order: a directory
// given back its long names holds the same files under other names.
std::vector<std::string> contents_below(const FileTree& tree, const std::string& folder) {
  std::vector<std::string> contents;
  for (const auto& [path, bytes] : tree) {
    if (path.rfind(folder, 0) == 0 && path.back() != '/')
      contents.emplace_back(bytes.begin(), bytes.end());
  }
  std::sort(contents.begin(), contents.end());
  return contents;
}

class PowerCutTest : public ::testing::TestWithParam<CutCase> {
 protected:
  void SetUp() override {
    const CutCase& cut_case = GetParam();
    base_image = dir.file("base.img");
    ASSERT_TRUE(copy_fixture(cut_case.image, base_image));
    ASSERT_TRUE(run_setup(cut_case.setup, base_image, dir));
    before = take_baseline(base_image);
    ASSERT_TRUE(before.pointer.found);

    // The whole command once, uncut: how many keys and writes it takes, and what it leaves.
    const std::string finished_image = dir.file("finished.img");
    std::filesystem::copy_file(base_image, finished_image);
    ProgramRun finished = run_program({finished_image, cut_case.command_keys + "x"}, dir);
    ASSERT_EQ(finished.exit_status, EXIT_PROGRAM) << finished.stderr_text;
    key_total = key_count(cut_case.command_keys);
    write_total = finished.sector_writes();
    ASSERT_GT(key_total, 0u);
    finished_bytes = outside::read_file_bytes(finished_image);
    FileTree finished_tree = file_tree(finished_image);
    std::vector<std::string> finished_problems =
        check_volume_sound(before, finished_image, rules(), Mtools::COPY_EVERY_FILE);
    ASSERT_TRUE(finished_problems.empty()) << join_lines(finished_problems);
    if (!cut_case.output_file.empty()) {
      auto output = finished_tree.find(cut_case.output_file);
      ASSERT_NE(output, finished_tree.end()) << cut_case.output_file;
      const uint32_t cluster_bytes = before.layout.cluster_bytes();
      output_clusters =
          static_cast<uint32_t>((output->second.size() + cluster_bytes - 1) / cluster_bytes);
    }
    if (!cut_case.overwritten_directory.empty()) {
      std::optional<uint16_t> cluster =
          start_cluster_of(before.image, before.layout, cut_case.overwritten_directory);
      ASSERT_TRUE(cluster.has_value()) << cut_case.overwritten_directory;
      directory_cluster = *cluster;
      directory_before = chain_bytes(before.image, before.layout, directory_cluster);
      directory_finished = chain_bytes(finished_bytes, before.layout, directory_cluster);
      ASSERT_NE(directory_before, directory_finished) << "the command changes nothing to check";
    }
  }

  SoundnessRules rules() const {
    const CutCase& cut_case = GetParam();
    SoundnessRules made{cut_case.may_change};
    if (!cut_case.output_file.empty() || cut_case.allocated_clusters != 0) {
      made.open_output = OpenOutput::MAY_LEAK;
      made.max_lost_clusters = std::max(output_clusters, cut_case.allocated_clusters);
    }
    made.may_drop_entries = cut_case.entry_places == EntryPlaces::SHIFTED;
    made.straddling_cluster = cut_case.straddling_cluster;
    return made;
  }

  // Cuts a run of these keys with these options, starts again with X and
  // checks the volume; true when it is sound.
  bool cut_and_check(const std::string& keys, const std::vector<std::string>& options,
                     const std::string& where) {
    const CutCase& cut_case = GetParam();
    const std::string image = dir.file("cut.img");
    std::filesystem::copy_file(base_image, image,
                               std::filesystem::copy_options::overwrite_existing);
    std::vector<std::string> problems;
    ProgramRun cut = run_program({image, keys, options}, dir);
    if (cut.exit_status != EXIT_POWER_CUT) {
      problems.push_back("the cut run ended with status " + std::to_string(cut.exit_status) + ": " +
                         cut.stderr_text);
    }
    Bytes cut_image = outside::read_file_bytes(image);
    ProgramRun restart = run_program({image, "x", {}, Trace::ON}, dir);
    for (const std::string& problem :
         check_after_restart(before, cut_image, image, restart, rules())) {
      problems.push_back(problem);
    }
    if (directory_cluster != 0) {
      Bytes now = chain_bytes(outside::read_file_bytes(image), before.layout, directory_cluster);
      for (const std::string& problem : check_partial_overwrite(
               directory_before, directory_finished, now, before.layout.bytes_per_sector)) {
        problems.push_back(problem);
      }
      // Given back its long names, the directory holds the same files under
      // other names; cut part-way with its entries shifted, some of them.
      const std::string folder = cut_case.may_change.empty() ? "" : cut_case.may_change.front();
      if (!folder.empty()) {
        std::vector<std::string> now_files =
            contents_below(short_name_tree(outside::read_file_bytes(image), before.layout), folder);
        std::vector<std::string> before_files = contents_below(before.short_tree, folder);
        if (now_files.size() < before_files.size()) ++dropped_entries;
        bool kept = cut_case.entry_places == EntryPlaces::SHIFTED
                        ? std::includes(before_files.begin(), before_files.end(), now_files.begin(),
                                        now_files.end())
                        : now_files == before_files;
        if (!kept) problems.push_back("the files of " + folder + " do not read back as before");
      }
    }
    ++tried;
    if (problems.empty()) return true;
    if (++failed <= REPORTED_FAILURES) {
      ADD_FAILURE() << cut_case.name << ", " << where << ":\n" << join_lines(problems);
    }
    return false;
  }

  void report(const char* kind) {
    std::cout << "[figures] power cut " << GetParam().name << " at every " << kind << ": " << tried
              << " cut points, " << failed << " failed";
    if (dropped_entries != 0) {
      std::cout << "; " << dropped_entries << " left the directory without some of its entries";
    }
    std::cout << std::endl;
    RecordProperty("cut_points", static_cast<int>(tried));
    RecordProperty("failed", static_cast<int>(failed));
    EXPECT_EQ(failed, 0u) << GetParam().name;
  }

  outside::TempDir dir;
  std::string base_image;
  Baseline before;
  size_t key_total = 0;
  uint64_t write_total = 0;
  uint32_t output_clusters = 0;
  Bytes finished_bytes;
  uint16_t directory_cluster = 0;
  Bytes directory_before;
  Bytes directory_finished;
  size_t tried = 0;
  size_t failed = 0;
  size_t dropped_entries = 0;
};

// Every prefix of the script, from none (a cut at the main menu) to the
// whole command (a cut at the main menu after it).
TEST_P(PowerCutTest, EveryKeyWaitLeavesTheVolumeSound) {
  for (size_t keys = 0; keys <= key_total; ++keys) {
    cut_and_check(key_prefix(GetParam().command_keys, keys), {},
                  "cut at key wait " + std::to_string(keys + 1));
  }
  report("key wait");
}

// Between the divert, the block writes, the close and the restore.
TEST_P(PowerCutTest, EverySectorWriteLeavesTheVolumeSound) {
  ASSERT_GT(write_total, 0u);
  for (uint64_t writes = 1; writes <= write_total; ++writes) {
    cut_and_check(
        GetParam().command_keys + "x", {"--cut-after-writes", std::to_string(writes)},
        "cut after sector write " + std::to_string(writes) + " of " + std::to_string(write_total));
  }
  report("sector write");
}

INSTANTIATE_TEST_SUITE_P(Commands, PowerCutTest, ::testing::ValuesIn(cut_cases()),
                         [](const ::testing::TestParamInfo<CutCase>& param_info) {
                           return std::string(param_info.param.name);
                         });

}  // namespace
}  // namespace reliability
