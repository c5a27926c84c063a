// A full root directory and a full disk: the services say so, what was
// written before stays readable, and the volume stays clean.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dos_machine.h"
#include "support/outside_tools.h"

namespace machine::dos {
namespace {

using platform::DosError;
using platform::OpenAccess;
using testing::DosMachine;
using testing::pattern_bytes;

// Builds names for the loops below: "\R", 7 and ".TXT" give "\R7.TXT".
std::string numbered(const char* prefix, int number, const char* suffix) {
  std::string text(prefix);
  text.append(std::to_string(number));
  text.append(suffix);
  return text;
}

// The tests work on a floppy in memory and save it to dir_ at the end, so that fsck and mtools can
// judge the result independently of our own reader.
class VolumeLimits : public ::testing::Test {
 protected:
  void expect_clean_image(const std::string& image) {
    const auto fsck = outside::fsck_fat_clean(image);
    EXPECT_TRUE(fsck.ok()) << fsck.output();
  }
  outside::TempDir dir_;
};

TEST_F(VolumeLimits, FullRootDirectoryRefusesANewEntry) {
  auto volume = testing::memory_floppy(image::Floppy::SIZE_360K);  // 112 root entries
  ASSERT_TRUE(volume.builder->make_directory("\\SUB"));
  ASSERT_TRUE(volume.builder->add_file("\\GONE.TXT", "x"));
  // SUB keeps one slot and GONE.TXT gives its slot back, which leaves 112 - 1 = 111 for new files.
  // The loop below only gets through if the deleted slot is reused.
  ASSERT_TRUE(volume.builder->delete_entry("\\GONE.TXT").ok());
  // The builder is finished with the device before a machine takes it over.
  volume.builder.reset();
  {
    auto machine = DosMachine::on_device(*volume.device);
    ASSERT_TRUE(machine);
    // The deleted slot is used again; the 111 others after SUB fill up.
    for (int i = 0; i < 111; ++i) {
      ASSERT_EQ(machine->write_all(numbered("\\R", i, ".TXT"), pattern_bytes(i, i)), DosError::NONE)
          << i;
    }
    EXPECT_EQ(machine->dos().create_file("\\ONEMORE.TXT", 0x20).error, DosError::ACCESS_DENIED);
    // An existing name is still truncated in its own slot, and sub-directories still grow.
    EXPECT_EQ(machine->write_all("\\R7.TXT", pattern_bytes(3, 99)), DosError::NONE);
    EXPECT_EQ(machine->write_all("\\SUB\\MORE.TXT", pattern_bytes(5, 5)), DosError::NONE);
  }
  const std::string image = dir_.file("root.img");
  ASSERT_TRUE(testing::save_device(*volume.device, image));
  expect_clean_image(image);
  // SUB and R0 to R110 make 112, so the refused ONEMORE.TXT left no entry behind.
  EXPECT_EQ(outside::mdir_names(image, "\\").size(), 112u);
  EXPECT_EQ(outside::mtype(image, "\\R110.TXT"), pattern_bytes(110, 110));
  EXPECT_EQ(outside::mtype(image, "\\R7.TXT"), pattern_bytes(3, 99));
}

TEST_F(VolumeLimits, FullDiskGivesAShortWriteThatStaysReadable) {
  auto volume = testing::memory_floppy(image::Floppy::SIZE_360K);
  ASSERT_TRUE(volume.builder->add_file("\\FILLER.BIN", pattern_bytes(300000, 1)));
  volume.builder.reset();
  std::vector<uint8_t> kept;
  {
    auto machine = DosMachine::on_device(*volume.device);
    ASSERT_TRUE(machine);
    // Measured before TOOBIG.BIN is created. The test expects the file to get exactly this many
    // bytes, so creating the entry must not use up a cluster.
    const uint32_t free_bytes = machine->drive().volume().free_cluster_count() *
                                machine->drive().volume().cluster_size_bytes();
    ASSERT_GT(free_bytes, 20000u);
    // The surplus of 50000 also keeps the loop inside the buffer: done stays at or below
    // free_bytes, so a request of 20000 bytes has data behind it.
    const std::vector<uint8_t> wanted = pattern_bytes(free_bytes + 50000, 2);
    const auto handle = machine->dos().create_file("\\TOOBIG.BIN", 0x20);
    ASSERT_TRUE(handle.ok());
    size_t done = 0;
    uint16_t last = 0;
    // Runs until a write comes back short. With 53248 bytes free, for example, the counts would be
    // 20000, 20000 and 13248; if the free space were a multiple of 20000, the last count would be
    // 0.
    do {
      const auto written = machine->dos().write_file(handle.value, 20000, wanted.data() + done);
      ASSERT_TRUE(written.ok());
      last = written.value;
      done += last;
    } while (last == 20000);
    EXPECT_EQ(done, free_bytes);
    // A full disk is reported as success with a count of 0, not as an error, so callers have to
    // compare the count.
    const auto again = machine->dos().write_file(handle.value, 100, wanted.data());
    EXPECT_TRUE(again.ok() && again.value == 0);
    EXPECT_EQ(machine->dos().close_file(handle.value), DosError::NONE);
    kept.assign(wanted.begin(), wanted.begin() + done);
    // Reads back within the same run first; mtype repeats the check on the saved image.
    EXPECT_EQ(machine->read_all("\\TOOBIG.BIN"), kept);
  }
  const std::string image = dir_.file("full.img");
  ASSERT_TRUE(testing::save_device(*volume.device, image));
  expect_clean_image(image);
  EXPECT_EQ(outside::mtype(image, "\\TOOBIG.BIN"), kept);
}

TEST_F(VolumeLimits, DiskFullKnobLetsNoClusterBeTaken) {
  auto volume = testing::memory_floppy();
  ASSERT_TRUE(volume.builder->make_directory("\\SUB"));
  ASSERT_TRUE(volume.builder->add_file("\\SMALL.TXT", pattern_bytes(100, 1)));
  volume.builder.reset();
  MachineConfig config = testing::test_config();
  // Makes the services act as if the disk were full although the floppy has free clusters, so the
  // limit can be tested without filling it.
  config.disk_full = true;
  std::vector<uint8_t> expected = pattern_bytes(100, 1);
  {
    auto machine = DosMachine::on_device(*volume.device, config);
    ASSERT_TRUE(machine);
    DosServices& dos = machine->dos();
    // Room left in the last cluster is still used.
    const auto small = dos.open_file("\\SMALL.TXT", OpenAccess::READ_WRITE_DENY_NONE);
    ASSERT_TRUE(small.ok());
    dos.move_file_pointer(small.value, platform::SeekMethod::FROM_END, 0);
    const std::vector<uint8_t> more = pattern_bytes(1000, 2);
    // The file's 100 bytes leave 412 in its only cluster of 512. The write takes those and stops
    // where it would need a second cluster.
    EXPECT_EQ(dos.write_file(small.value, 1000, more.data()).value, 512 - 100);
    expected.insert(expected.end(), more.begin(), more.begin() + 412);
    EXPECT_EQ(dos.close_file(small.value), DosError::NONE);

    // Creating the file succeeds, since its entry goes into the root directory and needs no
    // cluster; the first byte of data would need one, so the write returns 0.
    const auto fresh = dos.create_file("\\FRESH.TXT", 0x20);
    ASSERT_TRUE(fresh.ok());
    const auto written = dos.write_file(fresh.value, 10, more.data());
    EXPECT_TRUE(written.ok() && written.value == 0);
    EXPECT_EQ(dos.close_file(fresh.value), DosError::NONE);
    EXPECT_EQ(machine->read_all("\\SMALL.TXT"), expected);
  }
  const std::string image = dir_.file("knob.img");
  ASSERT_TRUE(testing::save_device(*volume.device, image));
  expect_clean_image(image);
  EXPECT_EQ(outside::mtype(image, "\\SMALL.TXT"), expected);
  // Uses the command result rather than just the bytes, because an empty file and a missing one
  // would otherwise look the same.
  const auto fresh = outside::mtype_command(image, "\\FRESH.TXT");
  EXPECT_TRUE(fresh.ok() && fresh.stdout_text.empty()) << fresh.output();
}

TEST_F(VolumeLimits, BlanksInsideNamesAreKept) {
  auto volume = testing::memory_floppy();
  volume.builder.reset();
  {
    auto machine = DosMachine::on_device(*volume.device);
    ASSERT_TRUE(machine);
    EXPECT_EQ(machine->write_all("\\MY FILE.T X", pattern_bytes(10, 1)), DosError::NONE);
    ASSERT_EQ(machine->dos().find_first("\\MY*.*", 0), DosError::NONE);
    const ShortName& name = machine->dos().last_found()->name;
    // The packed form shows where the blanks went: "MY FILE " fills the base and "T X" the
    // extension, each with its inner blank in place.
    EXPECT_EQ(std::string(name.begin(), name.end()), "MY FILE T X");
    // The lower-case path has to reach the same entry, blanks included.
    EXPECT_EQ(machine->read_all("\\my file.t x"), pattern_bytes(10, 1));
  }
  const std::string image = dir_.file("blank.img");
  ASSERT_TRUE(testing::save_device(*volume.device, image));
  EXPECT_EQ(outside::mdir_names(image, "\\"), (std::vector<std::string>{"MY FILE.T X"}));
  expect_clean_image(image);
}

}  // namespace
}  // namespace machine::dos
