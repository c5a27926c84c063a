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
#include "support/tmux_session.h"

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
// probe program under the terminal front end and leaves the exit status
// and its process id in the directory the tmux test named.
TEST(TerminalProbe, DISABLED_RunsUnderTerminal) {
  const char* directory = std::getenv(PROBE_DIRECTORY_VARIABLE);
  if (directory == nullptr) GTEST_SKIP() << "started only by the tmux tests";
  write_text(std::filesystem::path(directory) / "pid", std::to_string(::getpid()));
  host::HostOptions options;
  PowerSwitch power;
  bios::BiosServices bios(power, options.machine);
  bios::ConsoleServices console(bios, options.machine);
  testing::FakeDos dos(console, power);
  Session session(options, bios, dos);
  std::istringstream no_input;
  if (auto error = session.prepare(no_input)) {
    write_text(std::filesystem::path(directory) / "status", "error: " + *error);
    return;
  }
  const int status = session.run(testing::probe_program);
  write_text(std::filesystem::path(directory) / "status", std::to_string(status));
}

class TmuxTerminal : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!tmux::available()) GTEST_SKIP() << "tmux is not installed";
    terminal_ = std::make_unique<tmux::Session>("folio_front");
    directory_ = std::filesystem::temp_directory_path() /
                 ("folio_front_" + std::to_string(::getpid()) + "_" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(directory_);
    std::filesystem::create_directories(directory_);
  }
  void TearDown() override {
    terminal_.reset();
    std::filesystem::remove_all(directory_);
  }

  std::string tmux(const std::string& arguments) { return terminal_->run(arguments); }

  // Starts the probe in a detached tmux session of the given size.
  void start(int columns, int rows) {
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    const std::filesystem::path script = directory_ / "run.sh";
    write_text(script,
               "stty -g > \"$FOLIO_PROBE_DIR/stty_before\"\n"
               "'" +
                   self +
                   "' --gtest_filter=TerminalProbe.DISABLED_RunsUnderTerminal"
                   " --gtest_also_run_disabled_tests\n"
                   "echo $? > \"$FOLIO_PROBE_DIR/process_status\"\n"
                   "stty -g > \"$FOLIO_PROBE_DIR/stty_after\"\n"
                   "touch \"$FOLIO_PROBE_DIR/finished\"\n");
    terminal_->start(std::string("env ") + PROBE_DIRECTORY_VARIABLE + "='" + directory_.string() +
                         "' LANG=C.UTF-8 sh '" + script.string() + "'",
                     columns, rows);
  }

  std::string screen() { return terminal_->screen(); }
  void send_keys(const std::string& keys) { terminal_->send_keys(keys); }
  std::string wait_for_text(const std::string& wanted) { return terminal_->wait_for_text(wanted); }
  std::string wait_for_display(const std::string& format, const std::string& wanted) {
    return terminal_->wait_for_display(format, wanted);
  }
  bool wait_for_end() {
    for (int attempt = 0; attempt < 200; ++attempt) {
      if (std::filesystem::exists(directory_ / "finished")) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }
  // The probe's process ended cleanly (no sanitizer report, for one).
  void expect_clean_process_end() { EXPECT_EQ(read_text(directory_ / "process_status"), "0\n"); }
  void expect_terminal_given_back() {
    const std::string before = read_text(directory_ / "stty_before");
    EXPECT_FALSE(before.empty());
    EXPECT_EQ(read_text(directory_ / "stty_after"), before);
  }

  std::unique_ptr<tmux::Session> terminal_;
  std::filesystem::path directory_;
};

TEST_F(TmuxTerminal, ShowsGlyphsAndDeliversKeysAsBiosPairs) {
  start(80, 25);
  std::string text = wait_for_text("KEY PROBE");
  ASSERT_NE(text.find("KEY PROBE"), std::string::npos) << text;
  EXPECT_NE(text.find("┌──┐ ■ ☺ │ ↑ ↓ « └ ┘"), std::string::npos) << text;
  // The BIOS cursor at row 3, column 10 is shown there; the probe's bell rang.
  EXPECT_EQ(
      wait_for_display("#{cursor_x},#{cursor_y} #{cursor_flag} #{window_bell_flag}", "10,3 1 1\n"),
      "10,3 1 1\n");

  send_keys("Up Down Left Right NPage Escape");
  wait_for_text("05 1B:01");
  send_keys("a Enter F1 C-s");
  text = wait_for_text("09 13:1F");
  const char* expected[] = {"00 00:48", "01 00:50", "02 00:4B", "03 00:4D", "04 00:51",
                            "05 1B:01", "06 61:1E", "07 0D:1C", "08 00:3B", "09 13:1F"};
  for (const char* line : expected)
    EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
  // The probe parks the cursor at row 25 after a key: hidden.
  EXPECT_EQ(wait_for_display("#{cursor_flag}", "0\n"), "0\n");

  // Ctrl+C is a key in raw mode: the probe ends on it.
  send_keys("C-c");
  ASSERT_TRUE(wait_for_end());
  EXPECT_EQ(read_text(directory_ / "status"), "0");
  expect_terminal_given_back();
  expect_clean_process_end();
}

TEST_F(TmuxTerminal, SmallTerminalWaitsForResize) {
  start(60, 20);
  std::string text = wait_for_text("at least 80 x 25");
  ASSERT_NE(text.find("at least 80 x 25"), std::string::npos) << text;
  EXPECT_EQ(text.find("KEY PROBE"), std::string::npos) << text;
  // A key typed while the screen cannot be seen is not taken.
  send_keys("x");
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  tmux("resize-window -t run -x 80 -y 25");
  text = wait_for_text("KEY PROBE");
  ASSERT_NE(text.find("KEY PROBE"), std::string::npos) << text;
  send_keys("b");
  text = wait_for_text("00 62:30");
  EXPECT_NE(text.find("00 62:30"), std::string::npos) << text;
  send_keys("C-c");
  ASSERT_TRUE(wait_for_end());
  EXPECT_EQ(read_text(directory_ / "status"), "0");
  expect_terminal_given_back();
  expect_clean_process_end();
}

TEST_F(TmuxTerminal, SignalEndsRunAsPowerCutAfterTerminalIsBack) {
  start(80, 25);
  ASSERT_NE(wait_for_text("KEY PROBE").find("KEY PROBE"), std::string::npos);
  const std::string pid_text = read_text(directory_ / "pid");
  ASSERT_FALSE(pid_text.empty());
  ASSERT_EQ(::kill(static_cast<pid_t>(std::stol(pid_text)), SIGTERM), 0);
  ASSERT_TRUE(wait_for_end());
  EXPECT_EQ(read_text(directory_ / "status"), "3");
  expect_terminal_given_back();
  expect_clean_process_end();
}

}  // namespace
}  // namespace machine::front
