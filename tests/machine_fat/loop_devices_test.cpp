// Loop devices found through a sysfs-like tree, and the decision whether an
// image is one of their backing files: by device and inode, never by path.

#include "machine/fat/loop_devices.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "support/outside_tools.h"

namespace fat_test {
namespace {

using machine::fat::deleted_backing_beside;
using machine::fat::DeletedBacking;
using machine::fat::FileIdentity;
using machine::fat::loop_attached_to;
using machine::fat::LoopBacking;
using machine::fat::LoopSurvey;
using machine::fat::survey_loop_devices;

FileIdentity id_of(const std::string& path) {
  struct stat info {};
  EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
  return FileIdentity::of(info);
}

void attach(const std::string& sys_block, const std::string& loop, const std::string& backing) {
  std::filesystem::create_directories(sys_block + "/" + loop + "/loop");
  std::ofstream(sys_block + "/" + loop + "/loop/backing_file") << backing << "\n";
}

TEST(LoopDevices, DecisionComparesFilesByInodeAndBlockDevicesByNumber) {
  // loop0 and loop1 read files; loop2 reads the block device 8:16.
  const std::vector<LoopBacking> loops = {
      {"loop0", {10, 500, 0}}, {"loop1", {11, 77, 0}}, {"loop2", {5, 300, 0x810}}};
  struct Case {
    FileIdentity image;
    std::optional<std::string> expected;
  };
  for (const Case& c : std::vector<Case>{
           {{10, 500, 0}, "loop0"},
           {{11, 77, 0}, "loop1"},
           {{10, 77, 0}, std::nullopt},   // same inode, other disk
           {{11, 500, 0}, std::nullopt},  // same disk, other inode
           {{5, 999, 0x810}, "loop2"},    // another node of the same block device
           {{5, 300, 0x811}, std::nullopt},
           {{10, 500, 0x700}, std::nullopt},  // a block device is never a file
       }) {
    EXPECT_EQ(loop_attached_to(c.image, loops), c.expected)
        << c.image.device << ":" << c.image.inode << " rdev " << c.image.block_device;
  }
  EXPECT_EQ(loop_attached_to({10, 500, 0}, {}), std::nullopt);
}

TEST(LoopDevices, BackingFilesAreFoundByWhatTheyAreNotByTheirPathText) {
  outside::TempDir dir;
  const std::string image = dir.file("disk.img");
  const std::string other = dir.file("other.img");
  ASSERT_TRUE(outside::write_file_bytes(image, std::string(512, '\0')));
  ASSERT_TRUE(outside::write_file_bytes(other, std::string(512, '\0')));
  ASSERT_EQ(::symlink(image.c_str(), dir.file("link.img").c_str()), 0);
  const std::string sys_block = dir.file("sys");
  // loop0 names the image through a link, loop2 a file that is gone, loop7
  // is not attached at all, and vda is no loop device.
  attach(sys_block, "loop0", dir.file("link.img"));
  attach(sys_block, "loop1", other);
  attach(sys_block, "loop2", dir.file("deleted.img (deleted)"));
  std::filesystem::create_directories(sys_block + "/loop7/loop");
  attach(sys_block, "vda", image);

  // No loop device can be asked here: the names are all there is.
  std::vector<LoopBacking> loops = survey_loop_devices(sys_block, dir.file("dev")).loops;
  ASSERT_EQ(loops.size(), 2u);
  EXPECT_EQ(loop_attached_to(id_of(image), loops), "loop0");
  EXPECT_EQ(loop_attached_to(id_of(other), loops), "loop1");
  EXPECT_EQ(loop_attached_to(id_of(sys_block), loops), std::nullopt);
  EXPECT_TRUE(survey_loop_devices(dir.file("no-such-folder"), dir.file("dev")).loops.empty());
}

// Where the loop devices cannot be opened (no such node, or a node that is
// no loop device), each attached one is checked by its backing file's name;
// the survey names those whose name finds no file, and keeps a deleted
// backing file by its folder.
TEST(LoopDevices, LoopsThatCannotBeAskedAreCheckedByNameAndSaidSo) {
  outside::TempDir dir;
  const std::string image = dir.file("disk.img");
  ASSERT_TRUE(outside::write_file_bytes(image, std::string(512, '\0')));
  std::filesystem::create_directories(dir.file("elsewhere"));
  const std::string sys_block = dir.file("sys");
  const std::string dev = dir.file("dev");
  std::filesystem::create_directories(dev);
  // loop4's node is a plain file: the status ioctl fails on it.
  ASSERT_TRUE(outside::write_file_bytes(dev + "/loop4", std::string("not a device")));
  attach(sys_block, "loop3", image);
  attach(sys_block, "loop4", dir.file("renamed.img (deleted)"));
  attach(sys_block, "loop5", dir.file("elsewhere/gone.img (deleted)"));
  // Another mount namespace's path: no file of that name here.
  attach(sys_block, "loop6", "/no-such-root/disk.img");

  const LoopSurvey survey = survey_loop_devices(sys_block, dev);
  std::vector<std::string> unknown = survey.unknown;
  std::sort(unknown.begin(), unknown.end());
  EXPECT_EQ(unknown, (std::vector<std::string>{"loop4", "loop5", "loop6"}));
  EXPECT_EQ(loop_attached_to(id_of(image), survey.loops), "loop3");
  ASSERT_EQ(survey.deleted.size(), 2u);

  struct Case {
    std::string image_path;
    std::optional<std::string> loop;
  };
  for (const Case& c : std::vector<Case>{
           {dir.file("other.img"), "loop4"},  // beside renamed.img: may be it
           {dir.file("elsewhere/../new.img"), "loop4"},
           {dir.file("elsewhere/gone.img"), "loop5"},
           {dir.file("sys/x.img"), std::nullopt},  // another folder
       }) {
    const std::optional<DeletedBacking> found = deleted_backing_beside(c.image_path, survey.deleted);
    EXPECT_EQ(found ? std::optional<std::string>(found->loop_name) : std::nullopt, c.loop)
        << c.image_path;
  }
  EXPECT_EQ(deleted_backing_beside(image, {}), std::nullopt);
}

}  // namespace
}  // namespace fat_test
