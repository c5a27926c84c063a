/*
 * Drives parse_host_options with argument lists and checks what comes back in ParsedOptions:
 * filled options when ok() holds, otherwise an error of one line. Good input is covered by the
 * defaults, by one long command line that sets many options at once, and by a walk over
 * host_option_table that pairs each option taking a value with an entry of SAMPLE_VALUES. Bad
 * input is a table of argument lists with a part of the message each must give. A new option that
 * takes a value therefore needs a sample here before the tests pass.
 */
#include "machine/host/host_options.h"

#include <gtest/gtest.h>

#include <map>

#include "machine/host/host_option_table.h"

namespace machine::host {
namespace {

// Takes the list by value so that a test can write it in braces. The list starts at the first
// argument, without the program's name.
ParsedOptions parse(std::vector<std::string> arguments) {
  return parse_host_options(arguments);
}

// SmallForms leans on these defaults: its rows expect version 7.10 and the root directory wherever
// their own option leaves them alone.
TEST(HostOptions, DefaultsWithoutArguments) {
  ParsedOptions parsed = parse({});
  ASSERT_TRUE(parsed.ok()) << parsed.error;
  const HostOptions& options = parsed.options;
  EXPECT_EQ(options.request, Request::RUN);
  EXPECT_FALSE(options.image_path);
  EXPECT_FALSE(options.headless());
  EXPECT_EQ(options.machine.drive_letter, 'C');
  EXPECT_EQ(options.machine.start_directory, "\\");
  EXPECT_EQ(options.machine.dos_major, 7);
  EXPECT_EQ(options.machine.dos_minor, 10);
  EXPECT_EQ(options.machine.adapter, Adapter::VGA);
  EXPECT_EQ(options.machine.conventional_memory_kb, 600u);
}

// Mixes the forms on purpose: --screen is joined to its value by '=', the others stand apart from
// theirs, and the image comes last. Some values are changed on the way in: slashes become
// backslashes and the drive letter becomes upper case, while the directory's letters keep their
// case.
TEST(HostOptions, EveryOptionReachesItsPlace) {
  ParsedOptions parsed = parse({"--partition",
                                "2",
                                "--cwd",
                                "/work/docs",
                                "--drive",
                                "d",
                                "--dos-version",
                                "6.22",
                                "--adapter",
                                "CGA",
                                "--keys",
                                "k.txt",
                                "--screen=s.txt",
                                "--trace",
                                "t.jsonl",
                                "--io-log",
                                "io.log",
                                "--win-enhanced",
                                "--memory-kb",
                                "128",
                                "--refuse-lock",
                                "--refuse-unlock",
                                "--read-error",
                                "19",
                                "--read-error",
                                "20:800c",
                                "--write-error",
                                "33:0x0201",
                                "--disk-full",
                                "--cut-after-writes",
                                "7",
                                "--clock",
                                "2024-02-29T23:59:58",
                                "disk.img"});
  ASSERT_TRUE(parsed.ok()) << parsed.error;
  const HostOptions& options = parsed.options;
  const MachineConfig& machine = options.machine;
  EXPECT_EQ(options.image_path, "disk.img");
  EXPECT_EQ(options.partition, 2);
  EXPECT_EQ(machine.start_directory, "\\work\\docs");
  EXPECT_EQ(machine.drive_letter, 'D');
  EXPECT_EQ(machine.dos_major, 6);
  // The minor number counts in hundredths: ".22" gives 22, and in SmallForms "7.1" gives 10, the
  // same as 7.10.
  EXPECT_EQ(machine.dos_minor, 22);
  EXPECT_EQ(machine.adapter, Adapter::CGA);
  EXPECT_EQ(options.keys_path, "k.txt");
  EXPECT_EQ(options.screen_path, "s.txt");
  EXPECT_EQ(options.trace_path, "t.jsonl");
  EXPECT_EQ(options.io_log_path, "io.log");
  EXPECT_TRUE(machine.windows_enhanced_mode);
  EXPECT_EQ(machine.conventional_memory_kb, 128u);
  EXPECT_TRUE(machine.refuse_lock);
  EXPECT_TRUE(machine.refuse_unlock);
  // A repeated --read-error adds to the list in the order given. It has to be an ASSERT, because
  // the next lines index the list.
  ASSERT_EQ(machine.read_errors.size(), 2u);
  EXPECT_EQ(machine.read_errors[0].sector, 19u);
  // A sector without a code takes the default; the code after the colon is hexadecimal with or
  // without a mark, so "800c", "0x0201" and "13h" are all read.
  EXPECT_EQ(machine.read_errors[0].code, DEFAULT_READ_ERROR_CODE);
  EXPECT_EQ(machine.read_errors[1].sector, 20u);
  EXPECT_EQ(machine.read_errors[1].code, 0x800C);
  ASSERT_EQ(machine.write_errors.size(), 1u);
  EXPECT_EQ(machine.write_errors[0].sector, 33u);
  EXPECT_EQ(machine.write_errors[0].code, 0x0201);
  EXPECT_TRUE(machine.disk_full);
  EXPECT_EQ(machine.cut_after_writes, 7u);
  ASSERT_TRUE(machine.clock);
  // 2024 is a leap year, so 29 February is accepted here; the same day in 2023 is among the
  // refused command lines.
  EXPECT_EQ(machine.clock->year, 2024);
  EXPECT_EQ(machine.clock->month, 2);
  EXPECT_EQ(machine.clock->day, 29);
  EXPECT_EQ(machine.clock->hour, 23);
  EXPECT_EQ(machine.clock->minute, 59);
  EXPECT_EQ(machine.clock->second, 58);
}

TEST(HostOptions, SmallForms) {
  // Each row gives the whole expectation, so an option that also disturbed a neighbouring setting
  // would show. A write_code of 0 means that the row asks for no write error.
  struct Case {
    std::vector<std::string> arguments;
    uint8_t dos_major, dos_minor;
    std::string directory;
    uint16_t write_code;
  };
  const Case cases[] = {
      {{"--dos-version", "7.1"}, 7, 10, "\\", 0},
      {{"--dos-version=5.0"}, 5, 0, "\\", 0},
      {{"--cwd", "WORK"}, 7, 10, "\\WORK", 0},
      {{"--cwd", "\\A\\B"}, 7, 10, "\\A\\B", 0},
      {{"--write-error", "5"}, 7, 10, "\\", DEFAULT_WRITE_ERROR_CODE},
      {{"--write-error", "5:13h"}, 7, 10, "\\", 0x13},
  };
  for (const Case& test : cases) {
    ParsedOptions parsed = parse(test.arguments);
    ASSERT_TRUE(parsed.ok()) << test.arguments[0] << ": " << parsed.error;
    EXPECT_EQ(parsed.options.machine.dos_major, test.dos_major) << test.arguments[0];
    EXPECT_EQ(parsed.options.machine.dos_minor, test.dos_minor) << test.arguments[0];
    EXPECT_EQ(parsed.options.machine.start_directory, test.directory) << test.arguments[0];
    if (test.write_code != 0) {
      // at() throws on an empty list, so an option that got lost fails the test instead of reading
      // past the end.
      EXPECT_EQ(parsed.options.machine.write_errors.at(0).code, test.write_code);
    }
  }
}

// After "--" an argument that begins with dashes is the image's name, not an unknown option.
TEST(HostOptions, DoubleDashEndsOptions) {
  ParsedOptions parsed = parse({"--", "--odd-name.img"});
  ASSERT_TRUE(parsed.ok()) << parsed.error;
  EXPECT_EQ(parsed.options.image_path, "--odd-name.img");
}

// A request for help or the version wins over an unknown option on either side of it, and the
// result counts as ok. The last line shows the limit: after "--" the same "-h" is an image name.
TEST(HostOptions, HelpAndVersionAnswerFirst) {
  EXPECT_EQ(parse({"--bogus", "--help"}).options.request, Request::HELP);
  EXPECT_EQ(parse({"--bogus", "-h"}).options.request, Request::HELP);
  EXPECT_EQ(parse({"--version"}).options.request, Request::VERSION);
  EXPECT_EQ(parse({"-V", "--bogus"}).options.request, Request::VERSION);
  EXPECT_TRUE(parse({"--bogus", "--help"}).ok());
  EXPECT_EQ(parse({"--", "-h"}).options.image_path, "-h");
}

// A good value for every option of the table: an option added to the table
// without one here fails, so each is parsed in both forms.
const std::map<std::string, std::string> SAMPLE_VALUES = {
    {"--partition", "5"},
    {"--cwd", "\\A\\B\\..\\C"},
    {"--drive", "D:"},
    {"--dos-version", "6.22"},
    {"--adapter", "mono"},
    {"--keys", "k"},
    {"--screen", "s"},
    {"--trace", "t"},
    {"--io-log", "io"},
    {"--journal", "undo.jnl"},
    {"--changes", "try.chg"},
    {"--memory-kb", "0"},
    {"--read-error", "3:0x800c"},
    {"--write-error", "4"},
    {"--cut-after-writes", "1"},
    {"--clock", "2107-12-31T23:59:59"},
};

// The samples have to pass the parser's own checks, some of them at an edge: the path \A\B\..\C
// goes down two, up one and down again without leaving the root, and 2107 is the last year a DOS
// date can hold (1980 + 127).
TEST(HostOptions, EveryTableRowParses) {
  for (const HostOption& option : host_option_table()) {
    const std::string name(option.name);
    if (!option.takes_value()) {
      EXPECT_TRUE(parse({name}).ok()) << name;
      // An option without a value must refuse one that is joined to it, rather than drop it.
      EXPECT_FALSE(parse({name + "=1"}).ok()) << name;
      continue;
    }
    auto sample = SAMPLE_VALUES.find(name);
    // Must stop the test here, since the entry is dereferenced below.
    ASSERT_NE(sample, SAMPLE_VALUES.end()) << name << " has no sample value in this test";
    // --trace goes only with --keys, --changes only with --scratch.
    std::vector<std::string> keys = {"--keys", "k"};
    if (name == "--changes") keys.push_back("--scratch");
    // Both lists begin with the companions, so the pairing rules cannot be what fails. For --keys
    // itself the option then comes twice, which must parse too.
    std::vector<std::string> apart = keys, joined = keys;
    apart.insert(apart.end(), {name, sample->second});
    joined.push_back(name + "=" + sample->second);
    EXPECT_TRUE(parse(apart).ok()) << name << ": " << parse(apart).error;
    EXPECT_TRUE(parse(joined).ok()) << name << ": " << parse(joined).error;
    // Given alone, --trace and --changes also lack their companion option; the missing value has
    // to be reported first.
    ParsedOptions missing = parse({name});
    EXPECT_EQ(missing.error, name + " needs a value (see --help)");
  }
}

// The number after the mark is in bytes and must be a multiple of 512: 32256 is 63 * 512.
TEST(HostOptions, ImageAtOffset) {
  ParsedOptions parsed = parse({"disk.img@@32256"});
  ASSERT_TRUE(parsed.ok()) << parsed.error;
  EXPECT_EQ(parsed.options.image_path, "disk.img");
  EXPECT_EQ(parsed.options.image_offset_bytes, 32256u);
  // The last mark counts, as in a folder whose name holds one.
  parsed = parse({"a@@b/disk.img@@0"});
  ASSERT_TRUE(parsed.ok()) << parsed.error;
  EXPECT_EQ(parsed.options.image_path, "a@@b/disk.img");
  EXPECT_EQ(parsed.options.image_offset_bytes, 0u);
  // Without a mark the offset stays empty, which is distinct from the offset 0 given just above.
  EXPECT_FALSE(parse({"disk.img"}).options.image_offset_bytes);
}

struct ErrorCase {
  std::vector<std::string> arguments;
  std::string part;  // a part of the message
};

// Many rows sit just outside a range: partitions 0 and 256, 641 KB, hour 24, and the last second
// before 1980, where DOS dates begin. Others break a pairing rule or the form of a value. The
// climbing paths are refused at the step that leaves the root, whatever follows: in
// A/./../../LONGER-NAMES the depth goes 1, 1, 0 and then below 0.
TEST(HostOptions, BadCommandLinesGiveOneLine) {
  const ErrorCase cases[] = {
      {{"--bogus"}, "unknown option '--bogus' (see --help)"},
      {{"-x"}, "unknown option '-x' (see --help)"},
      {{"a.img", "b.img"}, "only one IMAGE"},
      {{"--trace", "t.jsonl"}, "--trace needs --keys"},
      {{"--scratch", "--journal", "undo.jnl"}, "--scratch and --journal do not go together"},
      {{"--journal="}, "--journal takes a file name"},
      {{"--changes", "try.chg"}, "--changes needs --scratch"},
      {{"--journal", "undo.jnl", "--changes", "try.chg"}, "--changes needs --scratch"},
      {{"--scratch", "--changes="}, "--changes takes a file name"},
      {{"--keys"}, "--keys needs a value (see --help)"},
      {{"--keys="}, "--keys takes a file name"},
      {{"--partition", "0"}, "--partition"},
      {{"--partition", "256"}, "--partition"},
      {{"--partition", "x"}, "--partition"},
      {{"--drive", "CD"}, "--drive"},
      {{"--drive", "1"}, "--drive"},
      {{"--dos-version", "7"}, "--dos-version"},
      {{"--dos-version", "7.100"}, "--dos-version"},
      {{"--dos-version", "x.1"}, "--dos-version"},
      {{"--adapter", "ega"}, "--adapter takes vga, cga or mono, not 'ega'"},
      {{"--memory-kb", "641"}, "--memory-kb"},
      {{"--memory-kb", "-1"}, "--memory-kb"},
      {{"--read-error", "x"}, "--read-error"},
      {{"--read-error", "5:"}, "--read-error"},
      {{"--read-error", "5:12345"}, "--read-error"},
      {{"--write-error", "5:zz"}, "--write-error"},
      {{"--cut-after-writes", "0"}, "--cut-after-writes"},
      {{"--clock", "2024-02-30T00:00:00"}, "--clock"},
      {{"--clock", "2023-02-29T00:00:00"}, "--clock"},
      {{"--clock", "1979-12-31T23:59:59"}, "--clock"},
      {{"--clock", "2024-01-01 00:00:00"}, "--clock"},
      {{"--clock", "2024-01-01T24:00:00"}, "--clock"},
      {{"--cwd", "C:\\WORK"}, "--cwd takes a path without drive"},
      {{"--disk-full=yes"}, "--disk-full takes no value"},
      {{"--cwd", ".."}, "climbs above the root"},
      {{"--cwd", "\\A\\..\\..\\B"}, "climbs above the root"},
      {{"--cwd", "A/./../../LONGER-NAMES/THAT-RUN/PAST"}, "climbs above the root"},
      {{"disk.img@@1000"}, "multiple of 512"},
      {{"disk.img@@"}, "multiple of 512"},
      {{"disk.img@@-512"}, "multiple of 512"},
      {{"@@512"}, "multiple of 512"},
      {{"--partition", "1", "disk.img@@512"}, "--partition and IMAGE@@OFFSET"},
  };
  for (const ErrorCase& test : cases) {
    ParsedOptions parsed = parse(test.arguments);
    ASSERT_FALSE(parsed.ok()) << test.arguments[0];
    // The part is searched for, not compared, so rows that give just the option's name leave the
    // rest of the wording free.
    EXPECT_NE(parsed.error.find(test.part), std::string::npos)
        << test.arguments[0] << " gave: " << parsed.error;
    EXPECT_EQ(parsed.error.find('\n'), std::string::npos) << parsed.error;
  }
}

}  // namespace
}  // namespace machine::host
