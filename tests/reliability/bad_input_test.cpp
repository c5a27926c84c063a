// Bad input at every prompt: a line at its limit and one character past it,
// control bytes and screen-text codes typed into every prompt, a path at the
// bound of complete_path and past it, a component longer than the packing
// area. Nothing may overflow (the sanitizer build runs the same binaries), a
// key that does not fit is refused with a beep and no echo, and the program
// always comes back to its main menu.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "reliability/fixture_images.h"
#include "reliability/program_run.h"
#include "reliability/screen_messages.h"
#include "reliability/soundness.h"

namespace reliability {
namespace {

namespace m = message;

const std::string LEAVING_KEYS = "{Esc}x{Esc}x{Esc}x";
constexpr size_t LINE_LIMIT = 160;         // input_line, with its terminator
constexpr size_t RESTORE_NAME_LIMIT = 70;  // what RESTORE takes of its name
// Control characters (Ctrl+M would be Enter), then the screen-text codes and
// other high bytes typed with Alt and the keypad.
const std::string CONTROL_LINE =
    "{Ctrl+A}{Ctrl+B}{Ctrl+C}{Ctrl+D}{Ctrl+E}{Ctrl+F}{Ctrl+G}{Ctrl+H}{Ctrl+I}{Ctrl+J}{Ctrl+K}"
    "{Ctrl+L}{Ctrl+N}{Ctrl+O}{Ctrl+P}{Ctrl+Q}{Ctrl+R}{Ctrl+S}{Ctrl+T}{Ctrl+U}{Ctrl+V}{Ctrl+W}"
    "{Ctrl+X}{Ctrl+Y}{Ctrl+Z}{Alt+254}{Alt+255}{Alt+253}{Alt+252}{Alt+236}{Alt+237}{Alt+234}"
    "{Alt+235}{Alt+229}{Alt+127}{Alt+1}\\{Alt+254}{Alt+255}";

struct Prompt {
  const char* name;
  std::string reach;             // keys from the main menu to the prompt
  size_t limit;                  // the first character that no longer fits
  std::string line_159_message;  // what a full line there shows ("" for nothing)
};

const std::vector<Prompt>& prompts() {
  static const std::vector<Prompt> all = {
      {"S address", "s", LINE_LIMIT, ""},
      {"D output name", "d", LINE_LIMIT, m::ROOT_REFUSED},
      {"D target path", "dSUB\\BAD.BU{Enter}", LINE_LIMIT, m::FORMAT_ERROR},
      {"C output name", "c", LINE_LIMIT, m::ROOT_REFUSED},
      {"C target path", "cSUB\\BAD.HEX{Enter}", LINE_LIMIT, m::FORMAT_ERROR},
      {"V directory path", "v1", LINE_LIMIT, m::FORMAT_ERROR},
      {"V hex file name", "v2", LINE_LIMIT, m::FILE_NOT_FOUND},
      {"V text file name", "v3", LINE_LIMIT, m::FILE_NOT_FOUND},
      {"REPLACE back-up name", "r2", LINE_LIMIT, m::FILE_NOT_FOUND},
      {"REPLACE target path", "r2SUB\\NOTE.TXT{Enter}", LINE_LIMIT, m::FORMAT_ERROR},
      {"RESTORE back-up name", "r1", RESTORE_NAME_LIMIT, m::FILE_NOT_FOUND},
      {"RESTORE target path", "r1SUB\\NOTE.TXT{Enter}", LINE_LIMIT, m::FORMAT_ERROR},
  };
  return all;
}

size_t count_of(const TracedScreen& screen, char wanted) {
  size_t count = 0;
  for (const std::string& row : screen.chars) count += std::count(row.begin(), row.end(), wanted);
  return count;
}

class BadInputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    image = dir.file("volume.img");
    ASSERT_TRUE(copy_fixture(ImageKind::FAT16, image));
    before = take_baseline(image);
  }
  ProgramRun run(const std::string& keys, const std::vector<std::string>& options = {}) {
    EXPECT_TRUE(outside::write_file_bytes(image, before.image));
    return run_program({image, keys, options, Trace::ON}, dir);
  }
  // The program ended by X at its main menu, and the volume is as it was
  // apart from the files the prompts' commands may create.
  void expect_back_at_menu_and_sound(const ProgramRun& done, const std::string& what) {
    EXPECT_EQ(done.exit_status, EXIT_PROGRAM) << what << "\n" << done.stderr_text;
    EXPECT_TRUE(done.last_wait().shows(m::MENU_TITLE)) << what << "\n" << done.trace_text();
    std::vector<std::string> problems =
        check_volume_sound(before, image, {{"SUB/BAD.BU", "SUB/BAD.HEX"}});
    EXPECT_TRUE(problems.empty()) << what << ":\n" << join_lines(problems);
  }

  outside::TempDir dir;
  std::string image;
  Baseline before;
};

TEST_F(BadInputTest, EveryLineTakesItsLastCharacterAndRefusesTheNext) {
  for (const Prompt& prompt : prompts()) {
    const size_t typed_before = key_count(prompt.reach);
    const std::string full(prompt.limit - 1, 'A');

    // The line at its limit: every character echoed, none refused.
    ProgramRun at_limit = run(prompt.reach + full + "{Enter}" + LEAVING_KEYS);
    ASSERT_GT(at_limit.screens.size(), typed_before + prompt.limit) << prompt.name;
    const TracedScreen& prompted = at_limit.screens[typed_before];
    const TracedScreen& last_typed = at_limit.screens[typed_before + prompt.limit - 1];
    EXPECT_EQ(last_typed.beeps, prompted.beeps) << prompt.name;
    EXPECT_EQ(count_of(last_typed, 'A') - count_of(prompted, 'A'), prompt.limit - 1) << prompt.name;
    std::vector<std::string> shown = m::shown_failures(at_limit);
    if (prompt.line_159_message.empty()) {
      EXPECT_TRUE(shown.empty()) << prompt.name << ": " << join_lines(shown);
    } else {
      EXPECT_EQ(shown, std::vector<std::string>{prompt.line_159_message}) << prompt.name;
    }
    expect_back_at_menu_and_sound(at_limit, prompt.name);

    // One more: refused with a beep, nothing echoed, and the line is the same.
    ProgramRun past_limit = run(prompt.reach + full + "A{Enter}" + LEAVING_KEYS);
    ASSERT_GT(past_limit.screens.size(), typed_before + prompt.limit + 1) << prompt.name;
    const TracedScreen& before_extra = past_limit.screens[typed_before + prompt.limit - 1];
    const TracedScreen& after_extra = past_limit.screens[typed_before + prompt.limit];
    EXPECT_EQ(after_extra.beeps, before_extra.beeps + 1) << prompt.name;
    EXPECT_EQ(after_extra.cell_writes, before_extra.cell_writes) << prompt.name << ": no echo";
    EXPECT_EQ(m::shown_failures(past_limit), shown) << prompt.name;
    expect_back_at_menu_and_sound(past_limit, prompt.name);
  }
}

TEST_F(BadInputTest, ControlBytesAndScreenCodesAreTakenAtEveryPrompt) {
  for (const Prompt& prompt : prompts()) {
    ProgramRun typed = run(prompt.reach + CONTROL_LINE + "{Enter}" + LEAVING_KEYS);
    expect_back_at_menu_and_sound(typed, prompt.name);
  }
  // And at the menus, where they are keys that do nothing.
  ProgramRun menus = run(CONTROL_LINE + "r" + CONTROL_LINE + "{Esc}v" + CONTROL_LINE + "{Esc}x");
  expect_back_at_menu_and_sound(menus, "the menus");
}

class PathBoundTest : public BadInputTest {
 protected:
  void SetUp() override {
    BadInputTest::SetUp();
    // Six levels whose complete path "C:\D0000001.EXT\...\D00006.EX" is 77
    // characters, the most complete_path holds, and a name of 8 + 3.
    std::string path;
    for (const char* level : {"D0000001.EXT", "D0000002.EXT", "D0000003.EXT", "D0000004.EXT",
                              "D0000005.EXT", "D00006.EX"}) {
      path += std::string("\\") + level;
      ASSERT_TRUE(outside::mmd(image, path).ok()) << path;
    }
    deep_path = path;
    ASSERT_EQ(deep_path.size() + 2, 77u);
    dos_bound_path = path.substr(0, path.find("\\D0000005.EXT")) + "\\D0000005.EX";
    ASSERT_EQ(dos_bound_path.size(), 1u + 63u);
    ASSERT_TRUE(outside::mmd(image, dos_bound_path).ok());
    ASSERT_TRUE(outside::mmd(image, "\\LONGNAME.DIR").ok());
    before = take_baseline(image);
  }
  std::string deep_path;
  std::string dos_bound_path;  // a directory of 63 characters, DOS's most
};

TEST_F(PathBoundTest, CompletePathHoldsSeventySevenCharactersAndRefusesMore) {
  // Typed absolute, and relative to a current directory of four levels
  // (DOS holds at most 63 characters of it), each at the bound and one past it.
  const size_t fourth_level_end = deep_path.find('\\', 1 + 13 * 3 + 1);
  const std::string current = deep_path.substr(0, fourth_level_end);
  const std::string rest = deep_path.substr(fourth_level_end + 1);
  struct Case {
    const char* what;
    std::string typed;
    std::vector<std::string> options;
    bool fits;
  };
  const std::vector<Case> cases = {
      {"absolute, 77", deep_path, {}, true},
      {"absolute, 78", deep_path + "X", {}, false},
      {"typed in lower case with blanks and a drive, 77",
       "c: " + deep_path.substr(0, 20) + " " + deep_path.substr(20),
       {},
       true},
      {"relative to the current directory, 77", rest, {"--cwd", current}, true},
      {"relative to the current directory, 78", rest + "X", {"--cwd", current}, false},
  };
  for (const Case& c : cases) {
    ProgramRun viewed = run("v1" + c.typed + "{Enter}{End}{Esc}{Esc}x", c.options);
    std::vector<std::string> shown = m::shown_failures(viewed);
    if (c.fits) {
      EXPECT_TRUE(shown.empty()) << c.what << ": " << join_lines(shown);
      // The status row shows the end of the path.
      EXPECT_TRUE(viewed.showed("Viewing Directory: ...")) << c.what << "\n" << viewed.trace_text();
      EXPECT_TRUE(viewed.showed("\\D0000005.EXT\\D00006.EX")) << c.what;
    } else {
      EXPECT_EQ(shown, std::vector<std::string>{m::FORMAT_ERROR}) << c.what;
      std::optional<size_t> at = m::first_screen_showing(viewed, m::FORMAT_ERROR);
      EXPECT_FALSE(viewed.screens[*at].shows("Complete Format:")) << c.what;
    }
    expect_back_at_menu_and_sound(viewed, c.what);
  }
}

// RESTORE relies on DOS's count of the target's entries, taken with the
// find pattern built from the typed line. DOS holds a directory of at most 63
// characters: at that bound the count is right and RESTORE goes on; the
// deeper directory, which the walk reaches but DOS cannot count, is refused
// with nothing written.
TEST_F(PathBoundTest, FindPatternAtTheBoundCountsTheTarget) {
  struct Case {
    const char* what;
    std::string target;
    bool counted;
  };
  const std::vector<Case> cases = {
      {"a directory of 63 characters", dos_bound_path, true},
      {"a directory of 75 characters", deep_path, false},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(outside::write_file_bytes(image, before.image));
    ProgramRun backed_up =
        run_program({image, "dSUB\\DEEP.BU{Enter}" + c.target + "{Enter}x"}, dir);
    ASSERT_EQ(backed_up.exit_status, EXIT_PROGRAM) << c.what;
    Baseline backed = take_baseline(image);
    ProgramRun restored = run_program(
        {image, "r1SUB\\DEEP.BU{Enter}c:" + c.target + "{Enter}p" + LEAVING_KEYS, {}, Trace::ON},
        dir);
    EXPECT_EQ(restored.exit_status, EXIT_PROGRAM) << c.what;
    EXPECT_TRUE(restored.last_wait().shows(m::MENU_TITLE)) << c.what;
    EXPECT_EQ(restored.showed("All files/dirs in \"target\" dir were found in file."), c.counted)
        << c.what << "\n"
        << restored.trace_text();
    EXPECT_EQ(m::shown_failures(restored).empty(), c.counted) << c.what;
    // The back-up is the directory itself: restoring it changes nothing.
    EXPECT_EQ(outside::read_file_bytes(image), backed.image) << c.what;
  }
}

TEST_F(PathBoundTest, ComponentLongerThanThePackingAreaIsCutNotOverrun) {
  // 8 name characters, 12 that run past the packing area, then the extension.
  ProgramRun found = run("v1\\LONGNAME0123456789AB.DIR{Enter}{End}{Esc}{Esc}x");
  EXPECT_TRUE(m::shown_failures(found).empty()) << found.trace_text();
  EXPECT_TRUE(found.showed("Viewing Directory:")) << found.trace_text();
  expect_back_at_menu_and_sound(found, "a 25-character component that names LONGNAME.DIR");

  ProgramRun missing = run("v1\\SUB" + std::string(60, 'X') + "{Enter}" + LEAVING_KEYS);
  EXPECT_EQ(m::shown_failures(missing), std::vector<std::string>{m::NOT_LOCATED});
  expect_back_at_menu_and_sound(missing, "a 63-character component");
}

}  // namespace
}  // namespace reliability
