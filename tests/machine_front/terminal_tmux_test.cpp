// The terminal front end in a real terminal: tmux runs this test program's
// probe (the disabled test below) under the terminal front end, types keys
// with send-keys and reads the screen back with capture-pane.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <thread>

#include "fake_dos.h"
#include "machine/bios/console_services.h"
#include "machine/front/session.h"
#include "probe_program.h"
#include "support/tmux_terminal.h"

namespace machine::front {
namespace {

constexpr const char* PROBE_DIRECTORY_VARIABLE = "FOLIO_PROBE_DIR";

std::string read_text(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

void write_text(const std::filesystem::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// Not run by itself: the tmux tests start it inside a terminal. It runs the
// probe program under the terminal front end and leaves the session's exit
// status in the folder the tmux test named.
TEST(TerminalProbe, DISABLED_RunsUnderTerminal) {
  const char* directory = std::getenv(PROBE_DIRECTORY_VARIABLE);
  if (directory == nullptr) GTEST_SKIP() << "started only by the tmux tests";
  MachineConfig machine;
  PowerSwitch power;
  bios::BiosServices bios(power, machine);
  bios::ConsoleServices console(bios, machine);
  testing::FakeDos dos(console, power);
  Session session(SessionConfig{}, bios, dos);
  std::istringstream no_input;
  if (auto error = session.prepare(no_input)) {
    write_text(std::filesystem::path(directory) / "session_status", "error: " + *error);
    return;
  }
  const int status = session.run(testing::probe_program);
  write_text(std::filesystem::path(directory) / "session_status", std::to_string(status));
}

class TmuxTerminal : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!terminal().available()) GTEST_SKIP() << "tmux is not installed";
  }

  // Starts the probe in a detached tmux window of the given size.
  void start(int columns, int rows, std::vector<outside::EnvironmentVariable> environment = {}) {
    environment.emplace_back(PROBE_DIRECTORY_VARIABLE, terminal().folder().path());
    terminal().start({std::filesystem::read_symlink("/proc/self/exe").string(),
                      "--gtest_filter=TerminalProbe.DISABLED_RunsUnderTerminal",
                      "--gtest_also_run_disabled_tests"},
                     columns, rows, environment);
  }

  std::string session_status() {
    return read_text(std::filesystem::path(terminal().folder().path()) / "session_status");
  }
  // The probe's process ended cleanly (no sanitizer report, for one).
  void expect_clean_process_end() { EXPECT_EQ(terminal().exit_status(), 0); }
  void expect_terminal_given_back() {
    EXPECT_FALSE(terminal().modes_before().empty());
    EXPECT_EQ(terminal().modes_after(), terminal().modes_before());
  }

  outside::TmuxTerminal& terminal() { return *terminal_; }
  // A new tmux server for the next case of a table.
  void fresh_terminal() { terminal_ = std::make_unique<outside::TmuxTerminal>(); }

  std::unique_ptr<outside::TmuxTerminal> terminal_ = std::make_unique<outside::TmuxTerminal>();
};

TEST_F(TmuxTerminal, ShowsGlyphsAndDeliversKeysAsBiosPairs) {
  start(80, 25);
  std::string text = terminal().wait_for_text("KEY PROBE");
  ASSERT_NE(text.find("KEY PROBE"), std::string::npos) << text;
  EXPECT_NE(text.find("┌──┐ ■ ☺ │ ↑ ↓ « └ ┘"), std::string::npos) << text;
  // The BIOS cursor at row 3, column 10 is shown there; the probe's bell rang.
  EXPECT_EQ(terminal().wait_for_display(
                "#{cursor_x},#{cursor_y} #{cursor_flag} #{window_bell_flag}", "10,3 1 1\n"),
            "10,3 1 1\n");

  terminal().send_keys("Up Down Left Right NPage Escape");
  terminal().wait_for_text("05 1B:01");
  terminal().send_keys("a Enter F1 C-s");
  text = terminal().wait_for_text("09 13:1F");
  const char* expected[] = {"00 00:48", "01 00:50", "02 00:4B", "03 00:4D", "04 00:51",
                            "05 1B:01", "06 61:1E", "07 0D:1C", "08 00:3B", "09 13:1F"};
  for (const char* line : expected)
    EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
  // The probe parks the cursor at row 25 after a key: hidden.
  EXPECT_EQ(terminal().wait_for_display("#{cursor_flag}", "0\n"), "0\n");

  // Ctrl+C is a key in raw mode: the probe ends on it.
  terminal().send_keys("C-c");
  ASSERT_TRUE(terminal().wait_for_end());
  EXPECT_EQ(session_status(), "0");
  expect_terminal_given_back();
  expect_clean_process_end();
}

TEST_F(TmuxTerminal, SmallTerminalWaitsForResize) {
  start(60, 20);
  std::string text = terminal().wait_for_text("at least 80 x 25");
  ASSERT_NE(text.find("at least 80 x 25"), std::string::npos) << text;
  EXPECT_EQ(text.find("KEY PROBE"), std::string::npos) << text;
  // A key typed while the screen cannot be seen is not taken.
  terminal().send_keys("x");
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  terminal().resize(80, 25);
  text = terminal().wait_for_text("KEY PROBE");
  ASSERT_NE(text.find("KEY PROBE"), std::string::npos) << text;
  terminal().send_keys("b");
  text = terminal().wait_for_text("00 62:30");
  EXPECT_NE(text.find("00 62:30"), std::string::npos) << text;
  terminal().send_keys("C-c");
  ASSERT_TRUE(terminal().wait_for_end());
  EXPECT_EQ(session_status(), "0");
  expect_terminal_given_back();
  expect_clean_process_end();
}

// The probe leaves on the lead-out's X: a signal ends the run at its key
// wait with 128 + the signal's number, the terminal given back in full.
TEST_F(TmuxTerminal, SignalLeadsTheRunOutAndGivesTheTerminalBack) {
  for (int signal_number : {SIGTERM, SIGINT, SIGHUP, SIGQUIT}) {
    SCOPED_TRACE(signal_name(signal_number));
    fresh_terminal();
    start(80, 25);
    ASSERT_NE(terminal().wait_for_text("KEY PROBE").find("KEY PROBE"), std::string::npos);
    ASSERT_GT(terminal().pid(), 0);
    ASSERT_EQ(::kill(terminal().pid(), signal_number), 0);
    ASSERT_TRUE(terminal().wait_for_end());
    EXPECT_EQ(session_status(), std::to_string(128 + signal_number));
    expect_terminal_given_back();
    expect_clean_process_end();
    // Normal screen and cursor shown again.
    EXPECT_EQ(terminal().display("#{alternate_on} #{cursor_flag}"), "0 1\n");
  }
}

// 80 x 24 is too small: the notice says how to leave, Ctrl+C leaves as
// SIGINT would, and nothing of the notice stays on the shell's screen.
TEST_F(TmuxTerminal, TooSmallTerminalLeavesOnCtrlC) {
  start(80, 24);
  std::string text = terminal().wait_for_text("Ctrl+C to leave");
  ASSERT_NE(text.find("at least 80 x 25"), std::string::npos) << text;
  terminal().send_keys("C-c");
  ASSERT_TRUE(terminal().wait_for_end());
  EXPECT_EQ(session_status(), std::to_string(128 + SIGINT));
  text = terminal().screen();
  EXPECT_EQ(text.find("at least"), std::string::npos) << text;
  EXPECT_EQ(text.find("Ctrl+C"), std::string::npos) << text;
  expect_terminal_given_back();
  expect_clean_process_end();
}

// A narrow terminal gets the notice broken between words, never inside a number.
TEST_F(TmuxTerminal, TooSmallNoticeWrapsBetweenWords) {
  start(70, 24);
  const std::string text = terminal().wait_for_text("to leave.");
  EXPECT_NE(text.find("at least 80 x 25 cells (this one is\n70 x 24)."), std::string::npos) << text;
  terminal().send_keys("C-c");
  ASSERT_TRUE(terminal().wait_for_end());
  EXPECT_EQ(session_status(), std::to_string(128 + SIGINT));
}

// A terminal that cannot address its cursor, or one terminfo does not know,
// is refused before anything is written to it.
TEST_F(TmuxTerminal, TerminalThatCannotShowTheScreenIsRefused) {
  const struct {
    const char* term;
    const char* message;
  } cases[] = {{"dumb", "cannot move its cursor"}, {"no-such-terminal", "unknown terminal type"}};
  for (const auto& refused : cases) {
    SCOPED_TRACE(refused.term);
    fresh_terminal();
    start(80, 25, {{"TERM", refused.term}});
    ASSERT_TRUE(terminal().wait_for_end());
    EXPECT_NE(session_status().find(refused.message), std::string::npos) << session_status();
    EXPECT_EQ(terminal().display("#{alternate_on}"), "0\n");
    expect_terminal_given_back();
    expect_clean_process_end();
  }
}

}  // namespace
}  // namespace machine::front
