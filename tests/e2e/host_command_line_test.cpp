// The host command line of the real programs: help, host-level errors with
// status 2, power cuts with status 3, the image lock.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "machine/host/host_option_table.h"
#include "support/host_run.h"
#include "support/outside_tools.h"

namespace {

// Counts line feeds, so text after the last one is not counted as a line.
size_t line_count(const std::string& text) {
  size_t lines = 0;
  for (char c : text) lines += c == '\n';
  return lines;
}

TEST(HostCommandLine, HelpListsEveryOption) {
  for (const char* program : {"folioglyph", "docpager"}) {
    outside::CommandResult help = host::run_plain(program, {"--help"});
    ASSERT_EQ(help.exit_status, 0) << program;
    // The names come from the option table itself, so a new entry there is checked against the
    // help text without a change here.
    for (const machine::host::HostOption& option : machine::host::host_option_table()) {
      EXPECT_NE(help.stdout_text.find(option.name), std::string::npos)
          << program << " " << option.name;
    }
  }
  EXPECT_NE(host::run_plain("folioglyph", {"--help"}).stdout_text.find("demo"), std::string::npos);
}

TEST(HostCommandLine, HostErrorsGiveOneLineAndStatusTwo) {
  outside::TempDir dir;
  const std::string fat32 = dir.file("fat32.img");
  // 40 * 1024 KiB is 81920 sectors, enough for the 65525 clusters that FAT32 needs at one sector
  // each.
  ASSERT_TRUE(outside::mkfs_fat(fat32, 40 * 1024, {"-F", "32"}).ok());
  const std::string script = dir.file("bad.keys");
  outside::write_file_bytes(script, std::string("{NoSuchKey}"));
  struct Case {
    const char* what;
    std::vector<std::string> arguments;
    const char* expected_words;
  };
  // Each case has a single fault, and the words looked for name the file, option or script line
  // that caused it.
  const std::vector<Case> cases = {
      {"missing image", {dir.file("none.img")}, "none.img"},
      {"FAT32 image", {fat32}, "FAT"},
      {"bad option", {"--no-such-option"}, "--no-such-option"},
      {"unreadable key script", {"--keys", dir.file("none.keys")}, "none.keys"},
      {"unknown key name", {"--keys", script}, "line 1"},
      {"trace without keys", {"--trace", dir.file("t.jsonl")}, "--trace"},
  };
  for (const Case& c : cases) {
    outside::CommandResult run = host::run_plain("folioglyph", c.arguments);
    EXPECT_EQ(run.exit_status, 2) << c.what;
    EXPECT_EQ(line_count(run.stderr_text), 1u) << c.what << ": " << run.stderr_text;
    EXPECT_NE(run.stderr_text.find(c.expected_words), std::string::npos)
        << c.what << ": " << run.stderr_text;
  }
}

TEST(HostCommandLine, ScriptEndingAtAKeyWaitIsAPowerCut) {
  outside::TempDir dir;
  // The empty key script leaves the program at its first key wait with nothing to read, which ends
  // the run with status 3.
  host::Run run = host::run_program("folioglyph", {}, "", dir);
  EXPECT_EQ(run.exit_status, 3);
  ASSERT_EQ(run.screen.size(), 25u);
  EXPECT_NE(run.screen_row(1).find("Folioglyphometer  V1.6"), std::string::npos);
  ASSERT_FALSE(run.trace_lines.empty());
  // The last trace line records how the run ended: "power" here, "exit" when the program finishes
  // by itself.
  EXPECT_NE(run.trace_lines.back().find("\"end\": \"power\""), std::string::npos)
      << run.trace_lines.back();
}

TEST(HostCommandLine, ExitKeyEndsWithTheProgramsOwnStatus) {
  outside::TempDir dir;
  host::Run run = host::run_program("folioglyph", {}, "x", dir);
  EXPECT_EQ(run.exit_status, 0) << run.stderr_text;
  ASSERT_FALSE(run.trace_lines.empty());
  EXPECT_NE(run.trace_lines.back().find("\"end\": \"exit\""), std::string::npos);
  // No key may be left over, so the program must have ended by reading the x and not before.
  EXPECT_NE(run.trace_lines.back().find("\"unread\": 0"), std::string::npos);
}

TEST(HostCommandLine, ImageHeldByAnotherRunIsRefusedAndUnchanged) {
  outside::TempDir dir;
  const std::string image = dir.file("demo.img");
  ASSERT_TRUE(host::run_plain("folioprep", {"demo", image}).ok());
  const std::vector<uint8_t> before = outside::read_file_bytes(image);
  int holder = ::open(image.c_str(), O_RDWR);
  ASSERT_GE(holder, 0);
  // The lock belongs to this open descriptor and must stay in place until the loop is done.
  // LOCK_NB makes the test fail at once, instead of waiting, if something else holds the image.
  ASSERT_EQ(::flock(holder, LOCK_EX | LOCK_NB), 0);
  for (const char* program : {"folioglyph", "docpager"}) {
    host::Run run = host::run_program(program, {image}, "x", dir);
    EXPECT_EQ(run.exit_status, 2) << program;
    EXPECT_NE(run.stderr_text.find("in use"), std::string::npos) << run.stderr_text;
    EXPECT_TRUE(run.trace_lines.empty()) << "a host error writes no trace";
  }
  ::close(holder);
  // Compared after both refused runs, so a write by either program would show.
  EXPECT_EQ(outside::read_file_bytes(image), before);
}

}  // namespace
