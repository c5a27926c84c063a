// The real programs in a real terminal (tmux): a signal during a
// sub-directory view or during D leads the run out in order, Ctrl+C leaves a
// terminal too small to show the screen, a terminal that cannot address its
// cursor is refused, and the text an exit keeps stays above the shell's
// prompt. Every way out gives the terminal back as it was.

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>

#include "machine/front/stop_request.h"
#include "reliability/fixture_images.h"
#include "reliability/program_run.h"
#include "reliability/soundness.h"
#include "reliability/volume_snapshot.h"
#include "support/host_run.h"
#include "support/tmux_terminal.h"

namespace reliability {
namespace {

constexpr const char* MAIN_MENU = "Folioglyphometer";

class TerminalRun : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!outside::TmuxTerminal().available()) GTEST_SKIP() << "tmux is not installed";
    image = dir.file("demo.img");
    ASSERT_TRUE(copy_fixture(ImageKind::DEMO, image));
    before = take_baseline(image);
  }

  // folioglyph on the image in a fresh terminal of that size, at its main menu.
  outside::TmuxTerminal& start(int columns = 80, int rows = 25,
                               std::vector<std::string> host_options = {}) {
    terminal = std::make_unique<outside::TmuxTerminal>();
    std::vector<std::string> argv{host::program_path("folioglyph")};
    argv.insert(argv.end(), host_options.begin(), host_options.end());
    argv.push_back(image);
    terminal->start(argv, columns, rows);
    return *terminal;
  }
  void type(const std::string& text) {
    terminal->send_keys("-l '" + text + "'");
    terminal->send_keys("Enter");
  }

  void expect_terminal_given_back() {
    EXPECT_FALSE(terminal->modes_before().empty());
    EXPECT_EQ(terminal->modes_after(), terminal->modes_before());
    EXPECT_EQ(terminal->display("#{alternate_on} #{cursor_flag}"), "0 1\n");
  }
  void expect_volume_ready_and_intact(const std::vector<std::string>& may_change) {
    EXPECT_EQ(host::run_plain("folioprep", {"check", image}).exit_status, 0);
    const std::vector<std::string> problems =
        check_volume_sound(before, image, SoundnessRules{may_change}, Mtools::COPY_EVERY_FILE);
    EXPECT_TRUE(problems.empty()) << join_lines(problems);
  }

  outside::TempDir dir;
  std::string image;
  Baseline before;
  std::unique_ptr<outside::TmuxTerminal> terminal;
};

TEST_F(TerminalRun, SignalDuringViewOrBackUpLeadsTheRunOut) {
  // The back-up as a run that is not stopped writes it.
  const std::string reference_image = dir.file("reference.img");
  ASSERT_TRUE(copy_fixture(ImageKind::DEMO, reference_image));
  const std::string back_up_keys = "dWORK\\X.BU{Enter}\\MANY{Enter}x";
  ASSERT_EQ(run_program({reference_image, back_up_keys}, dir).exit_status, EXIT_PROGRAM);
  const std::vector<uint8_t> whole_back_up = outside::mtype(reference_image, "\\WORK\\X.BU");
  ASSERT_FALSE(whole_back_up.empty());

  // Each line is typed with Enter; the screen must show `then` before the
  // next step. The back-up's signal follows its last Enter at once: it comes
  // at the path prompt, during the writes or at the menu after them.
  struct Step {
    std::string line;
    std::string then;
  };
  struct Command {
    const char* name;
    std::string menu_keys;
    std::vector<Step> steps;
    std::vector<std::string> may_change;
  };
  const Command commands[] = {
      {"view", "v1", {{"\\WORK\\DOCS", "00000000: 2E 20"}}, {}},
      {"back-up", "d", {{"WORK\\X.BU", "Enter Path"}, {"\\MANY", ""}}, {"WORK/X.BU"}},
  };
  for (const Command& command : commands) {
    for (int signal_number : {SIGTERM, SIGINT, SIGHUP}) {
      const std::string name = machine::front::signal_name(signal_number);
      SCOPED_TRACE(std::string(command.name) + ", " + name);
      ASSERT_TRUE(copy_fixture(ImageKind::DEMO, image));
      start();
      ASSERT_NE(terminal->wait_for_text(MAIN_MENU).find(MAIN_MENU), std::string::npos);
      terminal->send_keys(command.menu_keys);
      for (const Step& step : command.steps) {
        type(step.line);
        if (!step.then.empty()) {
          const std::string shown = terminal->wait_for_text(step.then);
          ASSERT_NE(shown.find(step.then), std::string::npos) << shown;
        }
      }
      ASSERT_GT(terminal->pid(), 0);
      ASSERT_EQ(::kill(terminal->pid(), signal_number), 0);
      ASSERT_TRUE(terminal->wait_for_end());
      EXPECT_EQ(terminal->exit_status(), 128 + signal_number);
      EXPECT_EQ(terminal->stderr_text(), "folioglyph: stopped by " + name + "; POINTER put back\n");
      expect_terminal_given_back();
      expect_volume_ready_and_intact(command.may_change);
      if (!command.may_change.empty()) {
        // Never half written: still empty, or the whole back-up.
        const std::vector<uint8_t> back_up = outside::mtype(image, "\\WORK\\X.BU");
        EXPECT_TRUE(back_up.empty() || back_up == whole_back_up) << back_up.size();
      }
    }
  }
}

// 80 x 24 is the common default: the run asks for more, says how to leave,
// and Ctrl+C leaves in order.
TEST_F(TerminalRun, CtrlCLeavesTooSmallTerminal) {
  start(80, 24);
  const std::string notice = terminal->wait_for_text("Ctrl+C to leave");
  ASSERT_NE(notice.find("at least 80 x 25"), std::string::npos) << notice;
  terminal->send_keys("C-c");
  ASSERT_TRUE(terminal->wait_for_end());
  EXPECT_EQ(terminal->exit_status(), 128 + SIGINT);
  EXPECT_EQ(terminal->stderr_text(), "folioglyph: stopped by SIGINT; POINTER put back\n");
  EXPECT_EQ(terminal->screen().find("Ctrl+C"), std::string::npos) << terminal->screen();
  expect_terminal_given_back();
  expect_volume_ready_and_intact({});
}

TEST_F(TerminalRun, TerminalThatCannotAddressItsCursorIsRefused) {
  terminal = std::make_unique<outside::TmuxTerminal>();
  terminal->start({host::program_path("folioglyph"), image}, 80, 25, {{"TERM", "dumb"}});
  ASSERT_TRUE(terminal->wait_for_end());
  EXPECT_EQ(terminal->exit_status(), 2);
  const std::string message = terminal->stderr_text();
  EXPECT_TRUE(message.starts_with("folioglyph: the terminal TERM=dumb cannot move its cursor"))
      << message;
  EXPECT_EQ(std::count(message.begin(), message.end(), '\n'), 1);
  expect_terminal_given_back();
}

// What an exit keeps on its screen is printed below the shell's lines once
// the terminal is given back; a normal exit leaves nothing.
TEST_F(TerminalRun, TextKeptByTheExitStaysAboveThePrompt) {
  const struct {
    std::vector<std::string> host_options;
    std::vector<std::string> kept;
  } cases[] = {
      {{"--refuse-unlock"},
       {"Not able to \"UNLOCK\" your Drive.", "", "Type \"UNLOCK\" and press Enter"}},
      {{}, {}},
  };
  for (const auto& exit_case : cases) {
    start(80, 25, exit_case.host_options);
    ASSERT_NE(terminal->wait_for_text(MAIN_MENU).find(MAIN_MENU), std::string::npos);
    terminal->send_keys("x");
    ASSERT_TRUE(terminal->wait_for_end());
    EXPECT_EQ(terminal->exit_status(), 0);
    std::string kept;
    for (const std::string& line : exit_case.kept) kept += line + "\n";
    const std::string shown = terminal->screen();
    EXPECT_EQ(shown.substr(0, shown.find_last_not_of('\n') + 1) + (kept.empty() ? "" : "\n"), kept)
        << shown;
    expect_terminal_given_back();
  }
}

// docpager leaves on the lead-out's Esc; its read error stays above the prompt.
TEST_F(TerminalRun, DocpagerIsStoppedAndKeepsItsReadError) {
  terminal = std::make_unique<outside::TmuxTerminal>();
  terminal->start({host::program_path("docpager"), std::string(FOLIO_SOURCE_DIR) + "/docs"}, 80,
                  25);
  ASSERT_NE(terminal->wait_for_text("READ ME FIRST").find("READ ME"), std::string::npos);
  ASSERT_EQ(::kill(terminal->pid(), SIGTERM), 0);
  ASSERT_TRUE(terminal->wait_for_end());
  EXPECT_EQ(terminal->exit_status(), 128 + SIGTERM);
  EXPECT_EQ(terminal->stderr_text(), "docpager: stopped by SIGTERM\n");
  expect_terminal_given_back();

  const std::string empty_documents = dir.file("empty");
  std::filesystem::create_directory(empty_documents);
  for (const char* name : {"READ-ME.DOC", "FOL-GLY.DOC", "IMPROVE.DOC", "OTH-PGMS.DOC"}) {
    ASSERT_TRUE(outside::write_file_bytes(empty_documents + "/" + name, std::string()));
  }
  terminal = std::make_unique<outside::TmuxTerminal>();
  terminal->start({host::program_path("docpager"), empty_documents}, 80, 25);
  ASSERT_TRUE(terminal->wait_for_end());
  EXPECT_EQ(terminal->exit_status(), 0);
  const std::string shown = terminal->screen();
  EXPECT_EQ(shown.substr(0, shown.find_last_not_of('\n') + 1),
            " Read error or zero length file \"READ-ME.DOC\"")
      << shown;
  expect_terminal_given_back();
}

}  // namespace
}  // namespace reliability
