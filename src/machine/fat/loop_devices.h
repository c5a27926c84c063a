#pragma once
// Loop devices that a file is attached to. An image that a loop device
// reads from can be mounted or written through that device behind our back,
// so the hosts refuse it. Files are compared by device and inode number,
// never by path text (a path may be relative, a link, or renamed since).

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace machine::fat {

struct LoopBacking {
  std::string loop_name;  // "loop3"
  uint64_t device = 0;    // st_dev of the backing file
  uint64_t inode = 0;     // st_ino of the backing file
};

// Every attached loop device under sys_block (each loopN/loop/backing_file,
// whose path is then looked up with stat); a backing file that is gone is
// left out.
std::vector<LoopBacking> attached_loop_devices(const std::string& sys_block = "/sys/block");

// The loop device among `loops` whose backing file is the file (device, inode).
std::optional<std::string> loop_attached_to(uint64_t device, uint64_t inode,
                                            const std::vector<LoopBacking>& loops);

}  // namespace machine::fat
