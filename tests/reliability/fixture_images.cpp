/*
 * Builds three FAT disk images on demand by running outside programs and hands out their paths or
 * fresh copies. fixture_path makes an image on the first request for its kind and keeps the path
 * in one static Fixtures object, where an empty path stands for a volume not built; copy_fixture
 * gets its source from there. The builders carry an ok flag from step to step, so a failed step
 * keeps the later ones from writing. The order of the steps matters, as it decides which clusters
 * the files and directories take.
 */
#include "reliability/fixture_images.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "support/host_run.h"
#include "reliability/volume_facts.h"
#include "support/numbered_files.h"

namespace reliability {
namespace {

// Records a test failure and returns false instead of aborting, so the builder can stop. argv must
// hold at least the program, since argv[0] goes into the message.
bool run_ok(const std::vector<std::string>& argv) {
  outside::CommandResult result = outside::run_command(argv, {{"MTOOLS_SKIP_CHECK", "1"}});
  EXPECT_TRUE(result.ok()) << argv[0] << " " << (argv.size() > 1 ? argv[1] : "") << ": "
                           << result.output();
  return result.ok();
}

// Goes by way of the one host file put.tmp, written again on each call, so two calls on the same
// folder must not overlap.
bool put_file(const std::string& image, const std::string& folder, const std::string& dos_path,
              const std::string& contents) {
  const std::string host_file = folder + "/put.tmp";
  return outside::write_file_bytes(host_file, contents) &&
         outside::mcopy_in(image, host_file, dos_path).ok();
}

// The length varies with number % 7: 12 gives "file 12" and five more lines, 14 gives the first
// line alone.
std::string numbered_text(int number) {
  std::string text = "file " + std::to_string(number) + "\r\n";
  for (int line = 0; line < number % 7; ++line) text += "line " + std::to_string(line) + "\r\n";
  return text;
}

bool build_demo(const std::string& path) {
  return run_ok({host::program_path("folioprep"), "demo", path});
}

bool build_fat16(const std::string& path, const std::string& folder) {
  // FAT16 needs at least 4,085 clusters: 5 MiB in clusters of two sectors gives about 5,100, where
  // clusters of four would give too few.
  if (!outside::mkfs_fat(path, 5 * 1024, {"-F", "16", "-s", "2", "-r", "128", "-n", "FOLIO16"})
           .ok()) {
    ADD_FAILURE() << "mkfs.fat -F 16 failed";
    return false;
  }
  for (const char* directory : {"\\SUB", "\\SUB\\DEEP", "\\BIG", "\\SRC", "\\DST"}) {
    if (!outside::mmd(path, directory).ok()) return false;
  }
  bool ok = put_file(path, folder, "\\SUB\\NOTE.TXT", "a note\r\n") &&
            put_file(path, folder, "\\SUB\\Meeting minutes.txt", numbered_text(12)) &&
            put_file(path, folder, "\\SUB\\DEEP\\LEAF.TXT", "leaf\r\n") &&
            put_file(path, folder, "\\ROOT.TXT", "in the root\r\n");
  // \SRC keeps long names; \DST holds the same files under their short names
  // only, as a copy made by a tool that lost the long names would.
  const char* long_names[] = {"First report.txt", "Second report.txt", "Budget plan.csv"};
  // Paired by index with long_names. These are 8.3 names, so a file stored under one needs no
  // long-name entries.
  const char* short_names[] = {"FIRSTR~1.TXT", "SECOND~1.TXT", "BUDGET~1.CSV"};
  for (int index = 0; index < 3 && ok; ++index) {
    std::string text = numbered_text(100 + index);
    ok = put_file(path, folder, std::string("\\SRC\\") + long_names[index], text) &&
         put_file(path, folder, std::string("\\DST\\") + short_names[index], text);
  }
  // \LFNS: 40 files with long names, 4 clusters of entries; \SHORTS: the
  // same files under the short names mtools gave them, 2 clusters.
  ok = ok && outside::mmd(path, "\\LFNS").ok() && outside::mmd(path, "\\SHORTS").ok();
  for (int index = 0; index < 40 && ok; ++index) {
    char long_name[48];
    std::snprintf(long_name, sizeof long_name, "\\LFNS\\Quarterly report %02d.txt", index);
    ok = put_file(path, folder, long_name, numbered_text(200 + index));
  }
  // Reads back the short names that mtools chose. Each file goes out to the host as plain "file"
  // and returns under its short name, which leaves the long name behind.
  for (const outside::MdirEntry& entry : outside::mdir_entries(path, "\\LFNS")) {
    if (!ok || entry.short_name == "." || entry.short_name == "..") continue;
    outside::TempDir copy;
    ok = run_ok({"mcopy", "-i", path, "::/LFNS/" + entry.short_name, copy.file("file")}) &&
         outside::mcopy_in(path, copy.file("file"), "\\SHORTS\\" + entry.short_name).ok();
  }
  // 700 entries: the directory takes two POINTER blocks of 19200 bytes.
  const fixtures::NumberedFiles many{
      .directory = "\\BIG",
      .digits = 5,
      .count = 698,
      .contents = [](const std::string&, int number) { return numbered_text(number); }};
  // With "." and ".." the 698 files make 700 entries, 22,400 bytes at 32 each: one full block and
  // 3,200 bytes of a second.
  if (ok) {
    outside::CommandResult copied = fixtures::mcopy_numbered_files(path, many);
    EXPECT_TRUE(copied.ok()) << "mcopy: " << copied.output();
    ok = copied.ok();
  }
  // Made last, so that the walk to it reads clusters beyond the root block
  // that start-up reads.
  for (const char* directory : {"\\LATE", "\\LATE\\ER", "\\LATE\\ER\\STILL"}) {
    ok = ok && outside::mmd(path, directory).ok();
  }
  ok = ok && put_file(path, folder, "\\LATE\\ER\\STILL\\END.TXT", "the end\r\n");
  return ok && run_ok({host::program_path("folioprep"), "pointer", path, "--clock",
                       "2026-01-01T00:00:00"});
}

// A FAT12 entry takes 12 bits, so entry n starts at byte n * 3 / 2 of the FAT: 682 at byte 1023
// and 1365 at byte 2047, each the last byte of a 512-byte sector, with the rest of the entry in
// the next one.
constexpr uint32_t STRADDLING_CLUSTER = 682;
constexpr uint32_t FULL_STRADDLING_CLUSTER = 1365;
constexpr int FULL_FILES = 14;  // with "." and "..", one whole cluster of entries

// Relies on mtools giving out clusters in rising order on a fresh volume: \SHORTS takes 682, \LFNS
// 683, FILL2.BIN the 681 clusters from 684 to 1364, and \FULL 1365. The checks at the end catch
// any other layout.
bool build_floppy(const std::string& path, const std::string& folder) {
  if (!outside::mkfs_fat(path, 1440, {"-F", "12", "-n", "FOLIO12"}).ok()) {
    ADD_FAILURE() << "mkfs.fat -F 12 failed";
    return false;
  }
  // \SUB and its note take clusters 2 and 3, the filler 4 to 681.
  bool ok = outside::mmd(path, "\\SUB").ok() &&
            put_file(path, folder, "\\SUB\\NOTE.TXT", "a note\r\n") &&
            put_file(path, folder, "\\FILL.BIN", std::string((STRADDLING_CLUSTER - 4) * 512, 'f')) &&
            outside::mmd(path, "\\SHORTS").ok() && outside::mmd(path, "\\LFNS").ok() &&
            put_file(path, folder, "\\FILL2.BIN",
                     std::string((FULL_STRADDLING_CLUSTER - STRADDLING_CLUSTER - 2) * 512, 'g')) &&
            outside::mmd(path, "\\FULL").ok();
  // Empty files: \FULL keeps its one cluster, full to its last slot.
  const fixtures::NumberedFiles full{.directory = "\\FULL", .first = 1, .count = FULL_FILES};
  ok = ok && fixtures::mcopy_numbered_files(path, full).ok();
  // Written only once \FULL has its place: two dot entries and three slots for each of six names
  // make 20, more than the 16 in a cluster, and the second cluster \LFNS then takes would push
  // \FULL along if it came earlier.
  for (int index = 0; index < 6 && ok; ++index) {
    char long_name[48];
    std::snprintf(long_name, sizeof long_name, "\\LFNS\\Quarterly report %02d.txt", index);
    ok = put_file(path, folder, long_name, numbered_text(300 + index));
  }
  for (const outside::MdirEntry& entry : outside::mdir_entries(path, "\\LFNS")) {
    if (!ok || entry.short_name == "." || entry.short_name == "..") continue;
    outside::TempDir copy;
    ok = run_ok({"mcopy", "-i", path, "::/LFNS/" + entry.short_name, copy.file("file")}) &&
         outside::mcopy_in(path, copy.file("file"), "\\SHORTS\\" + entry.short_name).ok();
  }
  ok = ok && run_ok({host::program_path("folioprep"), "pointer", path, "--clock",
                     "2026-01-01T00:00:00"});
  if (!ok) return false;
  const std::vector<uint8_t> bytes = outside::read_file_bytes(path);
  std::optional<ImageLayout> layout = image_layout(bytes);
  // Yields 0 when the layout or the directory is not found. Data clusters begin at 2, so 0 matches
  // neither constant.
  auto start_of = [&](const char* directory) {
    return layout ? start_cluster_of(bytes, *layout, directory).value_or(0) : uint16_t{0};
  };
  EXPECT_EQ(start_of("\\SHORTS"), STRADDLING_CLUSTER) << "\\SHORTS is not where it straddles";
  EXPECT_EQ(start_of("\\FULL"), FULL_STRADDLING_CLUSTER) << "\\FULL is not where it straddles";
  // EXPECT_EQ only records a failure, so the comparison is made again to tell the caller.
  return start_of("\\SHORTS") == STRADDLING_CLUSTER &&
         start_of("\\FULL") == FULL_STRADDLING_CLUSTER;
}

struct Fixtures {
  outside::TempDir folder;
  std::string demo;
  std::string fat16;
  std::string floppy;
};

Fixtures& fixtures() {
  static Fixtures built;
  return built;
}

}  // namespace

const std::string& fixture_path(ImageKind kind) {
  Fixtures& built = fixtures();
  std::string& path = kind == ImageKind::DEMO    ? built.demo
                      : kind == ImageKind::FAT16 ? built.fat16
                                                 : built.floppy;
  if (path.empty()) {
    std::string wanted = built.folder.file(fixture_name(kind) + std::string(".img"));
    bool made = false;
    switch (kind) {
      case ImageKind::DEMO:
        made = build_demo(wanted);
        break;
      case ImageKind::FAT16:
        made = build_fat16(wanted, built.folder.path());
        break;
      case ImageKind::FLOPPY:
        made = build_floppy(wanted, built.folder.path());
        break;
    }
    // A failed build leaves the path empty, so the next call tries again under the same file name.
    if (made) path = wanted;
  }
  return path;
}

bool copy_fixture(ImageKind kind, const std::string& path) {
  const std::string& source = fixture_path(kind);
  if (source.empty()) {
    ADD_FAILURE() << "the " << fixture_name(kind) << " volume could not be built";
    return false;
  }
  std::error_code error;
  // The error_code overload reports a failure instead of throwing.
  std::filesystem::copy_file(source, path, std::filesystem::copy_options::overwrite_existing,
                             error);
  EXPECT_FALSE(error) << "copy " << source << " -> " << path << ": " << error.message();
  return !error;
}

const char* fixture_name(ImageKind kind) {
  switch (kind) {
    case ImageKind::DEMO:
      return "demo";
    case ImageKind::FAT16:
      return "fat16";
    case ImageKind::FLOPPY:
      return "floppy";
  }
  return "unknown";
}

}  // namespace reliability
