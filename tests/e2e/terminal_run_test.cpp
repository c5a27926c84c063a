// folioglyph and docpager themselves in a real terminal: tmux runs them under
// the TERM values people have, keys go in as tmux types them (the keypad in
// application mode, Alt as Esc and the key), and every screen tmux shows must
// equal, glyph for glyph, the screen of a headless run given the same keys.

#include <gtest/gtest.h>

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "support/host_run.h"
#include "support/outside_tools.h"
#include "support/tmux_terminal.h"

namespace {

// linux: the console's entry names no keypad mode.
const char* const TERMS[] = {"screen", "tmux-256color", "xterm-256color", "vt100", "linux"};

struct Step {
  const char* tmux_keys;   // tmux key names
  const char* literal;     // then these characters as they are (may be empty)
  const char* then_keys;   // then these key names (may be empty)
  const char* key_script;  // the same keys in a key script
};

// folioglyph on the demo volume: a file viewed, paged with the keypad and the
// arrows; Alt+X is Esc (out of the view to V's menu, which takes no X), and
// Alt+X again leaves V's menu and then the program.
const Step FOLIOGLYPH_STEPS[] = {
    {"v 2", "READ-ME.DOC", "Enter", "v2READ-ME.DOC{Enter}"},
    {"KP3", "", "", "{PgDn}"},
    {"KP2", "", "", "{Down}"},
    {"Down", "", "", "{Down}"},
    {"KP8", "", "", "{Up}"},
    {"KP9", "", "", "{PgUp}"},
    {"KP3 PageDown KP5", "", "", "{PgDn}{PgDn}{Key:00:4C}"},
    {"M-x", "", "", "{Esc}x"},
};
constexpr const char* FOLIOGLYPH_LEAVE = "M-x";

// docpager on the documents folder: paged with the keypad and the arrows, on
// to the next document with the keypad's Enter, and out with Alt+X (Esc ends).
const Step DOCPAGER_STEPS[] = {
    {"KP3", "", "", "{PgDn}"},
    // Unknown sequences are dropped whole: an Esc from one would end docpager.
    {"", "\x1B[99~\x1BOz", "KP3", "{PgDn}"},
    {"KP3 KP2", "", "", "{PgDn}{Down}"},
    {"KP8 Up", "", "", "{Up}{Up}"},
    {"KP9", "", "", "{PgUp}"},
    {"KPEnter", "", "", "{Enter}"},
    {"KP3 KP1 KP7", "", "", "{PgDn}{End}{Home}"},
};
constexpr const char* DOCPAGER_LEAVE = "M-x";

std::string joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

std::string documents_folder() {
  return std::string(FOLIO_SOURCE_DIR) + "/docs";
}

class RealTerminal : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!outside::TmuxTerminal().available()) GTEST_SKIP() << "tmux is not installed";
  }

  // Runs program in tmux under term through the steps, checking each screen
  // against the headless run, then leaves with leave_keys and checks the status.
  void run_through(const std::string& program, const std::vector<std::string>& arguments,
                   const char* term, std::span<const Step> steps, const char* leave_keys) {
    SCOPED_TRACE(program + " under TERM=" + term);
    outside::TmuxTerminal terminal;
    std::vector<std::string> argv = {host::program_path(program)};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    terminal.start(argv, 80, 25, {{"TERM", term}});

    std::string script;
    // After one screen is wrong, the later ones say nothing more.
    if (!check_screen(terminal, program, arguments, script, "start")) return;
    for (const Step& step : steps) {
      if (*step.tmux_keys != '\0') terminal.send_keys(step.tmux_keys);
      if (*step.literal != '\0') terminal.send_literal(step.literal);
      if (*step.then_keys != '\0') terminal.send_keys(step.then_keys);
      script += step.key_script;
      if (!check_screen(terminal, program, arguments, script, step.key_script)) return;
    }
    terminal.send_keys(leave_keys);
    ASSERT_TRUE(terminal.wait_for_end()) << "the program did not end on " << leave_keys;
    EXPECT_EQ(terminal.exit_status(), 0) << terminal.stderr_text();
    EXPECT_EQ(terminal.modes_after(), terminal.modes_before());
  }

  bool check_screen(outside::TmuxTerminal& terminal, const std::string& program,
                    const std::vector<std::string>& arguments, const std::string& script,
                    const char* after) {
    host::Run headless = host::run_program(program, arguments, script, dir_);
    EXPECT_EQ(headless.screen.size(), 25u) << headless.stderr_text;
    const std::string expected = joined(headless.screen);
    const std::string shown =
        terminal.wait_for_screen([&](const std::string& text) { return text == expected; });
    EXPECT_EQ(shown, expected) << "after " << after;
    return shown == expected;
  }

  outside::TempDir dir_;
};

TEST_F(RealTerminal, FolioglyphScreensMatchTheHeadlessRun) {
  for (const char* term : TERMS) {
    run_through("folioglyph", {}, term, FOLIOGLYPH_STEPS, FOLIOGLYPH_LEAVE);
  }
}

TEST_F(RealTerminal, DocpagerScreensMatchTheHeadlessRun) {
  for (const char* term : TERMS) {
    run_through("docpager", {documents_folder()}, term, DOCPAGER_STEPS, DOCPAGER_LEAVE);
  }
}

// The characters of the VT100 line-drawing set as tmux keeps them.
constexpr std::string_view LINE_DRAWING_LETTERS = "`abcdefghijklmnopqrstuvwxyz{|}~+,-.0";

// Under LANG=C nothing but ASCII reaches the terminal: box drawing goes
// through the line-drawing set (between SO and SI in tmux's capture) and
// every other glyph is its nearest ASCII character.
TEST_F(RealTerminal, AnAsciiLocaleShowsOnlyAsciiAndLineDrawing) {
  outside::TmuxTerminal terminal;
  terminal.start({host::program_path("folioglyph")}, 80, 25,
                 {{"TERM", "screen"}, {"LANG", "C"}, {"LC_ALL", "C"}});
  std::vector<std::string> screens;
  screens.push_back(terminal.wait_for_text("eXit"));
  terminal.send_keys("v 2");
  terminal.send_literal("READ-ME.DOC");
  terminal.send_keys("Enter");
  screens.push_back(terminal.wait_for_text("FileName"));
  ASSERT_NE(screens[0].find("eXit"), std::string::npos) << screens[0];
  ASSERT_NE(screens[1].find("FileName"), std::string::npos) << screens[1];
  // The view's 0Dh glyph and arrows are not ASCII: they show as such.
  EXPECT_NE(screens[1].find("PgUp/Dn"), std::string::npos) << screens[1];

  const std::string raw = terminal.screen_with_escapes();
  bool line_drawing = false;
  size_t line_drawn = 0;
  for (size_t at = 0; at < raw.size(); ++at) {
    const unsigned char c = static_cast<unsigned char>(raw[at]);
    if (c == 0x1B && at + 1 < raw.size() && raw[at + 1] == '[') {
      at += 2;
      while (at < raw.size() && !(raw[at] >= 0x40 && raw[at] <= 0x7E)) ++at;
      continue;
    }
    if (c == 0x0E || c == 0x0F) {
      line_drawing = c == 0x0E;
      continue;
    }
    ASSERT_TRUE(c == '\n' || (c >= 0x20 && c < 0x7F)) << "byte " << int(c) << " at " << at;
    if (line_drawing && c != ' ') {
      EXPECT_NE(LINE_DRAWING_LETTERS.find(static_cast<char>(c)), std::string_view::npos) << c;
      ++line_drawn;
    }
  }
  EXPECT_GT(line_drawn, 0u) << raw;
}

}  // namespace
