// Files created, written, extended, overwritten and truncated through our
// DOS services read back identically through mtype, and fsck.fat finds
// nothing wrong afterwards.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dos_machine.h"
#include "machine/fat/open_volume.h"
#include "support/outside_tools.h"

namespace machine::dos {
namespace {

using platform::DosError;
using platform::OpenAccess;
using platform::SeekMethod;
using testing::DosMachine;
using testing::pattern_bytes;

// One volume layout to run the whole suite on. size_kib and mkfs_options go to mkfs.fat as they
// stand; label becomes the end of each test's name, so it must be unique and hold only letters,
// digits and underscores.
struct WriteGeometry {
  const char* label;
  uint64_t size_kib;
  std::vector<std::string> mkfs_options;
};

// GoogleTest finds this overload by argument-dependent lookup, so it has to stay in the namespace
// of WriteGeometry. Without it a failing parameter would be printed as raw bytes.
void PrintTo(const WriteGeometry& geometry, std::ostream* stream) {
  *stream << geometry.label;
}

// The second layout has clusters of 2 * 2048 = 4096 bytes, the third of one 512-byte sector. The
// same file sizes therefore end inside a cluster on one volume and on a cluster's edge on another.
const WriteGeometry WRITE_GEOMETRIES[] = {
    {"Fat12Floppy512", 1440, {"-F", "12"}},
    {"Fat16Sectors2048", 32768, {"-F", "16", "-S", "2048", "-s", "2"}},
    {"Fat16Clusters512", 8192, {"-F", "16", "-s", "1"}},
};

// Each test formats its own image. Tests mount it inside an inner block, so that the machine is
// destroyed before mtype, mdir and fsck.fat read the image file.
class FileWriting : public ::testing::TestWithParam<WriteGeometry> {
 protected:
  void SetUp() override {
    image_ = dir_.file("volume.img");
    ASSERT_TRUE(outside::mkfs_fat(image_, GetParam().size_kib, GetParam().mkfs_options).ok());
    ASSERT_TRUE(outside::mmd(image_, "\\WORK").ok());
    ASSERT_TRUE(outside::mmd(image_, "\\WORK\\DOCS").ok());
  }

  // Copies bytes in through mtools, so that the file's first state does not depend on our own
  // writing. Tests call it before mount(), because a mounted volume works from its own copy of the
  // FAT. A failed ASSERT here leaves only this helper, not the test.
  void put(const std::string& path, const std::vector<uint8_t>& bytes) {
    const std::string host = dir_.file("host.bin");
    ASSERT_TRUE(outside::write_file_bytes(host, bytes));
    ASSERT_TRUE(outside::mcopy_in(image_, host, path).ok()) << path;
  }

  std::unique_ptr<DosMachine> mount() { return DosMachine::on_image(image_); }

  // To be called once the machine is gone and the image holds all that it wrote.
  void expect_clean() {
    const auto fsck = outside::fsck_fat_clean(image_);
    EXPECT_TRUE(fsck.ok()) << fsck.output();
  }

  outside::TempDir dir_;
  std::string image_;
};

TEST_P(FileWriting, CreatedFilesReadBackThroughMtype) {
  // The sizes sit on and around the edges: nothing, one byte, one whole sector, one byte over
  // 2048, and exactly one 4096-byte cluster. 70001 is more than a 16-bit count can hold, so no
  // single DOS write could cover it.
  const std::vector<std::pair<std::string, std::vector<uint8_t>>> files = {
      {"\\EMPTY.TXT", {}},
      {"\\ONE.BIN", pattern_bytes(1, 1)},
      {"\\SECTOR.BIN", pattern_bytes(512, 2)},
      {"\\ODD.BIN", pattern_bytes(2049, 3)},
      {"\\WORK\\DOCS\\BIG.BIN", pattern_bytes(70001, 4)},
      {"\\WORK\\lower.dat", pattern_bytes(4096, 5)},
  };
  {
    auto machine = mount();
    ASSERT_TRUE(machine);
    for (const auto& [path, bytes] : files) {
      // Odd write sizes cross sector and cluster edges at every place.
      EXPECT_EQ(machine->write_all(path, bytes, 333), DosError::NONE) << path;
      // Read back while still mounted, which shows that our services agree with themselves; the
      // loop after the block asks mtools the same.
      EXPECT_EQ(machine->read_all(path), bytes) << path;
    }
  }
  for (const auto& [path, bytes] : files) {
    const auto typed = outside::mtype_command(image_, path);
    // The command's success is checked apart from the bytes: for EMPTY.TXT no output is expected,
    // and a failed mtype could give that too.
    ASSERT_TRUE(typed.ok()) << path << ": " << typed.output();
    EXPECT_EQ(outside::mtype(image_, path), bytes) << path;
  }
  // The name given as lower.dat is stored in upper case.
  EXPECT_EQ(outside::mdir_names(image_, "\\WORK"),
            (std::vector<std::string>{".", "..", "DOCS", "LOWER.DAT"}));
  expect_clean();
}

TEST_P(FileWriting, ExtendingOverwritingAndSeekingPastTheEnd) {
  // 5000 is a multiple of neither 512 nor 4096, so the append starts in a partly filled cluster
  // and must fill it before the chain grows.
  const std::vector<uint8_t> original = pattern_bytes(5000, 10);
  put("\\WORK\\LOG.TXT", original);
  put("\\PATCH.BIN", original);
  put("\\GAP.BIN", pattern_bytes(100, 11));
  std::vector<uint8_t> extended = original;
  std::vector<uint8_t> patched = original;
  std::vector<uint8_t> gapped = pattern_bytes(100, 11);
  {
    auto machine = mount();
    ASSERT_TRUE(machine);
    DosServices& dos = machine->dos();

    const auto log = dos.open_file("\\WORK\\LOG.TXT", OpenAccess::READ_WRITE_DENY_NONE);
    ASSERT_TRUE(log.ok());
    EXPECT_EQ(dos.move_file_pointer(log.value, SeekMethod::FROM_END, 0).value, 5000u);
    const auto more = pattern_bytes(9000, 12);
    // The file grows from 5000 to 14000 bytes.
    EXPECT_EQ(dos.write_file(log.value, 9000, more.data()).value, 9000);
    extended.insert(extended.end(), more.begin(), more.end());
    EXPECT_EQ(dos.close_file(log.value), DosError::NONE);

    const auto patch = dos.open_file("\\PATCH.BIN", OpenAccess::READ_WRITE_DENY_NONE);
    ASSERT_TRUE(patch.ok());
    EXPECT_EQ(dos.move_file_pointer(patch.value, SeekMethod::FROM_START, 1000).value, 1000u);
    const auto middle = pattern_bytes(3000, 13);
    // Replaces bytes 1000 to 3999 and leaves the last 1000 alone; patched keeps its size of 5000,
    // and mtype later checks that the file does too.
    EXPECT_EQ(dos.write_file(patch.value, 3000, middle.data()).value, 3000);
    std::copy(middle.begin(), middle.end(), patched.begin() + 1000);
    EXPECT_EQ(dos.move_file_pointer(patch.value, SeekMethod::FROM_CURRENT, 0).value, 4000u);
    EXPECT_EQ(dos.close_file(patch.value), DosError::NONE);

    const auto gap = dos.open_file("\\GAP.BIN", OpenAccess::READ_WRITE_DENY_NONE);
    ASSERT_TRUE(gap.ok());
    // Seeking past the end succeeds and reports the new position. The write that follows makes the
    // file 30010 bytes long.
    EXPECT_EQ(dos.move_file_pointer(gap.value, SeekMethod::FROM_START, 30000).value, 30000u);
    const auto tail = pattern_bytes(10, 14);
    EXPECT_EQ(dos.write_file(gap.value, 10, tail.data()).value, 10);
    EXPECT_EQ(dos.close_file(gap.value), DosError::NONE);
    gapped.resize(30000, 0);
    gapped.insert(gapped.end(), tail.begin(), tail.end());
    // The clusters between the old end and the new bytes came zero-filled;
    // the rest of the old last cluster is what mcopy left there.
    const std::vector<uint8_t> read_back = machine->read_all("\\GAP.BIN");
    // An ASSERT, because the iterator arithmetic below needs at least cluster_bytes bytes in both
    // vectors.
    ASSERT_EQ(read_back.size(), gapped.size());
    // The old 100 bytes fit in the first cluster on every layout, so the gap's newly allocated
    // clusters start at this offset.
    const uint32_t cluster_bytes = machine->drive().volume().cluster_size_bytes();
    EXPECT_TRUE(std::equal(read_back.begin() + cluster_bytes, read_back.end(),
                           gapped.begin() + cluster_bytes));
    // Takes the first cluster as our services read it, so that the comparison after the block
    // requires mtype to see the same bytes there.
    std::copy(read_back.begin(), read_back.begin() + cluster_bytes, gapped.begin());
  }
  EXPECT_EQ(outside::mtype(image_, "\\WORK\\LOG.TXT"), extended);
  EXPECT_EQ(outside::mtype(image_, "\\PATCH.BIN"), patched);
  EXPECT_EQ(outside::mtype(image_, "\\GAP.BIN"), gapped);
  expect_clean();
}

TEST_P(FileWriting, CreatingAnExistingFileTruncatesItAndFreesItsChain) {
  put("\\WORK\\OLD.BIN", pattern_bytes(60000, 20));
  put("\\KEEP.BIN", pattern_bytes(3000, 21));
  const std::vector<uint8_t> replacement = pattern_bytes(700, 22);
  {
    auto machine = mount();
    ASSERT_TRUE(machine);
    // Taken after both files were put there, so the count changes only by what the create below
    // frees and takes.
    const uint32_t free_before = machine->drive().volume().free_cluster_count();
    EXPECT_EQ(machine->write_all("\\work\\old.bin", replacement), DosError::NONE);
    const uint32_t cluster_bytes = machine->drive().volume().cluster_size_bytes();
    // Rounded up to whole clusters. With 4096-byte clusters 60000 bytes are 15 and 700 bytes are
    // 1, so 14 more must be free; with 512-byte clusters it is 118 against 2, a gain of 116.
    const uint32_t old_clusters = (60000 + cluster_bytes - 1) / cluster_bytes;
    const uint32_t new_clusters = (700 + cluster_bytes - 1) / cluster_bytes;
    EXPECT_EQ(machine->drive().volume().free_cluster_count(),
              free_before + old_clusters - new_clusters);

    // An empty create leaves a file with no chain at all.
    const auto handle = machine->dos().create_file("\\KEEP.BIN", 0x20);
    ASSERT_TRUE(handle.ok());
    EXPECT_EQ(machine->dos().close_file(handle.value), DosError::NONE);
  }
  EXPECT_EQ(outside::mtype(image_, "\\WORK\\OLD.BIN"), replacement);
  const auto typed = outside::mtype_command(image_, "\\KEEP.BIN");
  // Success and empty output are wanted together, since an mtype that failed could print nothing
  // as well.
  EXPECT_TRUE(typed.ok() && typed.stdout_text.empty()) << typed.output();
  expect_clean();
}

TEST_P(FileWriting, ASubDirectoryGrowsByAClusterWhenItsEntriesRunOut) {
  std::vector<std::string> expected = {".", ".."};
  {
    auto machine = mount();
    ASSERT_TRUE(machine);
    // A directory entry takes 32 bytes, so a 512-byte cluster holds 16. The loop then makes 35
    // files, which with "." and ".." are 37 entries in three clusters: the directory must grow
    // twice.
    const uint32_t per_cluster = machine->drive().volume().cluster_size_bytes() / 32;
    for (uint32_t i = 0; i < per_cluster * 2 + 3; ++i) {
      std::string name = std::to_string(i);
      name.insert(0, 1, 'F');
      name.append(".TXT");
      std::string path = "\\WORK\\DOCS\\";
      path.append(name);
      // Sizes run from 0 to 6 bytes, so every seventh file is empty and takes an entry but no
      // cluster.
      ASSERT_EQ(machine->write_all(path, pattern_bytes(i % 7, i)), DosError::NONE) << name;
      // Kept in the order of creation, which the listing must follow: new entries go behind the
      // old ones, across cluster edges too.
      expected.push_back(name);
    }
  }
  EXPECT_EQ(outside::mdir_names(image_, "\\WORK\\DOCS"), expected);
  EXPECT_EQ(outside::mtype(image_, "\\WORK\\DOCS\\F20.TXT"), pattern_bytes(20 % 7, 20));
  expect_clean();
}

TEST_P(FileWriting, WrittenEntriesCarryTheClockAndTheArchiveBit) {
  put("\\STAMP.TXT", pattern_bytes(10, 30));
  {
    auto machine = mount();
    ASSERT_TRUE(machine);
    const auto handle = machine->dos().open_file("\\STAMP.TXT", OpenAccess::READ_WRITE_DENY_NONE);
    ASSERT_TRUE(handle.ok());
    const uint8_t byte = 'x';
    EXPECT_EQ(machine->dos().write_file(handle.value, 1, &byte).value, 1);
    EXPECT_EQ(machine->dos().close_file(handle.value), DosError::NONE);
    ASSERT_EQ(machine->dos().find_first("\\STAMP.TXT", 0), DosError::NONE);
    const EntryInfo& entry = *machine->dos().last_found();
    // The date packs the years since 1980, the month and the day: 46 << 9 | 3 << 5 | 14 = 23662.
    // The expected values rest on the fixed clock of the test machine.
    EXPECT_EQ(entry.date, ((2026 - 1980) << 9) | (3 << 5) | 14);
    // Seconds are stored in units of two, so 26 becomes 13.
    EXPECT_EQ(entry.time, (15 << 11) | (9 << 5) | (26 / 2));
    EXPECT_TRUE(entry.attribute & ATTRIBUTE_ARCHIVE);
    // The single byte overwrote the first one, so the size stays as it was.
    EXPECT_EQ(entry.size_bytes, 10u);
  }
  const auto listing = outside::mdir_command(image_, "\\");
  EXPECT_NE(listing.stdout_text.find("2026-03-14  15:09"), std::string::npos) << listing.output();
  expect_clean();
}

// The generator turns each label into the test's suffix, in place of a bare index.
INSTANTIATE_TEST_SUITE_P(Geometries, FileWriting, ::testing::ValuesIn(WRITE_GEOMETRIES),
                         [](const auto& test_info) { return std::string(test_info.param.label); });

}  // namespace
}  // namespace machine::dos
