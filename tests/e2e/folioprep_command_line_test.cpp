// folioprep's command line: its --help word for word, and each bad command
// line answered by its own one-line message with status 2.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/host_run.h"
#include "support/outside_tools.h"

namespace {

// Runs folioprep once for each command line and compares its exit status, standard output and
// standard error in full. The help test holds the output against a text kept in the source tree.
// The other tests hand tables of BadLine rows to expect_refused, which adds the prefix and the
// newline around each message. The rows fix more than wording: a line with two faults shows which
// of them is told first. Rows with /nonexistent paths mostly go the other way, showing that a line
// was accepted, since the complaint is about opening a file.
TEST(FolioprepCommandLine, HelpIsWordForWordTheKeptText) {
  const std::string kept = [] {
    // Read as bytes, so that line ends and the last newline count in the comparison as well.
    const std::vector<uint8_t> bytes =
        outside::read_file_bytes(std::string(FOLIO_SOURCE_DIR) + "/tests/e2e/folioprep_help.txt");
    return std::string(bytes.begin(), bytes.end());
  }();
  // Stops here when nothing was read, as a comparison with an empty text would say nothing useful
  // about the help.
  ASSERT_FALSE(kept.empty());
  for (const char* asked : {"--help", "-h"}) {
    const outside::CommandResult run = host::folioprep({asked});
    EXPECT_EQ(run.exit_status, 0) << asked;
    // A wanted change of the help has to be made in folioprep_help.txt too, down to the spaces;
    // both spellings of the option must print the same text.
    EXPECT_EQ(run.stdout_text, kept) << asked;
    EXPECT_TRUE(run.stderr_text.empty()) << run.stderr_text;
  }
}

// One refused command line. The arguments leave out the program's name, so an empty list is
// folioprep called with nothing at all.
struct BadLine {
  std::vector<std::string> arguments;
  std::string message;  // without "folioprep: " and the newline
};

// Puts the command line into a failure message, because all rows of a table fail at the same
// source line. The arguments are joined without quotes: no arguments give plain "folioprep", and
// an argument with a space in it would look like two.
std::string shown(const std::vector<std::string>& arguments) {
  std::string text = "folioprep";
  for (const std::string& argument : arguments) text += " " + argument;
  return text;
}

// Runs every row even after one has failed, since the checks are EXPECT and not ASSERT; one run of
// the test then shows each message that changed. The rows do not depend on each other, so they can
// be added or moved freely.
void expect_refused(const std::vector<BadLine>& lines) {
  for (const BadLine& line : lines) {
    const outside::CommandResult run = host::folioprep(line.arguments);
    // The same status is wanted for a line that cannot be parsed and for a good line whose file
    // cannot be opened; only the message tells the two apart.
    EXPECT_EQ(run.exit_status, 2) << shown(line.arguments);
    // Compared whole and not searched for, so a second line, a usage text after the message or a
    // changed full stop fails the row.
    EXPECT_EQ(run.stderr_text, "folioprep: " + line.message + "\n") << shown(line.arguments);
    EXPECT_TRUE(run.stdout_text.empty()) << shown(line.arguments) << ": " << run.stdout_text;
  }
}

// The front part shared by the rows with a bad offset, ending just where the quoted argument
// follows. Rows wrap it in std::string because two character pointers cannot be added. The
// argument is quoted whole, file name included: 'x.img@@1000' is refused as 1000 is 512 + 488, and
// 'x.img@@1T' as T is none of the three units.
constexpr const char* NOT_512 =
    "IMAGE@@OFFSET takes an offset in bytes (K, M or G for 1024, 1024^2, 1024^3) that is a "
    "multiple of 512, not ";

// Together the rows fix an order of checks. A fault in an option itself (unknown, without a value,
// or with a bad one) comes first, then the number of files, then the command's name, and last
// whether the options go with that command. So "check --size 5" is told about its files, and
// "frobnicate x.img --size 5" about its command. A bad @@ offset is also told before an unknown
// command. Moving a check in the parser changes which message such lines get.
TEST(FolioprepCommandLine, DemoPointerAndCheckRefuseEachFaultInTheirWords) {
  // Most bad numbers sit right at the edge of what is taken: 0 and 256 around partitions 1 to 255,
  // and 4294967296, which is 2^32 and one more than 32 bits can hold, for --size. A lone "-"
  // counts as a file, so "pointer x.img -" has two of them, whereas "--" is an unknown option and
  // does not end the options.
  expect_refused({
      {{}, "expected a command and one file (see folioprep --help)"},
      {{"demo"}, "expected a command and one file (see folioprep --help)"},
      {{"demo", "a", "b"}, "expected a command and one file (see folioprep --help)"},
      {{"check"}, "expected a command and one file (see folioprep --help)"},
      {{"pointer"}, "expected a command and one file (see folioprep --help)"},
      {{"check", "x.img", "y.img"}, "expected a command and one file (see folioprep --help)"},
      {{"pointer", "x.img", "-"}, "expected a command and one file (see folioprep --help)"},
      {{"x.img"}, "expected a command and one file (see folioprep --help)"},
      {{"--size", "5"}, "expected a command and one file (see folioprep --help)"},
      // The files are counted before the options are matched to the command.
      {{"pointer", "--size", "5"}, "expected a command and one file (see folioprep --help)"},
      {{"check", "--size", "5"}, "expected a command and one file (see folioprep --help)"},
      {{"frobnicate"}, "expected a command and one file (see folioprep --help)"},
      {{"frobnicate", "x.img"}, "unknown command 'frobnicate' (see folioprep --help)"},
      {{"frobnicate", "x.img", "--partition", "1"},
       "unknown command 'frobnicate' (see folioprep --help)"},
      // An unknown command is told before its options are matched to it.
      {{"frobnicate", "x.img", "--json"}, "unknown command 'frobnicate' (see folioprep --help)"},
      {{"frobnicate", "x.img", "--size", "5"},
       "unknown command 'frobnicate' (see folioprep --help)"},
      {{"frobnicate", "x.img", "--run", "1"},
       "unknown command 'frobnicate' (see folioprep --help)"},
      {{"frobnicate", "x.img@@1000"}, std::string(NOT_512) + "'x.img@@1000'"},

      {{"pointer", "x.img", "--size", "lots"}, "--size takes a number of bytes, not 'lots'"},
      {{"pointer", "x.img", "--size", "0"}, "--size takes a number of bytes, not '0'"},
      {{"pointer", "x.img", "--size", "4294967296"},
       "--size takes a number of bytes, not '4294967296'"},
      {{"pointer", "x.img", "--size", "-1"}, "--size takes a number of bytes, not '-1'"},
      {{"pointer", "x.img", "--size"}, "--size needs a value (see folioprep --help)"},
      {{"--size"}, "--size needs a value (see folioprep --help)"},
      {{"pointer", "x.img", "--partition"}, "--partition needs a value (see folioprep --help)"},
      {{"demo", "--partition"}, "--partition needs a value (see folioprep --help)"},
      {{"pointer", "x.img", "--partition", "0"}, "--partition takes 1 to 255, not '0'"},
      {{"pointer", "x.img", "--partition", "256"}, "--partition takes 1 to 255, not '256'"},
      {{"pointer", "x.img", "--partition", "x"}, "--partition takes 1 to 255, not 'x'"},
      {{"pointer", "x.img", "--journal"}, "--journal needs a file name (see folioprep --help)"},
      {{"pointer", "x.img", "--clock"}, "--clock needs a value (see folioprep --help)"},
      {{"pointer", "x.img", "--clock", "bad"},
       "--clock takes YYYY-MM-DDTHH:MM:SS (DOS dates run from 1980 to 2107), not 'bad'"},
      {{"pointer", "x.img", "--clock", "2020-13-01T00:00:00"},
       "--clock takes YYYY-MM-DDTHH:MM:SS (DOS dates run from 1980 to 2107), not "
       "'2020-13-01T00:00:00'"},
      {{"pointer", "x.img", "--cut-after-writes"},
       "--cut-after-writes needs a value (see folioprep --help)"},
      {{"pointer", "x.img", "--cut-after-writes", "0"},
       "--cut-after-writes takes a count of sector writes from 1, not '0'"},
      {{"pointer", "x.img", "--cut-after-writes", "x"},
       "--cut-after-writes takes a count of sector writes from 1, not 'x'"},
      // A bad value is told before the option is matched to the command.
      {{"check", "x.img", "--json", "--size", "lots"},
       "--size takes a number of bytes, not 'lots'"},

      {{"pointer", "x.img", "--bogus"}, "unknown option '--bogus' (see folioprep --help)"},
      {{"--bogus"}, "unknown option '--bogus' (see folioprep --help)"},
      {{"-x"}, "unknown option '-x' (see folioprep --help)"},
      {{"pointer", "x.img", "-x"}, "unknown option '-x' (see folioprep --help)"},
      {{"pointer", "x.img", "--"}, "unknown option '--' (see folioprep --help)"},
      {{"pointer", "x.img", "--size=5"}, "unknown option '--size=5' (see folioprep --help)"},
      // undo's options are folioprep's too: with another command they do not go.
      {{"pointer", "x.img", "--run", "1"},
       "that option does not go with 'pointer' (see folioprep --help)"},
      {{"pointer", "x.img", "--run", "x"}, "--run takes a run number from 1, not 'x'"},
      {{"pointer", "x.img", "--all"},
       "that option does not go with 'pointer' (see folioprep --help)"},
      {{"pointer", "x.img", "--force"},
       "that option does not go with 'pointer' (see folioprep --help)"},
      {{"check", "x.img", "--force"},
       "that option does not go with 'check' (see folioprep --help)"},

      {{"pointer", "x.img", "--json"},
       "that option does not go with 'pointer' (see folioprep --help)"},
      {{"check", "x.img", "--size", "9"},
       "that option does not go with 'check' (see folioprep --help)"},
      {{"check", "x.img", "--json", "--size", "5"},
       "that option does not go with 'check' (see folioprep --help)"},
      {{"check", "x.img", "--journal", "j"},
       "that option does not go with 'check' (see folioprep --help)"},
      {{"check", "x.img", "--clock", "2020-01-01T00:00:00"},
       "that option does not go with 'check' (see folioprep --help)"},
      {{"check", "x.img", "--cut-after-writes", "1"},
       "that option does not go with 'check' (see folioprep --help)"},
      {{"demo", "out.img", "--partition", "1"},
       "that option does not go with 'demo' (see folioprep --help)"},
      {{"demo", "out.img", "--json"}, "that option does not go with 'demo' (see folioprep --help)"},
      {{"demo", "out.img", "--size", "5"},
       "that option does not go with 'demo' (see folioprep --help)"},
      {{"demo", "out.img", "--journal", "j"},
       "that option does not go with 'demo' (see folioprep --help)"},

      {{"check", "--partition", "1", "x.img@@512"},
       "--partition and IMAGE@@OFFSET name the volume twice: give one of them"},
      {{"check", "x.img@@1000"}, std::string(NOT_512) + "'x.img@@1000'"},
      {{"check", "x.img@@1T"}, std::string(NOT_512) + "'x.img@@1T'"},
      {{"check", "/nonexistent/x.img"},
       "/nonexistent/x.img: cannot open the image: No such file or directory"},
  });
}

// These two commands word their faults differently from pointer and check, and the rows hold them
// to it. An option of another command is "unknown" for undo, where pointer says it "does not go
// with" it. A value that is absent and one that is wrong get the same message, without the value:
// "--run" and "--run 0" both end in "from 1", while "pointer x.img --run x" adds "not 'x'".
// Sharing one message between the commands would break rows here or in the test above.
TEST(FolioprepCommandLine, UndoAndChangesRefuseEachFaultInTheirWords) {
  // undo wants exactly two files, changes one or two. The run number's edge is shown from both
  // sides: 4294967296 is refused, while 4294967295 gets as far as opening the image. In the undo
  // rows where both paths are absent the message names the image, so undo opens the image before
  // the journal; changes, given a journal alone, names that.
  expect_refused({
      {{"undo"}, "undo takes a journal and the image it belongs to (see folioprep --help)"},
      {{"undo", "j"}, "undo takes a journal and the image it belongs to (see folioprep --help)"},
      {{"undo", "j", "x", "y"},
       "undo takes a journal and the image it belongs to (see folioprep --help)"},
      {{"undo", "j", "x", "-"},
       "undo takes a journal and the image it belongs to (see folioprep --help)"},
      {{"changes"}, "changes takes a journal and, if you like, its image (see folioprep --help)"},
      {{"changes", "j", "x", "y"},
       "changes takes a journal and, if you like, its image (see folioprep --help)"},

      {{"undo", "j", "x", "--run"}, "--run takes a run number from 1"},
      {{"undo", "j", "x", "--run", "0"}, "--run takes a run number from 1"},
      {{"undo", "j", "x", "--run", "x"}, "--run takes a run number from 1"},
      {{"undo", "j", "x", "--run", "4294967296"}, "--run takes a run number from 1"},
      {{"undo", "j", "x", "--partition"}, "--partition takes 1 to 255"},
      {{"undo", "j", "x", "--partition", "0"}, "--partition takes 1 to 255"},
      {{"undo", "j", "x", "--partition", "256"}, "--partition takes 1 to 255"},
      {{"undo", "j", "x", "--partition", "x"}, "--partition takes 1 to 255"},
      {{"changes", "j", "--partition"}, "--partition takes 1 to 255"},
      {{"changes", "j", "--partition", "0"}, "--partition takes 1 to 255"},
      {{"changes", "j", "--json", "--partition", "x"}, "--partition takes 1 to 255"},

      {{"undo", "j", "x", "--run", "1", "--all"}, "--run and --all do not go together"},
      {{"undo", "j", "x", "--all", "--run", "1"}, "--run and --all do not go together"},
      // Told before the files are counted.
      {{"undo", "j", "--run", "1", "--all"}, "--run and --all do not go together"},

      {{"undo", "j", "x", "--json"}, "unknown option '--json' for 'undo' (see folioprep --help)"},
      {{"undo", "j", "x", "--size", "5"},
       "unknown option '--size' for 'undo' (see folioprep --help)"},
      {{"undo", "j", "x", "--journal", "j2"},
       "unknown option '--journal' for 'undo' (see folioprep --help)"},
      {{"undo", "j", "x", "--clock", "2020-01-01T00:00:00"},
       "unknown option '--clock' for 'undo' (see folioprep --help)"},
      {{"undo", "j", "x", "--cut-after-writes", "1"},
       "unknown option '--cut-after-writes' for 'undo' (see folioprep --help)"},
      {{"undo", "j", "x", "--bogus"}, "unknown option '--bogus' for 'undo' (see folioprep --help)"},
      {{"undo", "-x"}, "unknown option '-x' for 'undo' (see folioprep --help)"},
      {{"undo", "j", "x", "--run=1"}, "unknown option '--run=1' for 'undo' (see folioprep --help)"},
      {{"undo", "j", "x", "--"}, "unknown option '--' for 'undo' (see folioprep --help)"},
      {{"changes", "j", "--run", "1"},
       "unknown option '--run' for 'changes' (see folioprep --help)"},
      {{"changes", "j", "--all"}, "unknown option '--all' for 'changes' (see folioprep --help)"},
      {{"changes", "j", "--force"},
       "unknown option '--force' for 'changes' (see folioprep --help)"},
      {{"changes", "j", "--size", "5"},
       "unknown option '--size' for 'changes' (see folioprep --help)"},
      {{"changes", "j", "--journal", "k"},
       "unknown option '--journal' for 'changes' (see folioprep --help)"},
      {{"changes", "j", "--bogus"},
       "unknown option '--bogus' for 'changes' (see folioprep --help)"},
      {{"changes", "-x"}, "unknown option '-x' for 'changes' (see folioprep --help)"},

      {{"undo", "j", "x@@1000"}, std::string(NOT_512) + "'x@@1000'"},
      // Good command lines: the image is what is missing.
      {{"undo", "/nonexistent/j", "/nonexistent/x", "--run", "4294967295"},
       "/nonexistent/x: cannot open the image: No such file or directory"},
      {{"undo", "--run", "1", "/nonexistent/j", "/nonexistent/x"},
       "/nonexistent/x: cannot open the image: No such file or directory"},
      {{"undo", "/nonexistent/j", "/nonexistent/x", "--partition", "1", "--run", "2", "--force"},
       "/nonexistent/x: cannot open the image: No such file or directory"},
      {{"changes", "/nonexistent/j", "--json"},
       "/nonexistent/j: cannot open the journal: No such file or directory"},
  });
}

// apply mixes the two styles. Bad values are worded as for pointer, with "needs a value" when
// there is none and the value quoted when it is wrong, but an option it does not have is "unknown"
// and named with the command, as for undo. A fault in an option again comes before the count of
// files: "apply c --journal" lacks both a value and an image, and is told about the value.
TEST(FolioprepCommandLine, ApplyRefusesEachFaultInItsWords) {
  // In the last row neither path exists and the message names the first, so apply opens the change
  // set before the image, the reverse of undo. The message calls it a journal, and the row expects
  // that word.
  expect_refused({
      {{"apply"}, "apply takes a change set and the image it was made on (see folioprep --help)"},
      {{"apply", "c"},
       "apply takes a change set and the image it was made on (see folioprep --help)"},
      {{"apply", "c", "x", "y"},
       "apply takes a change set and the image it was made on (see folioprep --help)"},
      {{"apply", "c", "x", "--journal"}, "--journal needs a value (see folioprep --help)"},
      {{"apply", "c", "--journal"}, "--journal needs a value (see folioprep --help)"},
      {{"apply", "c", "x", "--partition"}, "--partition needs a value (see folioprep --help)"},
      {{"apply", "c", "x", "--partition", "0"}, "--partition takes 1 to 255, not '0'"},
      {{"apply", "c", "x", "--partition", "256"}, "--partition takes 1 to 255, not '256'"},
      {{"apply", "c", "x", "--partition", "x"}, "--partition takes 1 to 255, not 'x'"},
      {{"apply", "c", "x", "--cut-after-writes"},
       "--cut-after-writes needs a value (see folioprep --help)"},
      {{"apply", "c", "x", "--cut-after-writes", "0"},
       "--cut-after-writes takes a count of sector writes from 1, not '0'"},
      {{"apply", "c", "x", "--cut-after-writes", "x"},
       "--cut-after-writes takes a count of sector writes from 1, not 'x'"},
      {{"apply", "c", "x", "--json"}, "unknown option '--json' for 'apply' (see folioprep --help)"},
      {{"apply", "c", "x", "--size", "5"},
       "unknown option '--size' for 'apply' (see folioprep --help)"},
      {{"apply", "c", "x", "--run", "1"},
       "unknown option '--run' for 'apply' (see folioprep --help)"},
      {{"apply", "c", "x", "--all"}, "unknown option '--all' for 'apply' (see folioprep --help)"},
      {{"apply", "c", "x", "--clock", "2020-01-01T00:00:00"},
       "unknown option '--clock' for 'apply' (see folioprep --help)"},
      {{"apply", "c", "x", "--bogus"},
       "unknown option '--bogus' for 'apply' (see folioprep --help)"},
      {{"apply", "-x"}, "unknown option '-x' for 'apply' (see folioprep --help)"},
      {{"apply", "c", "x@@1000"}, std::string(NOT_512) + "'x@@1000'"},
      // A good command line: the change set is what is missing.
      {{"apply", "/nonexistent/c", "/nonexistent/x", "--partition", "1"},
       "/nonexistent/c: cannot open the journal: No such file or directory"},
  });
}

// Options may come before the command, for every command alike.
TEST(FolioprepCommandLine, TheCommandIsFoundAfterOptionsToo) {
  // To find the command, the search has to know which options take a value. After --partition,
  // --run and --journal the next word is skipped, or "1" would be taken for the command; after
  // --json and --all it is not, or "undo" would be lost. With "--journal undo pointer", taking
  // undo as the command would give the message about an unknown option '--journal'. The --json row
  // shows that an option standing before the command is still judged by that command's own list.
  expect_refused({
      {{"--partition", "1", "undo", "/nonexistent/j", "/nonexistent/x"},
       "/nonexistent/x: cannot open the image: No such file or directory"},
      {{"--run", "1", "undo", "/nonexistent/j", "/nonexistent/x"},
       "/nonexistent/x: cannot open the image: No such file or directory"},
      {{"--partition", "1", "changes", "/nonexistent/j"},
       "/nonexistent/j: cannot open the journal: No such file or directory"},
      {{"--json", "changes", "/nonexistent/j"},
       "/nonexistent/j: cannot open the journal: No such file or directory"},
      {{"--journal", "/nonexistent/k", "apply", "/nonexistent/c", "/nonexistent/x"},
       "/nonexistent/c: cannot open the journal: No such file or directory"},
      {{"--partition", "1", "check", "/nonexistent/x"},
       "/nonexistent/x: cannot open the image: No such file or directory"},
      // An option's value is no command, even when it names one.
      {{"--journal", "undo", "pointer", "/nonexistent/x"},
       "/nonexistent/x: cannot open the image: No such file or directory"},
      {{"--json", "undo", "j", "x"}, "unknown option '--json' for 'undo' (see folioprep --help)"},
      {{"--run", "1", "--all", "undo", "j", "x"}, "--run and --all do not go together"},
  });
}

}  // namespace
