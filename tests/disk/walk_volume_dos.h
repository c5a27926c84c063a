#pragma once
// The fake volume of the disk tests grown into what the directory walk, the
// input sources and the output file need: reading \POINTER gives the bytes
// of whatever cluster its entry on the image points at (as DOS would follow
// the diverted entry), DOS 47h gives a chosen current directory, find first
// / find next count a chosen number of matches, and other names are
// in-memory files that can be opened, read, created and written.

#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "disk/fake_volume_dos.h"

namespace fake {

// The POINTER entry of make_floppy_with_pointer: fourth entry of sector 19.
constexpr unsigned FLOPPY_POINTER_ENTRY_OFFSET = 3 * 32;

class WalkVolumeDos : public FakeVolumeDos {
 public:
  static constexpr uint16_t FIRST_FILE_HANDLE = 20;

  explicit WalkVolumeDos(FakeBios& bios) : FakeVolumeDos(bios, 2880) {}

  // The cluster the POINTER entry on the image points at now.
  uint16_t pointer_cluster_on_disk() {
    return get16(sector(FLOPPY_ROOT_SECTOR) + FLOPPY_POINTER_ENTRY_OFFSET, 26);
  }

  platform::DosResult<uint16_t> open_file(const char* name, platform::OpenAccess access) override {
    if (std::string(name) == "\\POINTER") {
      if (pointer_open_fails) {
        return platform::DosResult<uint16_t>::failure(platform::DosError::FILE_NOT_FOUND);
      }
      uint16_t cluster = pointer_cluster_on_disk();
      pointer_opens.push_back(cluster);
      if (cluster != FLOPPY_POINTER_CLUSTER) {
        auto found = clusters.find(cluster);
        pointer_contents = found == clusters.end() ? std::vector<uint8_t>{} : found->second;
      } else {
        pointer_contents = signature_contents();
      }
      return FakeVolumeDos::open_file(name, access);
    }
    opens.emplace_back(name);
    auto found = files.find(name);
    if (found == files.end()) {
      return platform::DosResult<uint16_t>::failure(platform::DosError::FILE_NOT_FOUND);
    }
    return platform::DosResult<uint16_t>::success(open_handle(name));
  }

  platform::DosResult<uint16_t> create_file(const char* name, uint16_t attribute) override {
    creates.push_back(std::string(name) + " " + std::to_string(attribute));
    if (create_fails) {
      return platform::DosResult<uint16_t>::failure(platform::DosError::PATH_NOT_FOUND);
    }
    files[name].clear();
    return platform::DosResult<uint16_t>::success(open_handle(name));
  }

  platform::DosResult<uint16_t> read_file(uint16_t handle, uint16_t count,
                                          uint8_t* buffer) override {
    if (handle == POINTER_HANDLE) {
      platform::DosResult<uint16_t> read = FakeVolumeDos::read_file(handle, count, buffer);
      pointer_reads.push_back({pointer_cluster_on_disk(), read.value});
      return read;
    }
    auto open = handles.find(handle);
    if (open == handles.end() || file_read_fails) {
      return platform::DosResult<uint16_t>::failure(platform::DosError::GENERAL_FAILURE);
    }
    read_counts.push_back(count);
    const std::vector<uint8_t>& bytes = files[open->second.name];
    size_t left = bytes.size() - open->second.position;
    size_t taken = left < count ? left : count;
    if (taken > 0) std::memcpy(buffer, bytes.data() + open->second.position, taken);
    open->second.position += taken;
    return platform::DosResult<uint16_t>::success(static_cast<uint16_t>(taken));
  }

  platform::DosResult<uint16_t> write_file(uint16_t handle, uint16_t count,
                                           const uint8_t* buffer) override {
    auto open = handles.find(handle);
    if (open == handles.end()) {
      return platform::DosResult<uint16_t>::failure(platform::DosError::INVALID_HANDLE);
    }
    write_counts.push_back(count);
    uint16_t written = count < write_room ? count : static_cast<uint16_t>(write_room);
    write_room -= written;
    std::vector<uint8_t>& bytes = files[open->second.name];
    bytes.insert(bytes.end(), buffer, buffer + written);
    return platform::DosResult<uint16_t>::success(written);
  }

  platform::DosError close_file(uint16_t handle) override {
    if (handle == POINTER_HANDLE) return FakeVolumeDos::close_file(handle);
    closes.push_back(handle);
    return handles.erase(handle) == 1 ? platform::DosError::NONE
                                      : platform::DosError::INVALID_HANDLE;
  }

  platform::DosError get_current_directory(uint8_t drive, char* buffer) override {
    directory_drives.push_back(drive);
    std::memset(buffer, 0, platform::CURRENT_DIRECTORY_BYTES);
    std::memcpy(buffer, current_directory.data(),
                std::min<size_t>(current_directory.size(), platform::CURRENT_DIRECTORY_BYTES - 1));
    return platform::DosError::NONE;
  }

  platform::DosError find_first(const char* pattern, uint8_t attribute_mask) override {
    find_patterns.emplace_back(pattern);
    find_masks.push_back(attribute_mask);
    auto found = find_counts.find(pattern);
    matches_left = found == find_counts.end() ? 0 : found->second;
    return find_next();
  }

  platform::DosError find_next() override {
    if (matches_left == 0) return platform::DosError::NO_MORE_FILES;
    --matches_left;
    return platform::DosError::NONE;
  }

  // Handles of files (not \POINTER) still open.
  size_t open_file_count() const { return handles.size(); }

  // Sub-directory (or file) bytes by start cluster, as \POINTER reads them.
  std::map<uint16_t, std::vector<uint8_t>> clusters;
  // Every cluster \POINTER was opened on, in order, and every read of it:
  // the cluster on disk at the time and the bytes returned.
  std::vector<uint16_t> pointer_opens;
  struct PointerRead {
    uint16_t cluster;
    uint16_t bytes;
    bool operator==(const PointerRead&) const = default;
  };
  std::vector<PointerRead> pointer_reads;
  std::string current_directory;  // as DOS 47h gives it: no drive, no leading "\"
  std::vector<uint8_t> directory_drives;
  std::map<std::string, unsigned> find_counts;  // pattern -> matches
  std::vector<std::string> find_patterns;
  std::vector<uint8_t> find_masks;
  std::map<std::string, std::vector<uint8_t>> files;
  std::vector<std::string> creates;  // "NAME attribute"
  std::vector<uint16_t> read_counts;
  std::vector<uint16_t> write_counts;
  std::vector<uint16_t> closes;
  bool pointer_open_fails = false;
  bool create_fails = false;
  bool file_read_fails = false;
  size_t write_room = SIZE_MAX;  // bytes the disk takes before writes go short

 private:
  struct OpenFile {
    std::string name;
    size_t position = 0;
  };
  uint16_t open_handle(const std::string& name) {
    uint16_t handle = next_handle++;
    handles[handle] = OpenFile{name, 0};
    return handle;
  }

  std::map<uint16_t, OpenFile> handles;
  uint16_t next_handle = FIRST_FILE_HANDLE;
  unsigned matches_left = 0;
};

// 32 bytes of a directory entry; name is 11 characters as stored.
inline std::vector<uint8_t> entry_bytes(std::string_view name, uint8_t attribute,
                                        uint16_t start_cluster) {
  std::vector<uint8_t> entry(32, 0);
  std::memcpy(entry.data(), name.data(), 11);
  entry[11] = attribute;
  FakeVolumeDos::put16(entry.data(), 26, start_cluster);
  return entry;
}

// A directory's bytes: "." and "..", then the given entries, then 0 up to
// size_bytes (at least what the entries take).
inline std::vector<uint8_t> directory_bytes(const std::vector<std::vector<uint8_t>>& entries,
                                            size_t size_bytes = 512, uint16_t own_cluster = 0) {
  std::vector<uint8_t> bytes;
  auto add = [&](const std::vector<uint8_t>& entry) {
    bytes.insert(bytes.end(), entry.begin(), entry.end());
  };
  add(entry_bytes(".          ", 0x10, own_cluster));
  add(entry_bytes("..         ", 0x10, 0));
  for (const std::vector<uint8_t>& entry : entries) add(entry);
  if (bytes.size() < size_bytes) bytes.resize(size_bytes, 0);
  return bytes;
}

struct WalkVolumePlatform {
  WalkVolumePlatform() : dos(bios) {}
  WalkVolumePlatform(const WalkVolumePlatform&) = delete;
  WalkVolumePlatform& operator=(const WalkVolumePlatform&) = delete;

  FakeBios bios;
  WalkVolumeDos dos;
  platform::Platform platform{dos, bios};
};

}  // namespace fake
