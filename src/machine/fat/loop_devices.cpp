/*
 * Finds out which files the attached loop devices read from, so that a caller can tell whether an
 * image is one of them. The survey takes the loop devices from sysfs and asks each attached one
 * for the device and inode numbers of its backing file; if that fails, it looks up the path sysfs
 * gives. A device that neither way can settle is listed as unknown, and also as deleted when sysfs
 * marks its file so. The lookups at the end only search the lists a survey has made.
 */
#include "machine/fat/loop_devices.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>
// The web page's build has no loop devices (and no such header).
#if __has_include(<linux/loop.h>)
#include <linux/loop.h>
#define FOLIO_HAS_LOOP_DEVICES 1
#endif

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string_view>

namespace machine::fat {
namespace {

namespace fs = std::filesystem;

// What sysfs adds to the name of a backing file that was deleted.
constexpr std::string_view DELETED_MARK = " (deleted)";

// NOT_ATTACHED is a definite answer, while CANNOT_ASK sends the survey on to the backing file's
// path.
enum class Asked { NUMBERS, NOT_ATTACHED, CANNOT_ASK };

// The loop device's own record of its backing file (the loop status).
Asked ask_loop_device(const std::string& node, FileIdentity& backing) {
#ifndef FOLIO_HAS_LOOP_DEVICES
  (void)node;
  (void)backing;
  return Asked::CANNOT_ASK;
#else
  const int descriptor = ::open(node.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (descriptor < 0) return Asked::CANNOT_ASK;
  loop_info64 status{};
  const int asked = ::ioctl(descriptor, LOOP_GET_STATUS64, &status);
  const int error_number = errno;
  ::close(descriptor);
  // ENXIO is the driver's answer for a loop device with no backing file; other errors leave the
  // question open.
  if (asked != 0) return error_number == ENXIO ? Asked::NOT_ATTACHED : Asked::CANNOT_ASK;
  // The kernel encodes the numbers as stat does (major and minor as st_dev).
  backing = {status.lo_device, status.lo_inode, status.lo_rdevice};
  return Asked::NUMBERS;
#endif
}

bool ends_with(std::string_view text, std::string_view end) {
  return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

// Resolves relative paths and symbolic links so that two spellings of one folder compare equal.
// The file itself need not exist, which matters for deleted ones.
std::string folder_of(const std::string& path) {
  std::error_code error;
  const fs::path absolute = fs::absolute(path, error);
  const fs::path folder = fs::weakly_canonical(absolute.parent_path(), error);
  return (error ? absolute.parent_path().lexically_normal() : folder).string();
}

}  // namespace

// st_rdev has a meaning only for device nodes, so other files get 0.
FileIdentity FileIdentity::of(const struct stat& info) {
  return {static_cast<uint64_t>(info.st_dev), static_cast<uint64_t>(info.st_ino),
          S_ISBLK(info.st_mode) ? static_cast<uint64_t>(info.st_rdev) : 0};
}

LoopSurvey survey_loop_devices(const std::string& sys_block, const std::string& dev) {
  LoopSurvey survey;
  std::error_code error;
  // With an error code passed in, a folder that cannot be opened gives no items instead of
  // throwing, and the survey comes back empty.
  for (const auto& item : fs::directory_iterator(sys_block, error)) {
    const std::string name = item.path().filename().string();
    if (name.rfind("loop", 0) != 0) continue;
    // Only an attached loop device has this file.
    std::ifstream backing_file(item.path() / "loop" / "backing_file");
    std::string path;
    if (!backing_file || !std::getline(backing_file, path) || path.empty()) continue;
    FileIdentity backing;
    switch (ask_loop_device(dev + "/" + name, backing)) {
      case Asked::NUMBERS:
        survey.loops.push_back({name, backing});
        continue;
      case Asked::NOT_ATTACHED:  // detached since sysfs was read
        continue;
      case Asked::CANNOT_ASK:
        // Leaves only the switch, for the lookup by path below; the continues above go on to the
        // next device.
        break;
    }
    struct stat info {};
    if (::stat(path.c_str(), &info) == 0) {
      survey.loops.push_back({name, FileIdentity::of(info)});
      continue;
    }
    survey.unknown.push_back(name);
    if (ends_with(path, DELETED_MARK)) {
      // "/tmp/a.img (deleted)" is stored as "/tmp/a.img", so that its folder can be compared.
      survey.deleted.push_back({name, path.substr(0, path.size() - DELETED_MARK.size())});
    }
  }
  return survey;
}

std::optional<FileIdentity> loop_backing_file(const std::string& node) {
  FileIdentity backing;
  // No value means either not attached or could not be asked; the caller cannot tell which.
  if (ask_loop_device(node, backing) != Asked::NUMBERS) return std::nullopt;
  return backing;
}

std::optional<std::string> loop_attached_to(const FileIdentity& image,
                                            const std::vector<LoopBacking>& loops) {
  for (const LoopBacking& loop : loops) {
    if (loop.backing.same_as(image)) return loop.loop_name;
  }
  return std::nullopt;
}

std::optional<DeletedBacking> deleted_backing_beside(const std::string& image_path,
                                                     const std::vector<DeletedBacking>& deleted) {
  if (deleted.empty()) return std::nullopt;
  const std::string folder = folder_of(image_path);
  for (const DeletedBacking& backing : deleted) {
    // The same folder is only a sign, not proof, that the deleted file is the image.
    if (folder_of(backing.path) == folder) return backing;
  }
  return std::nullopt;
}

}  // namespace machine::fat
