// The bash completion that cmake --install puts beside the programs: loaded
// in bash it completes each program's options, the values some take,
// folioprep's commands and image files, and offers every option --help lists.

#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/host_run.h"
#include "support/outside_tools.h"

namespace {

// Installs the build tree into a temporary prefix before each test, then tries the installed
// completion scripts in a real, non-interactive bash. in_bash sources one program's script and
// runs some lines after it. offered builds on that: it fills in the variables bash would set at a
// Tab press, calls the registered function and returns what it left in COMPREPLY. The tests
// compare that text with fixed tables, or with the options they read out of the program's own
// --help.
class Completion : public ::testing::Test {
 protected:
  void SetUp() override {
    outside::CommandResult install =
        outside::run_command({"cmake", "--install", FOLIO_BINARY_DIR, "--prefix", prefix_.path()});
    // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs against a
    // prefix that was not filled.
    ASSERT_TRUE(install.ok()) << install.output();
  }

  std::string script(const std::string& program) const {
    return prefix_.file("share/bash-completion/completions/" + program);
  }

  // Runs the bash lines in `folder` with the program's completion loaded.
  outside::CommandResult in_bash(const std::string& program, const std::string& lines,
                                 const std::string& folder) const {
    // After -c and its text, bash takes the next arguments as $0 and $1. The two paths travel that
    // way, so they are never parsed as shell text. The two --no options keep the user's own
    // start-up files, and completions loaded there, out of the result.
    return outside::run_command({"bash", "--norc", "--noprofile", "-c",
                                 "cd \"$0\" && source \"$1\" && " + lines, folder,
                                 script(program)});
  }

  // What completing the words (the last one is being typed) offers, sorted.
  std::string offered(const std::vector<std::string>& words, const std::string& folder) const {
    // The words go into single quotes, so none may hold a single quote itself.
    std::string lines = "COMP_WORDS=(";
    for (const std::string& word : words) lines += "'" + word + "' ";
    // COMP_CWORD is the index of the word being typed: {"folioglyph", "--par"} gives 1. The list
    // must not be empty, or size() - 1 wraps around.
    lines += "); COMP_CWORD=" + std::to_string(words.size() - 1) + "; ";
    // sed cuts _folio_host out of "complete -F _folio_host folioglyph", and the substitution
    // stands as the command word. The function thus runs in this same shell, where its COMPREPLY
    // can still be read.
    lines += "$(complete -p " + words[0] + " | sed -E 's/.*-F ([^ ]+) .*/\\1/'); ";
    // Each offer ends in one space, the last too, as in "changes check ". With no offers printf
    // still prints a newline, so the result is a single space and not an empty string.
    lines += "printf '%s\\n' \"${COMPREPLY[@]}\" | sort | tr '\\n' ' '";
    outside::CommandResult run = in_bash(words[0], lines, folder);
    EXPECT_TRUE(run.ok()) << run.output();
    return run.stdout_text;
  }

  outside::TempDir prefix_;
};

TEST_F(Completion, EachProgramsScriptRegistersIt) {
  outside::TempDir folder;
  const struct {
    const char* program;
    const char* registered;
  } cases[] = {
      {"folioglyph", "complete -F _folio_host folioglyph\n"},
      {"docpager", "complete -F _folio_host docpager\n"},
      {"folioprep", "complete -F _folioprep folioprep\n"},
  };
  for (const auto& test : cases) {
    outside::CommandResult run =
        in_bash(test.program, std::string("complete -p ") + test.program, folder.path());
    EXPECT_TRUE(run.ok()) << run.output();
    EXPECT_EQ(run.stdout_text, test.registered);
  }
}

TEST_F(Completion, CompletesOptionsValuesCommandsAndImages) {
  outside::TempDir folder;
  outside::write_file_bytes(folder.file("my.img"), std::string("x"));
  outside::write_file_bytes(folder.file("my.jnl"), std::string("x"));
  const struct {
    std::vector<std::string> words;
    const char* offered;
  } cases[] = {
      {{"folioglyph", "--par"}, "--partition "},
      {{"folioglyph", "--sc"}, "--scratch --screen "},
      {{"docpager", "--adapter", "c"}, "cga "},
      {{"folioglyph", "--journal", "my.j"}, "my.jnl "},
      {{"folioglyph", "--scratch", "my.i"}, "my.img "},
      {{"docpager", "m"}, "my.img my.jnl "},
      {{"folioprep", "ch"}, "changes check "},
      {{"folioprep", "check", "--j"}, "--json "},
      {{"folioprep", "pointer", "my.img", "--s"}, "--size "},
      {{"folioprep", "undo", "--"}, "--all --force --partition --run "},
      {{"folioprep", "undo", "my.jnl", "my."}, "my.img my.jnl "},
      {{"folioprep", "ap"}, "apply "},
      {{"folioprep", "apply", "--"}, "--cut-after-writes --journal --partition "},
      {{"folioglyph", "--scratch", "--changes", "my.j"}, "my.jnl "},
      // A value is not taken for a command.
      {{"folioprep", "--partition", "1", "po"}, "pointer "},
  };
  for (const auto& test : cases) {
    EXPECT_EQ(offered(test.words, folder.path()), test.offered) << test.words.back();
  }
}

// Every option the help lists is completed, so the two cannot drift apart.
TEST_F(Completion, OffersEveryOptionTheHelpLists) {
  outside::TempDir folder;
  // Group 2 is the name. A row starting "  -h, --help" yields both -h and --help, while the hyphen
  // inside a word is passed over because a space, a comma or the line's start must come first.
  const std::regex option(R"((^|[ ,])(--?[a-zA-Z][a-z-]*))");
  for (const char* program : {"folioglyph", "docpager"}) {
    const std::string all = offered({program, "-"}, folder.path());
    std::istringstream help(host::run_plain(program, {"--help"}).stdout_text);
    for (std::string line; std::getline(help, line);) {
      if (line.rfind("  -", 0) != 0) continue;  // option rows only
      for (std::sregex_iterator at(line.begin(), line.end(), option), end; at != end; ++at) {
        const std::string name = (*at)[2];
        // The space after the name keeps a longer option from passing for a shorter one that
        // begins it.
        EXPECT_NE(all.find(name + " "), std::string::npos) << program << " " << name;
      }
    }
  }
  // What folioprep offers depends on the command already typed, so the offers are gathered over
  // several commands and once without any.
  std::string prep_options;
  for (const char* command : {"pointer", "check", "undo", "changes", "apply"}) {
    prep_options += offered({"folioprep", command, "--"}, folder.path());
  }
  prep_options += offered({"folioprep", "-"}, folder.path());
  std::istringstream help(host::run_plain("folioprep", {"--help"}).stdout_text);
  for (std::string line; std::getline(help, line);) {
    if (line.rfind("  -", 0) != 0) continue;
    for (std::sregex_iterator at(line.begin(), line.end(), option), end; at != end; ++at) {
      const std::string name = (*at)[2];
      EXPECT_NE(prep_options.find(name + " "), std::string::npos) << "folioprep " << name;
    }
  }
}

// Each folioprep command is offered exactly the options its usage line in
// --help shows, which the parser reads from the same table.
TEST_F(Completion, OffersEachFolioprepCommandTheOptionsItsUsageShows) {
  outside::TempDir folder;
  std::istringstream help(host::run_plain("folioprep", {"--help"}).stdout_text);
  const std::regex usage_start(R"(^(usage: |       )folioprep ([a-z]+) )");
  // From "[--run N | --all]" this takes --run and --all.
  const std::regex bracketed(R"((?:\[| \| )(--[a-z][a-z-]*))");
  std::string command;
  std::map<std::string, std::set<std::string>> shown;
  // The first empty line ends the usage block; the option rows below it are not read.
  for (std::string line; std::getline(help, line) && !line.empty();) {
    std::smatch start;
    if (std::regex_search(line, start, usage_start)) {
      command = start[2];
      // Makes an empty set, so that a command without options is still counted and compared.
      shown[command];
    } else if (line.rfind("                         [", 0) != 0) {
      continue;  // a line of its own, not one that goes on
    }
    for (std::sregex_iterator at(line.begin(), line.end(), bracketed), end; at != end; ++at) {
      shown[command].insert((*at)[1]);
    }
  }
  // Were the usage layout to change so that usage_start matched nothing, the loop below would pass
  // without checking a thing; this count stops that. A new command changes the number.
  ASSERT_EQ(shown.size(), 6u);
  for (const auto& [name, options] : shown) {
    std::istringstream words(offered({"folioprep", name, "--"}, folder.path()));
    std::set<std::string> completed;
    for (std::string word; words >> word;) completed.insert(word);
    EXPECT_EQ(completed, options) << name;
  }
}

}  // namespace
