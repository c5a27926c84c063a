#include "machine/fat/loop_devices.h"

#include <sys/stat.h>

#include <filesystem>
#include <fstream>

namespace machine::fat {

std::vector<LoopBacking> attached_loop_devices(const std::string& sys_block) {
  std::vector<LoopBacking> loops;
  std::error_code error;
  for (const auto& item : std::filesystem::directory_iterator(sys_block, error)) {
    const std::string name = item.path().filename().string();
    if (name.rfind("loop", 0) != 0) continue;
    // Only an attached loop device has this file.
    std::ifstream backing(item.path() / "loop" / "backing_file");
    std::string path;
    if (!backing || !std::getline(backing, path) || path.empty()) continue;
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) continue;
    loops.push_back({name, static_cast<uint64_t>(info.st_dev), static_cast<uint64_t>(info.st_ino)});
  }
  return loops;
}

std::optional<std::string> loop_attached_to(uint64_t device, uint64_t inode,
                                            const std::vector<LoopBacking>& loops) {
  for (const LoopBacking& loop : loops) {
    if (loop.device == device && loop.inode == inode) return loop.loop_name;
  }
  return std::nullopt;
}

}  // namespace machine::fat
