// Volumes made by mkfs.fat and filled by mtools read through our DOS
// services exactly as mtools reads them, and find lists what mdir lists.

#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include "dos_machine.h"
#include "machine/fat/open_volume.h"
#include "support/outside_tools.h"

namespace machine::dos {
namespace {

using testing::DosMachine;
using testing::pattern_bytes;

// One recipe for mkfs.fat. Each TEST_P below runs once for every row of GEOMETRIES, and SetUp
// builds a new volume from that row each time, so no test sees what another left behind.
struct OutsideGeometry {
  const char* label;
  uint64_t size_kib;
  std::vector<std::string> mkfs_options;
};

// GoogleTest finds this by argument-dependent lookup and prints the label in failure messages
// instead of the raw bytes of the struct. For that it has to stay in the namespace of
// OutsideGeometry.
void PrintTo(const OutsideGeometry& geometry, std::ostream* stream) {
  *stream << geometry.label;
}

// -S sets the sector size and -s the sectors per cluster, so the rows cover both FAT widths with
// small and large sectors. The last row, for example, has clusters of 2 * 2048 = 4096 bytes.
const OutsideGeometry GEOMETRIES[] = {
    {"Fat12Floppy512", 1440, {"-F", "12"}},
    {"Fat12Sectors2048", 4096, {"-F", "12", "-S", "2048", "-s", "1"}},
    {"Fat16Clusters2K", 20480, {"-F", "16", "-s", "4"}},
    {"Fat16Sectors2048", 32768, {"-F", "16", "-S", "2048", "-s", "2"}},
};

// Files of the fixture: DOS path as mtools names it, contents.
struct OutsideFile {
  std::string path;
  std::vector<uint8_t> bytes;
};

// Builds a volume with outside tools alone and keeps in files_ the contents that each file on it
// should have. Our own code only reads the result, so a mistake shared by our writer and our
// reader cannot hide here.
class OutsideImage : public ::testing::TestWithParam<OutsideGeometry> {
 protected:
  void SetUp() override {
    image_ = dir_.file("volume.img");
    ASSERT_TRUE(outside::mkfs_fat(image_, GetParam().size_kib, GetParam().mkfs_options).ok());
    // Parents come before their children, since each mmd call makes one directory inside an
    // existing one.
    for (const char* directory :
         {"\\DIR1", "\\DIR1\\SUB", "\\DIR1\\SUB\\DEEP", "\\Long Dir Name"}) {
      ASSERT_TRUE(outside::mmd(image_, directory).ok()) << directory;
    }
    add("\\README.TXT", std::vector<uint8_t>{'h', 'e', 'l', 'l', 'o', '\r', '\n'});
    add("\\EMPTY.DAT", {});
    // Copied in before the files that follow, so that deleting it later leaves free clusters in
    // front of used ones.
    add("\\GAP.BIN", pattern_bytes(9000, 2));
    add("\\ONE.BIN", pattern_bytes(4096, 3));
    add("\\DIR1\\lower.txt", pattern_bytes(777, 4));
    add("\\DIR1\\SUB\\DEEP\\NESTED.BIN", pattern_bytes(70001, 5));
    add("\\Long Dir Name\\A long file name.text", pattern_bytes(20000, 6));
    // A chain that leaves the hole of a deleted file and comes back after it.
    ASSERT_TRUE(
        outside::run_command({"mdel", "-i", image_, "::/GAP.BIN"}, {{"MTOOLS_SKIP_CHECK", "1"}})
            .ok());
    // Index 2 is GAP.BIN, after README.TXT and EMPTY.DAT. A file added ahead of it in SetUp would
    // shift the index, and the tests would then look for the deleted file.
    files_.erase(files_.begin() + 2);
    // At 150000 bytes it cannot fit in the hole left by 9000, so a chain that starts in the hole
    // has to jump over the files behind it.
    add("\\FRAGMENT.BIN", pattern_bytes(150000, 7));
    ASSERT_TRUE(is_fragmented("\\FRAGMENT.BIN")) << "the fixture lost its point";
  }

  // True when the file's chain jumps somewhere other than the next cluster.
  bool is_fragmented(const std::string& path) {
    // The volume is a local, so its hold on the image ends on return. A test could not open the
    // image for its machine if it were kept.
    auto volume = fat::open_volume(image_, std::nullopt);
    // A failed open and a missing file also count as not fragmented; the assertion in SetUp then
    // stops the test in those cases too.
    if (!volume) return false;
    auto builder = image::VolumeBuilder::open(*volume->device);
    if (!builder) return false;
    auto entry = builder->find(path);
    if (!entry) return false;
    const auto chain = builder->volume().chain_clusters(entry->start_cluster);
    // Starts at 1 to compare each cluster with the one before: 5, 6, 9 gives true at 9, while an
    // empty chain or a single cluster gives false.
    for (size_t i = 1; i < chain.size(); ++i) {
      if (chain[i] != chain[i - 1] + 1) return true;
    }
    return false;
  }

  void add(const std::string& path, const std::vector<uint8_t>& bytes) {
    const std::string host = dir_.file("host.bin");
    ASSERT_TRUE(outside::write_file_bytes(host, bytes));
    ASSERT_TRUE(outside::mcopy_in(image_, host, path).ok()) << path;
    // Recorded last, so a file whose copy failed is not expected by the tests.
    files_.push_back({path, bytes});
  }

  // "NAME.EXT" of every entry find lists in a directory, with mask 16h.
  static std::vector<std::string> find_names(DosServices& dos, const std::string& directory) {
    std::vector<std::string> names;
    // The root already ends in a backslash and gives "\*.*", while "\DIR1" gives "\DIR1\*.*". The
    // directory must not be empty, because back() needs a character.
    const std::string pattern = directory + (directory.back() == '\\' ? "" : "\\") + "*.*";
    // Mask 16h adds hidden (02h), system (04h) and directory (10h) entries to the plain files. Any
    // error ends the loop, so a failed search shows up as a list that is too short.
    for (auto error = dos.find_first(pattern.c_str(), 0x16); error == platform::DosError::NONE;
         error = dos.find_next()) {
      names.push_back(display_name(dos.last_found()->name));
    }
    return names;
  }

  outside::TempDir dir_;
  std::string image_;
  std::vector<OutsideFile> files_;
};

// The short name mdir gives the entry with that long name, or "".
std::string short_name_of(const std::string& image, const std::string& directory,
                          const std::string& long_name) {
  // mtools chooses the short name when it stores a long one, so the tests look it up rather than
  // assume it.
  for (const outside::MdirEntry& entry : outside::mdir_entries(image, directory)) {
    if (entry.long_name == long_name) return entry.short_name;
  }
  return "";
}

// mtools shows a name stored with lower-case flags in lower case; DOS shows
// the bytes of the entry, which are upper case.
std::vector<std::string> upper_cased(std::vector<std::string> names) {
  for (std::string& name : names) {
    for (char& character : name) character = static_cast<char>(std::toupper(character));
  }
  return names;
}

TEST_P(OutsideImage, ReadsEveryFileAsMtypeDoes) {
  const std::string long_directory = short_name_of(image_, "\\", "Long Dir Name");
  const std::string long_file = short_name_of(image_, "\\Long Dir Name", "A long file name.text");
  ASSERT_FALSE(long_directory.empty() || long_file.empty());
  auto machine = DosMachine::on_image(image_);
  ASSERT_TRUE(machine);
  for (const OutsideFile& file : files_) {
    std::string path = file.path;
    // rfind with position 0 is a test for the prefix. That directory holds a single file, so the
    // whole path can be replaced by the two short names.
    if (path.rfind("\\Long Dir Name\\", 0) == 0) {
      path = "\\" + long_directory + "\\" + long_file;
    }
    EXPECT_EQ(machine->read_all(path), file.bytes) << file.path << " read as " << path;
  }
  // Ends our run before mtype and fsck open the same image.
  machine.reset();
  for (const OutsideFile& file : files_) {
    EXPECT_EQ(outside::mtype(image_, file.path), file.bytes) << file.path;
  }
  EXPECT_TRUE(outside::fsck_fat_clean(image_).ok()) << "reading changed the volume";
}

TEST_P(OutsideImage, FindListsWhatMdirLists) {
  std::vector<std::pair<std::string, std::vector<std::string>>> expected;
  for (const char* directory : {"\\", "\\DIR1", "\\DIR1\\SUB", "\\DIR1\\SUB\\DEEP"}) {
    expected.push_back({directory, upper_cased(outside::mdir_names(image_, directory))});
    // Without this, an mdir that failed and a search that found nothing would compare as equal.
    ASSERT_FALSE(expected.back().second.empty()) << directory;
  }
  auto machine = DosMachine::on_image(image_);
  ASSERT_TRUE(machine);
  for (const auto& [directory, names] : expected) {
    // Compares whole vectors, so the order of the entries has to agree as well as the names.
    EXPECT_EQ(find_names(machine->dos(), directory), names) << directory;
  }
}

TEST_P(OutsideImage, ReadingLeavesTheImageAsItWas) {
  const std::vector<uint8_t> before = outside::read_file_bytes(image_);
  {
    auto machine = DosMachine::on_image(image_);
    ASSERT_TRUE(machine);
    for (const OutsideFile& file : files_) {
      // Long paths are skipped because files_ holds them under their long names. The bytes read
      // are not compared here; only the effect on the image matters.
      if (file.path.find("Long") == std::string::npos) machine->read_all(file.path);
    }
    find_names(machine->dos(), "\\DIR1\\SUB");
    // Comparing bytes afterwards cannot show a write that puts back identical data, so the log is
    // checked as well: a line that begins with anything but R fails.
    for (const std::string& line : machine->io_log()) {
      EXPECT_EQ(line[0], 'R') << line;
    }
  }
  EXPECT_EQ(outside::read_file_bytes(image_), before);
}

TEST_P(OutsideImage, ASecondRunOnTheImageIsRefusedAndChangesNothing) {
  const std::vector<uint8_t> before = outside::read_file_bytes(image_);
  auto machine = DosMachine::on_image(image_);
  ASSERT_TRUE(machine);
  // The machine is still alive and holds the image, so this open has to fail, and with an error
  // that tells the user why.
  const auto second = fat::open_volume(image_, std::nullopt);
  ASSERT_FALSE(second);
  EXPECT_NE(second.error().find("in use"), std::string::npos) << second.error();
  // The refused open must not disturb the first run: the 7 bytes are "hello" with CR and LF.
  EXPECT_EQ(machine->read_all("\\README.TXT").size(), 7u);
  machine.reset();
  EXPECT_EQ(outside::read_file_bytes(image_), before);
  EXPECT_TRUE(fat::open_volume(image_, std::nullopt)) << "the lock outlived the run";
}

// The labels become part of the test names, so they must be unique and free of blanks and
// punctuation.
INSTANTIATE_TEST_SUITE_P(Geometries, OutsideImage, ::testing::ValuesIn(GEOMETRIES),
                         [](const auto& test_info) { return std::string(test_info.param.label); });

}  // namespace
}  // namespace machine::dos
