/*
 * Serves open, read and close calls from files held in memory, so a run can be checked by its log
 * of calls. An open turns a name into a handle, and reads move that handle's own position until
 * close drops it. Calls are logged before their outcome is decided, so failed ones appear too.
 */
#include "file_table_dos.h"

#include <algorithm>
#include <cstring>

namespace docpager_test {

bool FileTableDos::listed(const std::vector<std::string>& names, const std::string& name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

platform::DosResult<uint16_t> FileTableDos::open_file(const char* name,
                                                      platform::OpenAccess access) {
  file_calls_.push_back(std::string("open ") + name);
  // The denial is tested before existence, so a denied name gives ACCESS_DENIED even when no such
  // file was added.
  if (access != platform::OpenAccess::READ || listed(denied_opens_, name)) {
    return platform::DosResult<uint16_t>::failure(platform::DosError::ACCESS_DENIED);
  }
  if (files_.find(name) == files_.end()) {
    return platform::DosResult<uint16_t>::failure(platform::DosError::FILE_NOT_FOUND);
  }
  // Numbers count upwards and are not given back on close, so using a closed handle shows up as
  // INVALID_HANDLE.
  uint16_t handle = next_handle_++;
  open_[handle] = OpenFile{name, 0};
  most_open_at_once_ = std::max(most_open_at_once_, open_.size());
  return platform::DosResult<uint16_t>::success(handle);
}

platform::DosResult<uint16_t> FileTableDos::read_file(uint16_t handle, uint16_t count,
                                                      uint8_t* buffer) {
  auto found = open_.find(handle);
  if (found == open_.end()) {
    file_calls_.push_back("read ? " + std::to_string(count));
    return platform::DosResult<uint16_t>::failure(platform::DosError::INVALID_HANDLE);
  }
  OpenFile& file = found->second;
  file_calls_.push_back("read " + file.name + " " + std::to_string(count));
  if (listed(failing_reads_, file.name)) {
    return platform::DosResult<uint16_t>::failure(platform::DosError::GENERAL_FAILURE);
  }
  const std::string& bytes = files_[file.name];
  size_t left = bytes.size() - std::min(bytes.size(), file.position);
  // At the end of the file this is a success with 0 bytes, as in DOS, not an error.
  auto taken = static_cast<uint16_t>(std::min<size_t>(left, count));
  std::memcpy(buffer, bytes.data() + file.position, taken);
  file.position += taken;
  return platform::DosResult<uint16_t>::success(taken);
}

platform::DosError FileTableDos::close_file(uint16_t handle) {
  auto found = open_.find(handle);
  if (found == open_.end()) {
    file_calls_.push_back("close ?");
    return platform::DosError::INVALID_HANDLE;
  }
  // The name must be logged before the erase, which invalidates found.
  file_calls_.push_back("close " + found->second.name);
  open_.erase(found);
  return platform::DosError::NONE;
}

}  // namespace docpager_test
