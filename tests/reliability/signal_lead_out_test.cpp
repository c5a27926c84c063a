// A signal at every key wait of D, C, V (directory), REPLACE and RESTORE:
// the run is led out through the program's own reset and exit path, so it
// ends with 128 + the signal's number, writes nothing after the signal but
// the POINTER entry's way back, and leaves the volume sound with the entry
// on its own data.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <fstream>
#include <iostream>
#include <sstream>
#include <thread>

#include "machine/fat/open_volume.h"
#include "machine/front/session.h"
#include "machine/front/stop_request.h"
#include "machine/host/host_options.h"
#include "machine/pc/machine.h"
#include "machine/prep/pointer_prep.h"
#include "reliability/cut_cases.h"
#include "reliability/fixture_images.h"
#include "reliability/holding_run.h"
#include "reliability/program_run.h"
#include "reliability/soundness.h"
#include "shell/program.h"

namespace reliability {
namespace {

struct InProcessRun {
  int status = -1;
  machine::front::RunEnding ending;
  std::vector<std::string> log;  // the sector log's lines
};

// folioglyph on the image, in this process, on the keys; with a signal, it
// is raised when key wait `signal_wait` begins.
InProcessRun run_in_process(const std::string& image, const std::string& keys,
                            std::optional<uint64_t> signal_wait) {
  InProcessRun run;
  auto opened = machine::fat::open_volume(image, std::nullopt);
  if (!opened) {
    ADD_FAILURE() << opened.error();
    return run;
  }
  machine::host::HostOptions options;
  options.keys_path = "-";
  options.machine.clock = machine::DosClock{};
  if (signal_wait) options.machine.raised_signals = {{*signal_wait, SIGTERM}};
  machine::MachineStart started = machine::Machine::on_volume(*opened->device, options.machine);
  if (!started.machine) {
    ADD_FAILURE() << started.error;
    return run;
  }
  machine::Machine& pc = *started.machine;
  pc.fat_drive()->gate().log().collect();
  machine::front::Session session(machine::host::session_config(options), pc.bios(), pc.dos());
  std::istringstream script(keys);
  if (auto error = session.prepare(script)) {
    ADD_FAILURE() << *error;
    return run;
  }
  run.status = session.run(folioglyph::run);
  run.ending = session.ending();
  run.log = pc.fat_drive()->gate().log().lines();
  return run;
}

size_t count_writes(const std::vector<std::string>& log) {
  size_t writes = 0;
  for (const std::string& line : log) writes += line.starts_with("W ");
  return writes;
}

class SignalLeadOutTest : public ::testing::TestWithParam<CutCase> {
 protected:
  void SetUp() override {
    base_image = dir.file("base.img");
    ASSERT_TRUE(copy_fixture(GetParam().image, base_image));
    ASSERT_TRUE(run_setup(GetParam().setup, base_image, dir));
    before = take_baseline(base_image);
    ASSERT_TRUE(before.pointer.found);
    auto device = machine::fat::open_volume(base_image, std::nullopt);
    ASSERT_TRUE(device.ok()) << device.error();
    auto volume = machine::fat::FatVolume::mount(*device->device);
    ASSERT_TRUE(volume.ok());
    auto report = machine::prep::check_pointer(volume.value());
    ASSERT_TRUE(report.ok());
    pointer_write = "W " + std::to_string(report.value().location.sector) + " 1 abs";
  }

  // The signal comes at key wait keys + 1, after the first `keys` keys.
  std::vector<std::string> stop_after(size_t keys) {
    const std::string prefix = key_prefix(GetParam().command_keys, keys);
    const std::string image = dir.file("run.img");
    std::vector<std::string> problems;
    std::filesystem::copy_file(base_image, image,
                               std::filesystem::copy_options::overwrite_existing);
    // The same keys without the signal: what the run had written when it came.
    const InProcessRun unsignalled = run_in_process(image, prefix, std::nullopt);
    std::filesystem::copy_file(base_image, image,
                               std::filesystem::copy_options::overwrite_existing);
    const InProcessRun signalled = run_in_process(image, prefix, keys + 1);

    if (signalled.status != 128 + SIGTERM ||
        signalled.ending.end != machine::front::RunEnd::SIGNAL) {
      problems.push_back("ended with status " + std::to_string(signalled.status) +
                         " instead of leaving through the exit path");
    }
    const size_t writes_before = count_writes(unsignalled.log);
    size_t writes = 0;
    for (const std::string& line : signalled.log) {
      if (!line.starts_with("W ") || ++writes <= writes_before) continue;
      if (line != pointer_write) problems.push_back("wrote after the signal: " + line);
    }
    for (const std::string& problem :
         check_volume_sound(before, image, SoundnessRules{GetParam().may_change})) {
      problems.push_back(problem);
    }
    return problems;
  }

  outside::TempDir dir;
  std::string base_image;
  Baseline before;
  std::string pointer_write;
};

// Every prefix of the script, from none (the signal at the main menu) to
// the whole command (at the main menu after it).
TEST_P(SignalLeadOutTest, EveryKeyWaitLeadsOutWithoutWriting) {
  const size_t key_total = key_count(GetParam().command_keys);
  size_t failed = 0;
  for (size_t keys = 0; keys <= key_total; ++keys) {
    const std::vector<std::string> problems = stop_after(keys);
    failed += !problems.empty();
    EXPECT_TRUE(problems.empty()) << GetParam().name << ", signal at key wait " << keys + 1 << ":\n"
                                  << join_lines(problems);
  }
  std::cout << "[figures] signal " << GetParam().name << " at every key wait: " << key_total + 1
            << " key waits, " << failed << " failed" << std::endl;
}

// The power-cut cases, and the key waits they do not reach: S's address, T,
// a file viewed as text and in hex, and the PRESS ANY KEY of a failure.
std::vector<CutCase> signal_cases() {
  std::vector<CutCase> cases = cut_cases();
  const std::vector<CutCase> more = {
      {"S_address", ImageKind::DEMO, {}, "s0100{Enter}", {}, "", ""},
      {"T_twice", ImageKind::DEMO, {}, "tt", {}, "", ""},
      {"V_text_file",
       ImageKind::DEMO,
       {},
       "v3\\WORK\\DOCS\\LETTER.TXT{Enter}{PgDn}{Esc}{Esc}",
       {},
       "",
       ""},
      {"V_hex_file_end",
       ImageKind::DEMO,
       {},
       "v2\\WORK\\DOCS\\LETTER.TXT{Enter}{End}{Esc}{Esc}",
       {},
       "",
       ""},
      {"V_not_found", ImageKind::DEMO, {}, "v1\\NOSUCH{Enter}{Enter}", {}, "", ""},
      {"D_refused_in_root", ImageKind::DEMO, {}, "dY.BU{Enter}{Enter}", {}, "", ""},
  };
  cases.insert(cases.end(), more.begin(), more.end());
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Commands, SignalLeadOutTest, ::testing::ValuesIn(signal_cases()),
                         [](const ::testing::TestParamInfo<CutCase>& param_info) {
                           return std::string(param_info.param.name);
                         });

// The real folioglyph headless, signalled from outside while its key script
// is still on its way (the writer holds the pipe): the run ends at once,
// before it began, with 128 + the signal's number and one line, and leaves
// no trace and the image as it was. Of two signals, the one taken first is
// named.
TEST(HeadlessSignal, ASignalWhileTheScriptIsStillReadEndsAtOnce) {
  const std::vector<int> cases[] = {{SIGTERM}, {SIGQUIT}, {SIGINT}, {SIGTERM, SIGHUP}};
  for (const std::vector<int>& signals : cases) {
    SCOPED_TRACE(signals.front());
    outside::TempDir dir;
    const std::string image = dir.file("demo.img");
    ASSERT_TRUE(copy_fixture(ImageKind::DEMO, image));
    const Bytes before = outside::read_file_bytes(image);
    const std::string trace = dir.file("trace.jsonl");
    const std::string errors = dir.file("stderr.txt");
    HoldingRun run(image, {"--trace", trace}, errors);
    ASSERT_TRUE(run.started());
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!blocks_signal(run.pid(), SIGTERM) && std::chrono::steady_clock::now() < give_up) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_TRUE(blocks_signal(run.pid(), SIGTERM)) << "the run never took the signals";
    for (int signal_number : signals) ASSERT_EQ(::kill(run.pid(), signal_number), 0);
    const int status = run.wait_with_pipe_open();
    ASSERT_NE(status, -1) << "the run went on waiting for its key script";
    const int taken = status - 128;
    EXPECT_NE(std::find(signals.begin(), signals.end(), taken), signals.end()) << status;
    const Bytes message = outside::read_file_bytes(errors);
    EXPECT_EQ(std::string(message.begin(), message.end()),
              "folioglyph: stopped by " + machine::front::signal_name(taken) +
                  " while the key script was still being read\n");
    EXPECT_FALSE(std::ifstream(trace).good()) << "a trace was written";
    EXPECT_TRUE(outside::read_file_bytes(image) == before);
    EXPECT_EQ(host::run_plain("folioprep", {"check", image}).exit_status, 0);
  }
}

// A key script that runs out stays a power cut; one line says so, and
// whether the POINTER entry was left diverted (the host reads the volume).
TEST(HeadlessSignal, ScriptThatRunsOutSaysSo) {
  const std::string ended =
      "the key script ended while the program waited for a key: stopped as a power cut";
  const struct {
    const char* program;
    const char* keys;
    std::string message;
  } cases[] = {
      {"folioglyph", "v1\\WORK{Enter}",
       "folioglyph: " + ended + ", POINTER left diverted; the next start repairs it\n"},
      {"folioglyph", "v1", "folioglyph: " + ended + "\n"},
      {"docpager", "", "docpager: " + ended + "\n"},
  };
  for (const auto& run_case : cases) {
    SCOPED_TRACE(run_case.keys);
    outside::TempDir dir;
    const std::string image = dir.file("demo.img");
    ASSERT_TRUE(copy_fixture(ImageKind::DEMO, image));
    ProgramRun run = run_program({image, run_case.keys, {}, Trace::OFF, run_case.program}, dir);
    EXPECT_EQ(run.exit_status, EXIT_POWER_CUT);
    EXPECT_EQ(run.stderr_text, run_case.message);
  }
}

}  // namespace
}  // namespace reliability
