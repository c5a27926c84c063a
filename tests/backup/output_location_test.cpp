#include "backup/output_location.h"

#include <gtest/gtest.h>

#include <string>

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
