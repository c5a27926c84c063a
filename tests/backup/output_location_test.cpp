#include "backup/output_location.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "shared/file_names.h"

namespace {

using folioglyph::OutputLocation;

constexpr OutputLocation ALLOWED = OutputLocation::ALLOWED;
constexpr OutputLocation IN_ROOT = OutputLocation::IN_ROOT;

const char* text(OutputLocation location) {
  return location == ALLOWED ? "allowed" : "in root";
}

// Every row of the separator rule, its edge cases, and the resolved
// directory on top. Names are as cleaned (upper case, no blanks); the
// current drive is C.
TEST(OutputLocation, RuleOnTheLastSeparatorThenTheResolvedDirectory) {
  struct Case {
    const char* name;
    const char* local_dir;
    OutputLocation rule;   // the rule on the last separator alone
    OutputLocation final;  // with the resolved directory
  };
  const Case cases[] = {
      // No separator: refused only when started in the root.
      {"X.BU", "C:\\", IN_ROOT, IN_ROOT},
      {"X.BU", "C:\\WORK", ALLOWED, ALLOWED},
      {"POINTER", "C:\\", IN_ROOT, IN_ROOT},
      // A colon last: refused on the current drive, whatever its directory.
      {"C:X.BU", "C:\\", IN_ROOT, IN_ROOT},
      {"C:X.BU", "C:\\WORK", IN_ROOT, IN_ROOT},
      {"C:", "C:\\WORK", IN_ROOT, IN_ROOT},
      {"A:X.BU", "C:\\", ALLOWED, ALLOWED},
      // A backslash first: always refused.
      {"\\X.BU", "C:\\WORK", IN_ROOT, IN_ROOT},
      {"\\POINTER", "C:\\WORK", IN_ROOT, IN_ROOT},
      // A backslash right after a colon: refused on the current drive.
      {"C:\\X.BU", "C:\\WORK", IN_ROOT, IN_ROOT},
      {"A:\\X.BU", "C:\\WORK", ALLOWED, ALLOWED},
      // A backslash after anything else passes the rule ...
      {"SUB\\X.BU", "C:\\", ALLOWED, ALLOWED},
      {"C:\\SUB\\X.BU", "C:\\", ALLOWED, ALLOWED},
      {"\\SUB\\X.BU", "C:\\", ALLOWED, ALLOWED},  // only the last separator counts
      {"SUB\\", "C:\\", ALLOWED, ALLOWED},        // creation fails later
      {"..\\X.BU", "C:\\WORK\\DOCS", ALLOWED, ALLOWED},
      {".\\X.BU", "C:\\WORK", ALLOWED, ALLOWED},
      // ... but where the name really lands decides.
      {"..\\X.BU", "C:\\WORK", ALLOWED, IN_ROOT},
      {"..\\X.BU", "C:\\", ALLOWED, IN_ROOT},
      {"..\\POINTER", "C:\\WORK", ALLOWED, IN_ROOT},
      {"C:..\\POINTER", "C:\\WORK", ALLOWED, IN_ROOT},
      {"SUB\\..\\X.BU", "C:\\", ALLOWED, IN_ROOT},
      {"\\SUB\\..\\POINTER", "C:\\WORK", ALLOWED, IN_ROOT},
      {"..\\..\\X.BU", "C:\\WORK\\DOCS", ALLOWED, IN_ROOT},
      {".\\X.BU", "C:\\", ALLOWED, IN_ROOT},
      {"...\\X.BU", "C:\\WORK\\DOCS", ALLOWED, IN_ROOT},  // two levels up, as some DOS take it
      {"..\\SUB\\X.BU", "C:\\WORK", ALLOWED, ALLOWED},
      {"A:..\\X.BU", "C:\\WORK", ALLOWED, ALLOWED},  // another drive
      // DOS takes "/" for "\" too; the rule does not, the resolved check does.
      {"../X.BU", "C:\\WORK", ALLOWED, IN_ROOT},
      {"/X.BU", "C:\\WORK", ALLOWED, IN_ROOT},
      {"SUB/X.BU", "C:\\", IN_ROOT, IN_ROOT},
      {"C:/SUB/X.BU", "C:\\", IN_ROOT, IN_ROOT},
      // Empty after cleaning: creation fails with its own message.
      {"", "C:\\", ALLOWED, ALLOWED},
  };
  for (const Case& c : cases) {
    std::string trace = std::string(c.name) + " from " + c.local_dir;
    EXPECT_EQ(folioglyph::separator_rule(c.name, c.local_dir), c.rule)
        << trace << ": rule should say " << text(c.rule);
    EXPECT_EQ(folioglyph::output_location(c.name, c.local_dir), c.final)
        << trace << ": should be " << text(c.final);
  }
}

TEST(OutputLocation, NameFillingItsWholeBufferIsReadOnlyInsideIt) {
  std::string name(160, 'N');  // no terminator within the 160 bytes
  name[100] = '\\';
  EXPECT_EQ(folioglyph::output_location(name.c_str(), "C:\\WORK"), ALLOWED);
}

}  // namespace

// The back-up file named as POINTER itself, however typed (cleaned: upper
// case, no blanks), and names that only look like it.
TEST(OutputLocation, NamesThePointerFileHoweverTyped) {
  struct Case {
    const char* name;
    const char* local_dir;
    bool is_pointer;
  };
  const Case cases[] = {
      {"POINTER", "C:\\", true},
      {"\\POINTER", "C:\\WORK", true},
      {"C:\\POINTER", "C:\\WORK", true},
      {"C:POINTER", "C:\\", true},
      {"POINTER.", "C:\\", true},
      {"..\\POINTER", "C:\\WORK", true},
      {"/WORK/../POINTER", "C:\\WORK", true},
      {"POINTER", "C:\\WORK", false},  // \WORK\POINTER, another file
      {"\\WORK\\POINTER", "C:\\", false},
      {"POINTER.BU", "C:\\", false},
      {"POINTERS", "C:\\", false},
      {"A:\\POINTER", "C:\\", false},
      {"", "C:\\", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " from " + c.local_dir);
    char name[folioglyph::FILE_NAME_BYTES] = {};
    std::snprintf(name, sizeof name, "%s", c.name);
    EXPECT_EQ(folioglyph::names_pointer_file(name, c.local_dir), c.is_pointer);
  }
}

// D and C's output file inside the very directory they copy: the output's
// directory resolved as DOS resolves it, the target as the walk completed it.
TEST(OutputLocation, OutputInsideTheTargetDirectory) {
  struct Case {
    const char* name;
    const char* local_dir;
    const char* complete_path;
    bool inside;
  };
  const Case cases[] = {
      {"\\WORK\\X.BU", "C:\\", "C:\\WORK", true},
      {"X.BU", "C:\\WORK", "C:\\WORK", true},
      {".\\X.BU", "C:\\WORK", "C:\\WORK", true},
      {"C:X.BU", "C:\\WORK\\DOCS", "C:\\WORK\\DOCS", true},
      {"DOCS\\X.BU", "C:\\WORK", "C:\\WORK\\DOCS", true},
      {"..\\DOCS\\X.BU", "C:\\WORK\\DOCS", "C:\\WORK\\DOCS", true},
      {"/WORK/DOCS/X.BU", "C:\\", "C:\\WORK\\DOCS", true},
      {"\\WORK\\LONGNAMES\\X.BU", "C:\\", "C:\\WORK\\LONGNAME", true},  // DOS cuts to 8
      {"\\WORK\\X.BU", "C:\\", "C:\\WORK\\DOCS", false},
      {"\\WORK\\DOCS\\X.BU", "C:\\", "C:\\WORK", false},
      {"..\\X.BU", "C:\\WORK\\DOCS", "C:\\WORK\\DOCS", false},
      {"\\OUT\\X.BU", "C:\\", "C:\\WORK", false},
      {"A:\\WORK\\X.BU", "C:\\", "C:\\WORK", false},
      {"\\WORKS\\X.BU", "C:\\", "C:\\WORK", false},
      {"", "C:\\WORK", "C:\\WORK", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " from " + c.local_dir + " for " + c.complete_path);
    char name[folioglyph::FILE_NAME_BYTES] = {};
    std::snprintf(name, sizeof name, "%s", c.name);
    EXPECT_EQ(folioglyph::output_in_directory(name, c.local_dir, c.complete_path), c.inside);
  }
}
