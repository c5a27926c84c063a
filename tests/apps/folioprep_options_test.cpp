/*
 * Checks that the option table, the command table and the option lookup agree, and that each
 * option's store function takes or refuses values as it should. The first tests walk the tables
 * themselves, so a new row is checked without a change here. The later ones use fixed names and
 * values. A store function answers with nothing when it takes the value and with the refusal's
 * text when it does not.
 */
#include "apps/folioprep_options.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace apps {
namespace {

// The option names a command's usage line shows.
std::set<std::string> usage_names(const FolioprepCommand& command) {
  std::set<std::string> names;
  std::string name;
  // The blank added at the end closes the last name, which would otherwise be lost. "--run|--all"
  // gives --run and --all.
  for (char c : std::string(command.usage_options) + " ") {
    if (c == ' ' || c == '|') {
      // Separators side by side leave an empty name, which is dropped.
      if (!name.empty()) names.insert(name);
      name.clear();
    } else {
      name += c;
    }
  }
  return names;
}

// The usage lines and the parser read two tables: held here to name the
// same options for each command.
TEST(FolioprepOptions, EachCommandsUsageNamesExactlyTheOptionsThatGoWithIt) {
  for (const FolioprepCommand& command : folioprep_commands()) {
    std::set<std::string> going;
    for (const FolioprepOption& option : folioprep_option_table()) {
      if (!option.answers && option.commands.contains(command.command)) {
        going.insert(std::string(option.name));
      }
    }
    // Comparing whole sets catches a name missing on either side.
    EXPECT_EQ(usage_names(command), going) << command.name;
    for (const std::string& name : usage_names(command)) {
      EXPECT_NE(find_folioprep_option(name), nullptr) << command.name << " " << name;
    }
  }
}

// An option with no row of its own in --help is told in its command's lines.
TEST(FolioprepOptions, EveryOptionIsListedOrToldWithItsCommand) {
  for (const FolioprepOption& option : folioprep_option_table()) {
    if (!option.help.empty()) continue;
    bool told = false;
    for (const FolioprepCommand& command : folioprep_commands()) {
      if (option.commands.contains(command.command)) {
        // One command that goes with the option and tells of it is enough.
        told = told || command.help.find(option.name) != std::string_view::npos;
      }
    }
    EXPECT_TRUE(told) << option.name;
  }
}

TEST(FolioprepOptions, FoundByLongNameAndShortForm) {
  ASSERT_NE(find_folioprep_option("--size"), nullptr);
  EXPECT_EQ(find_folioprep_option("--size")->name, "--size");
  ASSERT_NE(find_folioprep_option("-h"), nullptr);
  EXPECT_EQ(find_folioprep_option("-h")->name, "--help");
  ASSERT_NE(find_folioprep_option("-V"), nullptr);
  EXPECT_EQ(find_folioprep_option("-V")->name, "--version");
  // Near misses: a short form that is not in the table, a name cut short, a value joined on,
  // missing dashes, dashes alone and two short forms run together. Only a whole name matches.
  for (const char* none : {"-s", "--siz", "--size=5", "size", "-", "--", "-hV", ""}) {
    EXPECT_EQ(find_folioprep_option(none), nullptr) << none;
  }
}

// A value folioprep reads itself is refused in its rule's words, naming it.
TEST(FolioprepOptions, ARefusedValueBeginsWithTheRule) {
  for (const FolioprepOption& option : folioprep_option_table()) {
    if (option.rule.empty()) continue;
    ASSERT_TRUE(option.takes_value()) << option.name;
    FolioprepOptions options;
    // Each option with a rule must refuse 0. A new option whose rule allows 0 would fail here and
    // needs another value.
    const std::optional<std::string> refusal = option.store(options, "0");
    ASSERT_TRUE(refusal) << option.name;
    EXPECT_EQ(*refusal, std::string(option.rule) + ", not '0'");
  }
}

TEST(FolioprepOptions, NumbersAreTakenWithinTheirBoundsOnly) {
  struct Case {
    const char* name;
    const char* value;
    bool taken;
  };
  // The bounds are tried on both sides: 4294967295 is the largest 32-bit number and 255 the
  // largest 8-bit one, and DOS dates begin with 1980.
  for (const Case& c : std::vector<Case>{{"--size", "1", true},
                                         {"--size", "4294967295", true},
                                         {"--size", "4294967296", false},
                                         {"--size", "-1", false},
                                         {"--size", "", false},
                                         {"--size", "12x", false},
                                         {"--partition", "1", true},
                                         {"--partition", "255", true},
                                         {"--partition", "256", false},
                                         {"--run", "4294967295", true},
                                         {"--run", "0", false},
                                         {"--cut-after-writes", "1", true},
                                         {"--cut-after-writes", "0", false},
                                         {"--clock", "1980-01-01T00:00:00", true},
                                         {"--clock", "1979-12-31T23:59:59", false}}) {
    FolioprepOptions options;
    // The found option is used at once, so each name in the cases must be in the table.
    const std::optional<std::string> refusal =
        find_folioprep_option(c.name)->store(options, c.value);
    EXPECT_EQ(!refusal, c.taken) << c.name << " " << c.value << ": " << refusal.value_or("");
  }
}

}  // namespace
}  // namespace apps
