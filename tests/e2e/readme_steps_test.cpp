// The README's steps for one's own image, run as they are written there: the
// programs put on PATH with cmake --install, then folioprep and folioglyph on
// a fresh FAT volume of the user's.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/outside_tools.h"
#include "support/tmux_terminal.h"

namespace {

// The commands of the first indented block after `heading`, without their
// comments (a line that is only a comment goes on the line before it).
std::vector<std::string> readme_commands(const std::string& heading) {
  std::ifstream readme(std::string(FOLIO_SOURCE_DIR) + "/README.md");
  std::vector<std::string> commands;
  bool in_section = false;
  for (std::string line; std::getline(readme, line);) {
    if (line == heading) {
      in_section = true;
      continue;
    }
    if (!in_section) continue;
    if (line.rfind("## ", 0) == 0) break;
    if (line.rfind("    ", 0) != 0) {
      if (!commands.empty()) break;
      continue;
    }
    std::string command = line.substr(0, line.find('#'));
    command.erase(0, command.find_first_not_of(' '));
    command.erase(command.find_last_not_of(' ') + 1);
    if (!command.empty()) commands.push_back(command);
  }
  return commands;
}

std::string replaced(std::string text, const std::string& from, const std::string& to) {
  for (size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size()) {
    text.replace(at, from.size(), to);
  }
  return text;
}

TEST(ReadmeSteps, OwnImageStepsWorkAsWritten) {
  outside::TmuxTerminal terminal;
  if (!terminal.available()) GTEST_SKIP() << "tmux is not installed";
  const std::vector<std::string> commands = readme_commands("## Your own image");
  ASSERT_GE(commands.size(), 4u);
  ASSERT_EQ(commands[0].rfind("cmake --install build/release --prefix ~/.local", 0), 0u)
      << commands[0];

  // A user's own volume, with a directory, that has never seen folioprep.
  outside::TempDir home, work;
  ASSERT_TRUE(outside::mkfs_fat(work.file("my.img"), 1440).ok());
  ASSERT_TRUE(outside::mmd(work.file("my.img"), "\\PHOTOS").ok());
  const std::vector<outside::EnvironmentVariable> environment = {
      {"HOME", home.path()},
      {"PATH", home.path() + "/.local/bin:" + std::getenv("PATH")},
  };
  bool ran_folioglyph = false;
  for (const std::string& written : commands) {
    SCOPED_TRACE(written);
    // The build this test belongs to stands for the README's build/release.
    const std::string command = replaced(written, "build/release", FOLIO_BINARY_DIR);
    if (command.rfind("folioglyph ", 0) == 0) {
      terminal.start({"sh", "-c", "cd \"$0\" && eval \"$1\"", work.path(), command}, 80, 25,
                     environment);
      terminal.wait_for_text("eXit");
      terminal.send_keys("x");
      ASSERT_TRUE(terminal.wait_for_end()) << terminal.screen();
      EXPECT_EQ(terminal.exit_status(), 0) << terminal.stderr_text();
      ran_folioglyph = true;
      continue;
    }
    outside::CommandResult run = outside::run_command(
        {"sh", "-c", "cd \"$0\" && eval \"$1\"", work.path(), command}, environment);
    EXPECT_EQ(run.exit_status, 0) << run.output();
    if (command.rfind("folioprep check", 0) == 0) {
      EXPECT_NE(run.stdout_text.find("POINTER ready"), std::string::npos) << run.output();
    }
  }
  EXPECT_TRUE(ran_folioglyph);
  EXPECT_TRUE(outside::fsck_fat_clean(work.file("my.img")).ok());
  const std::vector<std::string> root = outside::mdir_names(work.file("my.img"), "\\");
  EXPECT_NE(std::find(root.begin(), root.end(), "POINTER"), root.end());
}

}  // namespace
