#pragma once
// Loop devices that a file or a block device is attached to. An image that
// a loop device reads from can be mounted or written through that device
// behind our back, so the hosts refuse it. Files are compared by device and
// inode number, block devices by their device number, never by path text (a
// path may be relative, a link, or renamed since).
//
// The numbers come from each loop device itself (its status), which holds
// whatever became of the backing file's name and in any mount namespace.
// A loop device that cannot be opened (a user outside the disk group) is
// known only by the name sysfs gives its backing file (a rename shows there,
// a removed name is marked deleted): where that name finds no file here (it
// was deleted, or lies in another mount namespace) the check is partial, and
// a backing file whose name was deleted cannot be told apart from an image
// that is the same file under another name.

#include <sys/stat.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace machine::fat {

struct FileIdentity {
  uint64_t device = 0;        // st_dev
  uint64_t inode = 0;         // st_ino
  uint64_t block_device = 0;  // st_rdev of a block device; 0 for anything else

  static FileIdentity of(const struct stat& info);
  // Block devices are the same device whatever node names them.
  bool same_as(const FileIdentity& other) const {
    if (block_device != 0 || other.block_device != 0) return block_device == other.block_device;
    return device == other.device && inode == other.inode;
  }
};

struct LoopBacking {
  std::string loop_name;  // "loop3"
  FileIdentity backing;
};

// A loop device known only by its backing file's name, which was deleted.
struct DeletedBacking {
  std::string loop_name;
  std::string path;  // as sysfs gives it, without " (deleted)"
};

struct LoopSurvey {
  std::vector<LoopBacking> loops;       // each backing file's identity
  std::vector<DeletedBacking> deleted;  // could not be asked, name deleted
  std::vector<std::string> unknown;     // could not be asked, name finds no file: loop names
};

// Every attached loop device under sys_block (each loopN with a
// loop/backing_file), asked for its backing file's numbers through dev/loopN;
// where that device cannot be asked, the backing file's name is looked up
// with stat instead.
LoopSurvey survey_loop_devices(const std::string& sys_block = "/sys/block",
                               const std::string& dev = "/dev");

// The backing file of the loop device at node, as the device itself reports
// it; none when node is no attached loop device or cannot be opened.
std::optional<FileIdentity> loop_backing_file(const std::string& node);

// The loop device among `loops` that reads from `image`.
std::optional<std::string> loop_attached_to(const FileIdentity& image,
                                            const std::vector<LoopBacking>& loops);

// A loop device whose deleted backing file lay in the folder that holds
// image_path: the image may be that file under a new name (a hard link).
std::optional<DeletedBacking> deleted_backing_beside(const std::string& image_path,
                                                     const std::vector<DeletedBacking>& deleted);

}  // namespace machine::fat
