#pragma once
// Loop devices that a file or a block device is attached to. An image that
// a loop device reads from can be mounted or written through that device
// behind our back, so the hosts refuse it. Files are compared by device and
// inode number, block devices by their device number, never by path text (a
// path may be relative, a link, or renamed since).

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

// Every attached loop device under sys_block (each loopN/loop/backing_file,
// whose path is then looked up with stat); a backing file that is gone is
// left out.
std::vector<LoopBacking> attached_loop_devices(const std::string& sys_block = "/sys/block");

// The loop device among `loops` that reads from `image`.
std::optional<std::string> loop_attached_to(const FileIdentity& image,
                                            const std::vector<LoopBacking>& loops);

}  // namespace machine::fat
