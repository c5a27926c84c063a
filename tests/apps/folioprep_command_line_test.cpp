/*
 * Feeds word lists, without the program's name, to read_folioprep_command_line and compares the
 * parsed result with what the line should mean. Accepted lines must yield a command, its files and
 * its options; help and version requests succeed with a null command; refused lines fail with a
 * null command. So a null command alone does not tell help from refusal: ok() and options.request
 * do. The volume is checked apart, since pointer and check fill it during reading while undo
 * leaves it empty.
 */
#include "apps/folioprep_command_line.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace apps {
namespace {

// Used for failure messages only. Words are joined by bare spaces without quoting, so a word that
// holds a space would read as two.
std::string shown(const std::vector<std::string>& words) {
  std::string text = "folioprep";
  for (const std::string& word : words) text += " " + word;
  return text;
}

TEST(FolioprepCommandLine, StoresWhatEachOptionSays) {
  struct Case {
    std::vector<std::string> words;
    Command command;
    std::vector<std::string> files;
    std::function<void(const FolioprepOptions&)> check;
  };
  // Options stand before the command, between it and its files, and after them, and must be read
  // the same way. 4294967295 is the largest value 32 bits can hold.
  const std::vector<Case> cases = {
      {{"pointer", "x.img", "--size", "70000", "--clock", "2001-02-03T04:05:06",
        "--cut-after-writes", "7", "--journal", "j", "--partition", "2"},
       Command::POINTER,
       {"x.img"},
       [](const FolioprepOptions& options) {
         EXPECT_EQ(options.size_bytes, 70000u);
         // Guards the dereferences below. A fatal assertion returns from this lambda only, so the
         // loop still goes on to the next case.
         ASSERT_TRUE(options.machine.clock);
         EXPECT_EQ(options.machine.clock->year, 2001);
         EXPECT_EQ(options.machine.clock->second, 6);
         EXPECT_EQ(options.machine.cut_after_writes, 7u);
         EXPECT_EQ(options.journal_path, "j");
         EXPECT_EQ(options.partition, 2);
         EXPECT_FALSE(options.json);
       }},
      {{"pointer", "x.img", "--size", "4294967295"},
       Command::POINTER,
       {"x.img"},
       [](const FolioprepOptions& options) { EXPECT_EQ(options.size_bytes, 4294967295u); }},
      {{"check", "--json", "x.img"},
       Command::CHECK,
       {"x.img"},
       [](const FolioprepOptions& options) {
         EXPECT_TRUE(options.json);
         EXPECT_FALSE(options.partition);
       }},
      {{"undo", "j", "x", "--run", "3", "--force", "--partition", "255"},
       Command::UNDO,
       {"j", "x"},
       [](const FolioprepOptions& options) {
         EXPECT_EQ(options.undo.run_number, 3u);
         // --run sets run_number and leaves all_runs clear; --all does the reverse. Both on one
         // line are refused, as the last test checks.
         EXPECT_FALSE(options.undo.all_runs);
         EXPECT_TRUE(options.undo.force);
         EXPECT_EQ(options.partition, 255);
       }},
      {{"undo", "--all", "j", "x"},
       Command::UNDO,
       {"j", "x"},
       [](const FolioprepOptions& options) {
         EXPECT_TRUE(options.undo.all_runs);
         EXPECT_FALSE(options.undo.run_number);
         EXPECT_FALSE(options.undo.force);
       }},
      {{"changes", "j"},
       Command::CHANGES,
       {"j"},
       [](const FolioprepOptions& options) { EXPECT_FALSE(options.json); }},
      {{"--json", "changes", "j", "x"},
       Command::CHANGES,
       {"j", "x"},
       [](const FolioprepOptions& options) { EXPECT_TRUE(options.json); }},
      {{"apply", "c", "x", "--journal", "--partition", "--cut-after-writes", "1"},
       Command::APPLY,
       {"c", "x"},
       [](const FolioprepOptions& options) {
         // A value is the next word, whatever it looks like.
         EXPECT_EQ(options.journal_path, "--partition");
         // --journal has already taken the word "--partition", so no partition is set. Reading
         // resumes at --cut-after-writes, which counts as an option again and takes 1.
         EXPECT_FALSE(options.partition);
         EXPECT_EQ(options.machine.cut_after_writes, 1u);
       }},
      {{"demo", "out.img"},
       Command::DEMO,
       {"out.img"},
       [](const FolioprepOptions& options) { EXPECT_FALSE(options.journal_path); }},
      // A lone "-" is a file name.
      {{"changes", "-"}, Command::CHANGES, {"-"}, [](const FolioprepOptions&) {}},
  };
  for (const Case& c : cases) {
    // A failure inside a check lambda reports only the lambda's own position; the trace adds which
    // command line was being read.
    SCOPED_TRACE(shown(c.words));
    const FolioprepCommandLine line = read_folioprep_command_line(c.words);
    ASSERT_TRUE(line.ok()) << line.error;
    // Has to be fatal, because the next check dereferences the pointer.
    ASSERT_NE(line.command, nullptr);
    EXPECT_EQ(line.command->command, c.command);
    EXPECT_EQ(line.files, c.files);
    EXPECT_EQ(line.options.request, machine::host::Request::RUN);
    c.check(line.options);
  }
}

// Here -h beats the rule that a value is the next word: in "undo --size -h" it is not taken as the
// size. Unknown options and missing files do not cause a refusal either.
TEST(FolioprepCommandLine, HelpAndVersionAreAnsweredWhateverElseIsOnTheLine) {
  const std::vector<std::pair<std::vector<std::string>, machine::host::Request>> cases = {
      {{"-h"}, machine::host::Request::HELP},
      {{"--bogus", "--help"}, machine::host::Request::HELP},
      {{"undo", "--size", "-h"}, machine::host::Request::HELP},
      {{"pointer", "x.img", "--journal", "--help"}, machine::host::Request::HELP},
      {{"-V"}, machine::host::Request::VERSION},
      {{"apply", "--version", "--help"}, machine::host::Request::VERSION},
  };
  for (const auto& [words, request] : cases) {
    const FolioprepCommandLine line = read_folioprep_command_line(words);
    EXPECT_TRUE(line.ok()) << shown(words) << ": " << line.error;
    EXPECT_EQ(line.options.request, request) << shown(words);
    EXPECT_EQ(line.command, nullptr) << shown(words);
  }
}

TEST(FolioprepCommandLine, PointerAndCheckNameTheirVolumeWhileRead) {
  FolioprepCommandLine line = read_folioprep_command_line({"check", "disk.img@@1M"});
  ASSERT_TRUE(line.ok()) << line.error;
  EXPECT_EQ(line.volume.path, "disk.img");
  // The text after "@@" is split off the path and read as a byte offset: 1M is 1024 * 1024 =
  // 1048576.
  EXPECT_EQ(line.volume.place.offset_bytes, 1048576u);
  EXPECT_FALSE(line.volume.place.partition_number);

  line = read_folioprep_command_line({"pointer", "disk.img", "--partition", "5"});
  ASSERT_TRUE(line.ok()) << line.error;
  EXPECT_EQ(line.volume.path, "disk.img");
  EXPECT_EQ(line.volume.place.partition_number, 5);

  // The others name theirs when they come to it, after their own checks.
  line = read_folioprep_command_line({"undo", "j", "disk.img@@1M"});
  ASSERT_TRUE(line.ok()) << line.error;
  EXPECT_TRUE(line.volume.path.empty());
}

// A refused line stores no command, so nothing can run on half of it.
TEST(FolioprepCommandLine, ARefusedLineNamesNoCommand) {
  // Each line breaks one rule: check takes no --size, --run excludes --all, apply needs a second
  // file, the command must be known, and partition 0 is out of range although 255 is accepted.
  for (const std::vector<std::string>& words :
       std::vector<std::vector<std::string>>{{"check", "x.img", "--size", "5"},
                                             {"undo", "j", "x", "--run", "1", "--all"},
                                             {"apply", "c"},
                                             {"frobnicate", "x.img"},
                                             {"pointer", "x.img", "--partition", "0"}}) {
    const FolioprepCommandLine line = read_folioprep_command_line(words);
    EXPECT_FALSE(line.ok()) << shown(words);
    EXPECT_EQ(line.command, nullptr) << shown(words);
  }
}

}  // namespace
}  // namespace apps
