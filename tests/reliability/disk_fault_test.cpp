// Disk faults at every sector a command touches: a read error at each sector
// read during start-up, the walk and the command, and a write error at each
// sector written, through the machine's fault knobs. Each must show the
// message its step names, return to the main menu (or end the program when
// start-up fails), leave the POINTER entry on its own data once the program
// is left, and leave a volume that fsck.fat -n finds clean and whose files
// all read back as before.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <iostream>
#include <set>

#include "reliability/cut_cases.h"
#include "reliability/program_run.h"
#include "reliability/screen_messages.h"
#include "reliability/soundness.h"

namespace reliability {
namespace {

namespace m = message;

constexpr size_t REPORTED_FAILURES = 5;
// Whatever a fault leaves the program at (a key prompt, the menu, a menu of a
// command, a restore that keeps failing), these keys lead it out.
const std::string LEAVING_KEYS = "{Esc}x{Esc}x{Esc}x";

struct FaultScenario {
  const char* name;
  ImageKind image;
  std::vector<SetupStep> setup;
  std::string command_keys;
  std::vector<std::string> may_change;
  std::vector<std::string> messages;  // what a fault after start-up may show
};

void PrintTo(const FaultScenario& scenario, std::ostream* out) {
  *out << scenario.name;
}

const std::vector<std::string> STARTUP_MESSAGES = {m::READ_SECTOR, m::POINTER_NOT_IN_ROOT,
                                                   m::POINTER_READ};

const std::vector<FaultScenario>& fault_scenarios() {
  static const std::vector<FaultScenario> scenarios = {
      {"D_deep_demo",
       ImageKind::DEMO,
       {},
       "dWORK\\X.BU{Enter}\\WORK\\DOCS\\ARCHIVE\\1999{Enter}",
       {"WORK/X.BU"},
       {m::READ_SECTOR, m::WRITE_POINTER_SECTOR, m::POINTER_NOT_IN_ROOT, m::POINTER_READ,
        m::CREATE_FAILED, m::WRITE_FILE}},
      // Three levels whose clusters lie beyond the root block of start-up.
      {"D_late_fat16",
       ImageKind::FAT16,
       {},
       "dSUB\\X.BU{Enter}\\LATE\\ER\\STILL{Enter}",
       {"SUB/X.BU"},
       {m::READ_SECTOR, m::WRITE_POINTER_SECTOR, m::POINTER_NOT_IN_ROOT, m::POINTER_READ,
        m::CREATE_FAILED, m::WRITE_FILE}},
      {"REPLACE_big_fat16",
       ImageKind::FAT16,
       {{"dSUB\\BIG.BU{Enter}\\BIG{Enter}x", {}},
        {"", {"mattrib", "-i", "IMAGE", "+r", "::/BIG/F00001.TXT", "::/BIG/F00697.TXT"}}},
       "r2SUB\\BIG.BU{Enter}\\BIG{Enter}",
       {},
       {m::READ_SECTOR, m::WRITE_POINTER_SECTOR, m::POINTER_NOT_IN_ROOT, m::POINTER_READ,
        m::FILE_NOT_FOUND, m::READ_FILE, m::ACCESS_DENIED, m::DESTINATION_READ, m::OVERWRITE}},
      {"RESTORE_dst_fat16",
       ImageKind::FAT16,
       {{"dSUB\\SRC.BU{Enter}\\SRC{Enter}x", {}}},
       "r1SUB\\SRC.BU{Enter}\\DST{Enter}p",
       {"DST/"},
       {m::READ_SECTOR, m::WRITE_POINTER_SECTOR, m::POINTER_NOT_IN_ROOT, m::POINTER_READ,
        m::FILE_NOT_FOUND, m::READ_FILE, m::ACCESS_DENIED, m::DESTINATION_READ, m::OVERWRITE,
        m::UNFOUND_IN_FILE}},
  };
  return scenarios;
}

std::set<uint32_t> sectors_of(const ProgramRun& run, bool writes) {
  std::set<uint32_t> sectors;
  for (const SectorTransfer& transfer : run.transfers) {
    if (transfer.write != writes) continue;
    for (uint32_t sector = transfer.first_sector; sector < transfer.first_sector + transfer.count;
         ++sector) {
      sectors.insert(sector);
    }
  }
  return sectors;
}

bool is_among(const std::string& text, const std::vector<std::string>& allowed) {
  return std::find(allowed.begin(), allowed.end(), text) != allowed.end();
}

class DiskFaultTest : public ::testing::TestWithParam<FaultScenario> {
 protected:
  void SetUp() override {
    const FaultScenario& scenario = GetParam();
    base_image = dir.file("base.img");
    ASSERT_TRUE(copy_fixture(scenario.image, base_image));
    ASSERT_TRUE(run_setup(scenario.setup, base_image, dir));
    before = take_baseline(base_image);
    base_bytes = outside::read_file_bytes(base_image);
    const std::string probe = dir.file("probe.img");
    std::filesystem::copy_file(base_image, probe);
    ProgramRun startup = run_program({probe, "x"}, dir);
    ASSERT_EQ(startup.exit_status, EXIT_PROGRAM);
    startup_reads = sectors_of(startup, false);
    ASSERT_TRUE(sectors_of(startup, true).empty()) << "start-up on a ready POINTER writes nothing";
    ProgramRun command = run_program({probe, scenario.command_keys + "x"}, dir);
    ASSERT_EQ(command.exit_status, EXIT_PROGRAM);
    command_reads = sectors_of(command, false);
    command_writes = sectors_of(command, true);
  }

  // Runs the command with the knob on a fresh copy of the volume. The keys
  // of the command that a failure leaves unread would be taken by the main
  // menu as commands of their own: the run is made again with only the keys
  // typed before the failure's key prompt, then the leaving keys.
  ProgramRun run_faulted(const std::string& image, const std::vector<std::string>& knob) {
    const std::string& keys = GetParam().command_keys;
    auto fresh_run = [&](const std::string& script) {
      std::filesystem::copy_file(base_image, image,
                                 std::filesystem::copy_options::overwrite_existing);
      return run_program({image, script, knob, Trace::ON}, dir);
    };
    ProgramRun run = fresh_run(keys + LEAVING_KEYS);
    std::vector<std::string> shown = m::shown_failures(run);
    if (shown.empty()) return run;
    size_t failure_wait = *m::first_screen_showing(run, shown.front());
    if (failure_wait >= key_count(keys)) return run;
    return fresh_run(key_prefix(keys, failure_wait) + LEAVING_KEYS);
  }

  // Runs the command with one fault knob and checks the outcome.
  void run_with_fault(const std::string& knob, uint32_t sector) {
    const FaultScenario& scenario = GetParam();
    const std::string image = dir.file("fault.img");
    ProgramRun run = run_faulted(image, {knob, std::to_string(sector)});
    std::vector<std::string> problems;
    if (run.exit_status != EXIT_PROGRAM) {
      problems.push_back("ended with status " + std::to_string(run.exit_status) + ": " +
                         run.stderr_text);
    }
    std::vector<std::string> shown = m::shown_failures(run);
    const bool during_startup = knob == "--read-error" && startup_reads.count(sector) != 0;
    if (during_startup) {
      ++startup_faults;
      if (shown.empty() || !is_among(shown.front(), STARTUP_MESSAGES)) {
        problems.push_back("start-up did not show its read failure");
      }
      if (run.showed(m::MENU_TITLE))
        problems.push_back("the main menu was shown after a failed start-up");
      if (outside::read_file_bytes(image) != base_bytes)
        problems.push_back("start-up changed the volume");
    } else {
      for (const std::string& text : shown) {
        if (!is_among(text, scenario.messages)) problems.push_back("showed \"" + text + "\"");
      }
      if (shown.empty()) {
        ++silent_faults;
      } else {
        std::optional<size_t> failure = m::first_screen_showing(run, shown.front());
        bool menu_after = false;
        for (size_t index = *failure + 1; index < run.screens.size(); ++index) {
          menu_after = menu_after || run.screens[index].shows(m::MENU_TITLE);
        }
        if (!menu_after) problems.push_back("the main menu did not come back after the failure");
      }
      // A FAT copy that cannot be written stays as it was while the first
      // copy took the new cluster: DOS leaves the copies differing and that
      // cluster in no file. fsck.fat -n may say so, and nothing more.
      SoundnessRules rules{scenario.may_change};
      if (knob == "--write-error" && sector >= before.layout.fat_first_sector &&
          sector < before.layout.root_first_sector) {
        rules.open_output = OpenOutput::MAY_LEAK;
        rules.max_lost_clusters = 1;
        ++fat_copy_faults;
      }
      for (const std::string& problem : check_volume_sound(before, image, rules)) {
        problems.push_back(problem);
      }
    }
    ++tried;
    if (problems.empty()) return;
    if (++failed <= REPORTED_FAILURES) {
      ADD_FAILURE() << scenario.name << " " << knob << " " << sector << ":\n"
                    << join_lines(problems) << run.trace_text();
    }
  }

  void report(const char* kind) {
    std::cout << "[figures] " << kind << " " << GetParam().name << ": " << tried << " faults ("
              << startup_faults << " during start-up, " << silent_faults
              << " with nothing to show, " << fat_copy_faults << " on a FAT copy), " << failed
              << " failed" << std::endl;
    EXPECT_EQ(failed, 0u);
  }

  outside::TempDir dir;
  std::string base_image;
  Baseline before;
  Bytes base_bytes;
  std::set<uint32_t> startup_reads;
  std::set<uint32_t> command_reads;
  std::set<uint32_t> command_writes;
  size_t tried = 0;
  size_t failed = 0;
  size_t startup_faults = 0;
  size_t silent_faults = 0;
  size_t fat_copy_faults = 0;
};

// A sector that start-up reads fails start-up whatever the command: those
// are tried once per volume, below.
TEST_P(DiskFaultTest, ReadErrorAtEverySectorTheCommandReads) {
  for (uint32_t sector : command_reads) {
    if (startup_reads.count(sector) == 0) run_with_fault("--read-error", sector);
  }
  report("read errors");
}

TEST_P(DiskFaultTest, WriteErrorAtEverySectorWritten) {
  for (uint32_t sector : command_writes) run_with_fault("--write-error", sector);
  report("write errors");
}

// Start-up reads the POINTER file, the boot sector and the 100-sector root
// block: a read error at any of their sectors shows its message and ends the
// program, without the main menu and without a write.
TEST(DiskFault, ReadErrorAtEverySectorStartUpReadsEndsTheProgram) {
  for (ImageKind kind : {ImageKind::DEMO, ImageKind::FAT16}) {
    outside::TempDir dir;
    const std::string image = dir.file("startup.img");
    ASSERT_TRUE(copy_fixture(kind, image));
    const Bytes before = outside::read_file_bytes(image);
    ProgramRun probe = run_program({image, "x"}, dir);
    ASSERT_EQ(probe.exit_status, EXIT_PROGRAM);
    size_t tried = 0;
    size_t failed = 0;
    for (uint32_t sector : sectors_of(probe, false)) {
      ProgramRun run =
          run_program({image, "x{Esc}x", {"--read-error", std::to_string(sector)}, Trace::ON}, dir);
      std::vector<std::string> shown = m::shown_failures(run);
      std::vector<std::string> problems;
      if (run.exit_status != EXIT_PROGRAM)
        problems.push_back("status " + std::to_string(run.exit_status));
      if (shown.empty() || !is_among(shown.front(), STARTUP_MESSAGES))
        problems.push_back("no read failure shown");
      if (run.showed(m::MENU_TITLE)) problems.push_back("the main menu was shown");
      if (run.sector_writes() != 0) problems.push_back("start-up wrote");
      if (outside::read_file_bytes(image) != before) problems.push_back("the volume changed");
      ++tried;
      if (!problems.empty() && ++failed <= REPORTED_FAILURES) {
        ADD_FAILURE() << fixture_name(kind) << " --read-error " << sector << ":\n"
                      << join_lines(problems) << run.trace_text();
      }
    }
    std::cout << "[figures] read errors at start-up, " << fixture_name(kind) << ": " << tried
              << " faults, " << failed << " failed" << std::endl;
    EXPECT_EQ(failed, 0u);
  }
}

INSTANTIATE_TEST_SUITE_P(Commands, DiskFaultTest, ::testing::ValuesIn(fault_scenarios()),
                         [](const ::testing::TestParamInfo<FaultScenario>& param_info) {
                           return std::string(param_info.param.name);
                         });

}  // namespace
}  // namespace reliability
