/*
 * Lists the attached loop devices with the identity of what each one reads from, and searches that
 * list for a given image.
 */
#include "machine/fat/loop_devices.h"

#include <sys/stat.h>

#include <filesystem>
#include <fstream>

namespace machine::fat {

FileIdentity FileIdentity::of(const struct stat& info) {
  // st_rdev names the block device itself, whichever node was used to reach it; other files get 0.
  return {static_cast<uint64_t>(info.st_dev), static_cast<uint64_t>(info.st_ino),
          S_ISBLK(info.st_mode) ? static_cast<uint64_t>(info.st_rdev) : 0};
}

std::vector<LoopBacking> attached_loop_devices(const std::string& sys_block) {
  std::vector<LoopBacking> loops;
  std::error_code error;
  // With the error code given, a directory that cannot be opened yields an empty list instead of
  // an exception.
  for (const auto& item : std::filesystem::directory_iterator(sys_block, error)) {
    const std::string name = item.path().filename().string();
    if (name.rfind("loop", 0) != 0) continue;
    // Only an attached loop device has this file.
    std::ifstream backing(item.path() / "loop" / "backing_file");
    std::string path;
    if (!backing || !std::getline(backing, path) || path.empty()) continue;
    struct stat info {};
    // Without a stat result there is no identity to compare, so the entry is left out.
    if (::stat(path.c_str(), &info) != 0) continue;
    loops.push_back({name, FileIdentity::of(info)});
  }
  return loops;
}

std::optional<std::string> loop_attached_to(const FileIdentity& image,
                                            const std::vector<LoopBacking>& loops) {
  for (const LoopBacking& loop : loops) {
    if (loop.backing.same_as(image)) return loop.loop_name;
  }
  return std::nullopt;
}

}  // namespace machine::fat
