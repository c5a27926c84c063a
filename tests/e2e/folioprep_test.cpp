// folioprep: the demo volume, installing the POINTER file on images that
// mkfs.fat and mtools made, and telling its states apart by exit status.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "machine/prep/pointer_prep.h"
#include "support/host_run.h"
#include "support/outside_tools.h"

namespace {

// Exit statuses of check. Status 2 is not among them: the tests below expect it for refused runs
// and bad command lines, so a verdict on the image differs from an error.
constexpr int READY = 0, MISSING = 1, LEFT_DIVERTED = 3, UNUSABLE = 4;
// On a 1.44 MB FAT12 floppy the root directory follows one boot sector and two FATs of nine
// sectors: 1 + 2 * 9 = 19 sectors, so byte 9728. Another geometry needs another offset.
constexpr size_t ROOT_OFFSET_1440K = 19 * 512;

std::string signature() {
  return std::string(machine::prep::POINTER_SIGNATURE_TEXT);
}

// Offset in the image of the root entry named name11, or npos.
size_t root_entry_offset(const std::vector<uint8_t>& image, const std::string& name11) {
  // The root directory has 224 slots of 32 bytes, so the image must hold at least 9728 + 7168 =
  // 16896 bytes. Slot 2, for example, starts at 9792.
  for (size_t slot = 0; slot < 224; ++slot) {
    size_t at = ROOT_OFFSET_1440K + slot * 32;
    // The name is compared as it lies on disk: eight bytes plus three for the extension, padded
    // with spaces and without a dot. "WORK" without its padding would match no slot.
    if (std::string(image.begin() + at, image.begin() + at + 11) == name11) return at;
  }
  return std::string::npos;
}

TEST(Folioprep, DemoVolumeIsCleanAndReady) {
  outside::TempDir dir;
  const std::string image = dir.file("demo.img");
  ASSERT_TRUE(host::run_plain("folioprep", {"demo", image}).ok());
  EXPECT_TRUE(outside::fsck_fat_clean(image).ok()) << outside::fsck_fat_clean(image).output();
  EXPECT_EQ(host::run_plain("folioprep", {"check", image}).exit_status, READY);
  std::vector<uint8_t> pointer = outside::mtype(image, "\\POINTER");
  // An assertion, not an expectation, because the next line takes begin() + 77 and needs that many
  // bytes to be there.
  ASSERT_GE(pointer.size(), 65536u);
  EXPECT_EQ(std::string(pointer.begin(), pointer.begin() + 77), signature());
  EXPECT_EQ(outside::mdir_names(image, "\\MANY").size(), 642u);  // 640 files, . and ..
  EXPECT_FALSE(host::run_plain("folioprep", {"demo", image}).ok()) << "never overwrites";
}

TEST(Folioprep, PointerMakesAnMkfsImageUsable) {
  outside::TempDir dir;
  const std::string image = dir.file("plain.img");
  ASSERT_TRUE(outside::mkfs_fat(image, 1440, {"-F", "12"}).ok());
  ASSERT_TRUE(outside::mmd(image, "\\WORK").ok());
  outside::write_file_bytes(dir.file("a.txt"), std::string("hello\r\n"));
  ASSERT_TRUE(outside::mcopy_in(image, dir.file("a.txt"), "\\WORK\\A.TXT").ok());
  EXPECT_EQ(host::run_plain("folioprep", {"check", image}).exit_status, MISSING);

  outside::CommandResult installed = host::run_plain("folioprep", {"pointer", image});
  ASSERT_TRUE(installed.ok()) << installed.output();
  EXPECT_EQ(host::run_plain("folioprep", {"check", image}).exit_status, READY);
  EXPECT_TRUE(outside::fsck_fat_clean(image).ok()) << outside::fsck_fat_clean(image).output();
  EXPECT_EQ(outside::mtype(image, "\\WORK\\A.TXT"), outside::read_file_bytes(dir.file("a.txt")));

  // Bytes 16-17 already hold its own start cluster.
  std::vector<uint8_t> bytes = outside::read_file_bytes(image);
  // In a FAT directory entry the low word of the start cluster lies at offset 26. The copy at 16
  // still tells the file's own clusters once offset 26 has been diverted.
  size_t entry = root_entry_offset(bytes, "POINTER    ");
  ASSERT_NE(entry, std::string::npos);
  EXPECT_EQ(bytes[entry + 16], bytes[entry + 26]);
  EXPECT_EQ(bytes[entry + 17], bytes[entry + 27]);

  // folioglyph then reaches its main menu and leaves it with the image unchanged.
  outside::TempDir run_dir;
  host::Run run = host::run_program("folioglyph", {image}, "x", run_dir);
  EXPECT_EQ(run.exit_status, 0) << run.stderr_text;
  EXPECT_EQ(outside::read_file_bytes(image), bytes);
}

TEST(Folioprep, CheckTellsLeftDivertedAndPointerRepairsIt) {
  outside::TempDir dir;
  const std::string image = dir.file("demo.img");
  ASSERT_TRUE(host::run_plain("folioprep", {"demo", image}).ok());
  const std::vector<std::string> work_before = outside::mdir_names(image, "\\WORK");
  std::vector<uint8_t> bytes = outside::read_file_bytes(image);
  size_t pointer = root_entry_offset(bytes, "POINTER    ");
  size_t work = root_entry_offset(bytes, "WORK       ");
  ASSERT_NE(pointer, std::string::npos);
  ASSERT_NE(work, std::string::npos);
  // As a run stopped while diverted leaves it: the start cluster is WORK's.
  bytes[pointer + 26] = bytes[work + 26];
  bytes[pointer + 27] = bytes[work + 27];
  // The saved cluster at offset 16 is left as it was. Both entries now lead to WORK's first
  // cluster, so an install that wrote through POINTER's start cluster would overwrite that
  // directory.
  ASSERT_TRUE(outside::write_file_bytes(image, bytes));
  EXPECT_EQ(host::run_plain("folioprep", {"check", image}).exit_status, LEFT_DIVERTED);

  ASSERT_TRUE(host::run_plain("folioprep", {"pointer", image}).ok());
  EXPECT_EQ(host::run_plain("folioprep", {"check", image}).exit_status, READY);
  // Two entries sharing a start cluster are a cross-link that fsck would report, so a clean result
  // shows that POINTER has its own chain back.
  EXPECT_TRUE(outside::fsck_fat_clean(image).ok()) << outside::fsck_fat_clean(image).output();
  EXPECT_EQ(outside::mdir_names(image, "\\WORK"), work_before) << "WORK is intact";
}

TEST(Folioprep, ForeignPointerFileIsReportedAndLeftAlone) {
  outside::TempDir dir;
  const std::string image = dir.file("foreign.img");
  ASSERT_TRUE(outside::mkfs_fat(image, 1440, {"-F", "12"}).ok());
  outside::write_file_bytes(dir.file("POINTER"), std::string("somebody's own file\r\n"));
  ASSERT_TRUE(outside::mcopy_in(image, dir.file("POINTER"), "\\POINTER").ok());
  const std::vector<uint8_t> before = outside::read_file_bytes(image);
  EXPECT_EQ(host::run_plain("folioprep", {"check", image}).exit_status, UNUSABLE);
  outside::CommandResult refused = host::run_plain("folioprep", {"pointer", image});
  EXPECT_EQ(refused.exit_status, 2);
  EXPECT_NE(refused.stderr_text.find("not one of ours"), std::string::npos) << refused.output();
  EXPECT_EQ(outside::read_file_bytes(image), before);
}

// check --json as a script reads it: parsed by Python's json module, one
// line of the fields a script would look at.
std::string parsed_check_json(const std::string& image, int& exit_status) {
  // Optional fields are read with get(), so an image without POINTER prints [] 0 None instead of
  // raising KeyError. Of the chain, the line has just the first cluster and the count.
  const char* const READER =
      "import json, sys\n"
      "d = json.loads(sys.stdin.read())\n"
      "p, v = d['pointer'], d['volume']\n"
      "c = p.get('clusters', [])\n"
      "print(d['image'] == sys.argv[1], d['status'], p['state'], c[:1], len(c),\n"
      "      p.get('size_bytes'), 'problem' in p, v['fat_type'], v['total_sectors'],\n"
      "      v['bytes_per_sector'] * v['sectors_per_cluster'] == v['cluster_size_bytes'])\n";
  // The shell gets the program as $0, the image as $1 and the script as $2. It saves check's
  // status in s before Python runs and exits with it if the script succeeds; if the JSON does not
  // parse, && skips that exit and Python's own failure status comes back.
  outside::CommandResult run =
      outside::run_command({"sh", "-c",
                            "\"$0\" check --json \"$1\" > \"$1.json\"; s=$?; python3 -c \"$2\" "
                            "\"$1\" < \"$1.json\" && exit $s",
                            host::program_path("folioprep"), image, READER});
  exit_status = run.exit_status;
  EXPECT_TRUE(run.stderr_text.empty()) << run.stderr_text;
  return run.stdout_text;
}

TEST(Folioprep, CheckJsonGivesStateClustersGeometryAndStatus) {
  outside::TempDir dir;
  // An odd name, to be quoted as JSON wants it.
  const std::string ready = dir.file("my \"demo\" \\ copy.img");
  ASSERT_TRUE(host::run_plain("folioprep", {"demo", ready}).ok());
  std::vector<uint8_t> bytes = outside::read_file_bytes(ready);
  const size_t pointer = root_entry_offset(bytes, "POINTER    ");
  const size_t work = root_entry_offset(bytes, "WORK       ");
  ASSERT_NE(pointer, std::string::npos);
  const unsigned own = bytes[pointer + 26] | bytes[pointer + 27] << 8;
  bytes[pointer + 26] = bytes[work + 26];
  bytes[pointer + 27] = bytes[work + 27];
  const std::string diverted = dir.file("diverted.img");
  ASSERT_TRUE(outside::write_file_bytes(diverted, bytes));
  const std::string missing = dir.file("missing.img");
  ASSERT_TRUE(outside::mkfs_fat(missing, 1440, {"-F", "12"}).ok());
  const std::string foreign = dir.file("foreign.img");
  ASSERT_TRUE(outside::mkfs_fat(foreign, 1440, {"-F", "12"}).ok());
  outside::write_file_bytes(dir.file("POINTER"), std::string("somebody's own file\r\n"));
  ASSERT_TRUE(outside::mcopy_in(foreign, dir.file("POINTER"), "\\POINTER").ok());

  // Python prints the one-element list c[:1] as [N]. The ready and the diverted image share it,
  // because a diverted POINTER is still listed with its own clusters.
  std::string first = "[";
  first += std::to_string(own);
  first += ']';
  const struct {
    std::string image;
    int status;
    // In the order READER prints. 65536 bytes are 128 clusters of 512; the foreign file's 21 bytes
    // take one cluster, number 2, the first that a FAT has for data.
    std::string fields;
  } cases[] = {
      {ready, READY, "True 0 ready " + first + " 128 65536 False FAT12 2880 True\n"},
      // Left diverted: the clusters are those of its own data, from the saved cluster.
      {diverted, LEFT_DIVERTED,
       "True 3 left_diverted " + first + " 128 65536 False FAT12 2880 True\n"},
      {missing, MISSING, "True 1 missing [] 0 None False FAT12 2880 True\n"},
      {foreign, UNUSABLE, "True 4 unusable [2] 1 21 True FAT12 2880 True\n"},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.image);
    // A value no process exits with. The call below has to come before the status is compared,
    // because it fills it in.
    int status = -1;
    EXPECT_EQ(parsed_check_json(test.image, status), test.fields);
    EXPECT_EQ(status, test.status);
  }
  // Only check takes it.
  outside::CommandResult refused = host::run_plain("folioprep", {"pointer", missing, "--json"});
  EXPECT_EQ(refused.exit_status, 2);
  EXPECT_NE(refused.stderr_text.find("does not go with 'pointer'"), std::string::npos)
      << refused.stderr_text;
}

TEST(Folioprep, PointerCarriesTheRunsTimeAndTheDemoItsFixedStamp) {
  outside::TempDir dir;
  const std::string image = dir.file("plain.img");
  ASSERT_TRUE(outside::mkfs_fat(image, 1440, {"-F", "12"}).ok());
  // 2031-07-14 13:45:30: time 0x6DAF, date 0x66EE.
  ASSERT_TRUE(
      host::run_plain("folioprep", {"pointer", image, "--clock", "2031-07-14T13:45:30"}).ok());
  std::vector<uint8_t> bytes = outside::read_file_bytes(image);
  size_t entry = root_entry_offset(bytes, "POINTER    ");
  ASSERT_NE(entry, std::string::npos);
  // Offset 22 has the time word and 24 the date word, low byte first. The time is 13 * 2048 + 45 *
  // 32 + 30 / 2 = 28079, or 0x6DAF; the date is (2031 - 1980) * 512 + 7 * 32 + 14 = 26350, or
  // 0x66EE.
  EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + entry + 22, bytes.begin() + entry + 26),
            (std::vector<uint8_t>{0xAF, 0x6D, 0xEE, 0x66}));

  // Without --clock, the time of the run: not the demo's fixed stamp.
  ASSERT_TRUE(host::run_plain("folioprep", {"pointer", image, "--size", "131072"}).ok());
  // The image is read again but the entry is not looked up again, which counts on the larger
  // POINTER keeping its root slot.
  bytes = outside::read_file_bytes(image);
  // Byte 25 is the high byte of the date: seven bits of years since 1980, then the top bit of the
  // month. For instance, 0x66 >> 1 = 51 means 2031.
  EXPECT_GE(bytes[entry + 25] >> 1, 2026 - 1980) << "a year of this decade or later";
  EXPECT_NE(std::vector<uint8_t>(bytes.begin() + entry + 22, bytes.begin() + entry + 26),
            (std::vector<uint8_t>{0xAF, 0x6D, 0xEE, 0x66}));

  const std::string first = dir.file("demo1.img"), second = dir.file("demo2.img");
  ASSERT_TRUE(host::run_plain("folioprep", {"demo", first}).ok());
  ASSERT_TRUE(host::run_plain("folioprep", {"demo", second}).ok());
  std::vector<uint8_t> demo = outside::read_file_bytes(first);
  EXPECT_EQ(demo, outside::read_file_bytes(second)) << "the demo volume repeats byte for byte";
  // The date word expected below is (2026 - 1980) * 512 + 1 * 32 + 1 = 23585, or 0x5C21, stored as
  // 21 5C. Midnight is a time word of zero.
  size_t demo_entry = root_entry_offset(demo, "POINTER    ");
  ASSERT_NE(demo_entry, std::string::npos);
  // 2026-01-01 00:00:00.
  EXPECT_EQ(std::vector<uint8_t>(demo.begin() + demo_entry + 22, demo.begin() + demo_entry + 26),
            (std::vector<uint8_t>{0x00, 0x00, 0x21, 0x5C}));
}

TEST(Folioprep, BadCommandLinesAreErrors) {
  for (const std::vector<std::string>& arguments :
       std::vector<std::vector<std::string>>{{},
                                             {"demo"},
                                             {"frobnicate", "x.img"},
                                             {"check", "/nonexistent/x.img"},
                                             {"pointer", "x.img", "--size", "lots"}}) {
    outside::CommandResult run = host::run_plain("folioprep", arguments);
    // An image that cannot be opened also gives 2, not check's UNUSABLE.
    EXPECT_EQ(run.exit_status, 2) << run.output();
    EXPECT_FALSE(run.stderr_text.empty());
  }
}

}  // namespace
