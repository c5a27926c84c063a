/*
 * Answers each service from a fresh listing of the host. host_directory() walks from the root one
 * name at a time through list_folder(), which drops whatever the drive must not show, so the same
 * filter holds at every level; opens and searches then list the folder it ends in. An open takes
 * the canonical path from that listing and checks the descriptor again, since the host may change
 * in between. A search keeps the listing made at its start.
 */
#include "machine/dos/host_folder_drive.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <optional>
#include <system_error>
#include <vector>

#include "machine/dos/dos_clock.h"

namespace machine::dos {
namespace {

namespace fs = std::filesystem;
using platform::DosError;
using platform::DosResult;

// Sizes are kept in 32 bits, so a larger host file is left out or refused before its size is
// narrowed.
constexpr uint32_t MAX_FILE_BYTES = 0xFFFFFFFF;

// host_name is kept to settle which of two equal DOS names wins. canonical_path is empty for the
// dot entries, so they must not be used to walk into a folder.
struct HostEntry {
  std::string host_name;
  EntryInfo info;
  fs::path canonical_path;
};

enum class DotEntries { LEFT_OUT, INCLUDED };

// Compares whole path components, so /data/games2 is not inside /data/games, as a plain string
// prefix would have it. The root counts as inside itself. Both paths must be canonical, or links
// and dots would defeat the comparison.
bool lies_inside(const fs::path& candidate, const fs::path& root) {
  auto root_part = root.begin();
  auto candidate_part = candidate.begin();
  for (; root_part != root.end(); ++root_part, ++candidate_part) {
    if (candidate_part == candidate.end() || *candidate_part != *root_part) return false;
  }
  return true;
}

EntryInfo dot_entry(const char* dots, const struct stat& status) {
  EntryInfo info;
  info.name = *pack_component(dots, Wildcards::REFUSED);
  info.attribute = ATTRIBUTE_DIRECTORY;
  const DosStamp stamp = stamp_of_host_time(status.st_mtime);
  info.time = stamp.time;
  info.date = stamp.date;
  return info;
}

// The visible entries of a host folder, in host-name order, one per 8.3 name.
std::vector<HostEntry> list_folder(const fs::path& folder, const fs::path& root,
                                   DotEntries dot_entries) {
  std::vector<HostEntry> entries;
  std::error_code error;
  // A host error ends the loop without being reported: the result holds what was read up to then,
  // or nothing if the folder could not be opened.
  for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    const std::string host_name = it->path().filename().string();
    // A host name outside ASCII would reach the program as code page 437 guesses.
    if (std::any_of(host_name.begin(), host_name.end(),
                    [](char character) { return static_cast<uint8_t>(character) >= 0x80; })) {
      continue;
    }
    const auto name = pack_exact_component(host_name);
    if (!name || (*name)[0] == '.') continue;
    std::error_code canonical_error;
    // Links are resolved first, so the test against root and the stat below judge the target and
    // not the link. A broken link fails here and is skipped.
    const fs::path target = fs::canonical(it->path(), canonical_error);
    if (canonical_error || !lies_inside(target, root)) continue;
    struct stat status {};
    if (::stat(target.c_str(), &status) != 0) continue;
    const bool is_directory = S_ISDIR(status.st_mode);
    if (!is_directory && !S_ISREG(status.st_mode)) continue;
    if (!is_directory && static_cast<uint64_t>(status.st_size) > MAX_FILE_BYTES) continue;
    HostEntry entry{host_name, {}, target};
    entry.info.name = *name;
    entry.info.attribute = is_directory ? ATTRIBUTE_DIRECTORY : ATTRIBUTE_ARCHIVE;
    entry.info.size_bytes = is_directory ? 0 : static_cast<uint32_t>(status.st_size);
    const DosStamp stamp = stamp_of_host_time(status.st_mtime);
    entry.info.time = stamp.time;
    entry.info.date = stamp.date;
    entries.push_back(std::move(entry));
  }
  // In the order of their DOS names; of two host names that differ only in
  // case, which are one DOS name, the first in host order wins.
  std::sort(entries.begin(), entries.end(), [](const HostEntry& a, const HostEntry& b) {
    if (a.info.name != b.info.name) return a.info.name < b.info.name;
    return a.host_name < b.host_name;
  });
  std::vector<HostEntry> unique;
  // Equal names are neighbours after the sort, so comparing with the last one kept is enough. Of
  // README.TXT and readme.txt the first stays, as capitals sort lower in ASCII.
  for (HostEntry& entry : entries) {
    if (unique.empty() || unique.back().info.name != entry.info.name) {
      unique.push_back(std::move(entry));
    }
  }
  // The root gets no dot entries. Each insert goes to the front, so ".." is put in first to end up
  // after ".".
  if (dot_entries == DotEntries::INCLUDED && folder != root) {
    struct stat status {};
    if (::stat(folder.c_str(), &status) == 0) {
      unique.insert(unique.begin(), HostEntry{"..", dot_entry("..", status), {}});
      unique.insert(unique.begin(), HostEntry{".", dot_entry(".", status), {}});
    }
  }
  return unique;
}

// The pointer leads into entries, so the caller must keep that vector alive and unchanged while
// using it.
const HostEntry* find_entry(const std::vector<HostEntry>& entries, const ShortName& name) {
  for (const HostEntry& entry : entries) {
    if (entry.info.name == name) return &entry;
  }
  return nullptr;
}

// Owns the descriptor, hence no copies: two objects would close the same one. The size is fixed at
// open, so growth of the host file is not seen.
class HostFile : public DriveFile {
 public:
  HostFile(int descriptor, uint32_t size_bytes)
      : descriptor_(descriptor), size_bytes_(size_bytes) {}
  ~HostFile() override {
    if (descriptor_ >= 0) ::close(descriptor_);
  }
  HostFile(const HostFile&) = delete;
  HostFile& operator=(const HostFile&) = delete;

  DosResult<uint32_t> read(uint8_t* buffer, uint32_t count) override {
    if (position_ >= size_bytes_) return DosResult<uint32_t>::success(0);
    const uint32_t wanted = std::min(count, size_bytes_ - position_);
    uint32_t done = 0;
    while (done < wanted) {
      // pread takes its offset from position_, so set_position() needs no host call. It may return
      // fewer bytes than asked, hence the loop; position_ moves only after it, so an error leaves
      // the place unchanged.
      const ssize_t got =
          ::pread(descriptor_, buffer + done, wanted - done, static_cast<off_t>(position_) + done);
      if (got < 0) return DosResult<uint32_t>::failure(DosError::GENERAL_FAILURE);
      if (got == 0) break;  // the host file shrank since it was opened
      done += static_cast<uint32_t>(got);
    }
    position_ += done;
    return DosResult<uint32_t>::success(done);
  }
  DosResult<uint32_t> write(const uint8_t*, uint32_t) override {
    return DosResult<uint32_t>::failure(DosError::ACCESS_DENIED);
  }
  uint32_t position() const override { return position_; }
  void set_position(uint32_t position_bytes) override { position_ = position_bytes; }
  uint32_t size_bytes() const override { return size_bytes_; }
  DosError close() override {
    if (descriptor_ >= 0) ::close(descriptor_);
    // Keeps the destructor from closing the number again, which the host may have given to another
    // file by then.
    descriptor_ = -1;
    return DosError::NONE;
  }

 private:
  int descriptor_;
  uint32_t size_bytes_;
  uint32_t position_ = 0;
};

class ListedSearch : public DirectorySearch {
 public:
  explicit ListedSearch(std::vector<HostEntry> entries) : entries_(std::move(entries)) {}
  DosResult<EntryInfo> next() override {
    if (next_ >= entries_.size()) return DosResult<EntryInfo>::failure(DosError::NO_MORE_FILES);
    return DosResult<EntryInfo>::success(entries_[next_++].info);
  }

 private:
  std::vector<HostEntry> entries_;
  size_t next_ = 0;
};

}  // namespace

HostFolderOpening HostFolderDrive::open(const fs::path& folder) {
  std::error_code error;
  const fs::path root = fs::canonical(folder, error);
  if (error || !fs::is_directory(root, error) || error) {
    return {nullptr, "cannot use " + folder.string() + " as a drive: not a folder"};
  }
  // Being a folder does not mean it can be listed; starting an iteration shows that now, not at
  // the first service.
  fs::directory_iterator probe(root, error);
  if (error) return {nullptr, "cannot read the folder " + folder.string() + ": " + error.message()};
  return {std::unique_ptr<HostFolderDrive>(new HostFolderDrive(root)), {}};
}

HostFolderDrive::HostFolderDrive(fs::path canonical_root) : root_(std::move(canonical_root)) {}

// An empty path gives the root without a listing; a path of two names lists two folders. Each name
// must be a directory in its listing, or the result is empty. Dot entries are left out, so this
// walk cannot follow "..".
std::optional<fs::path> HostFolderDrive::host_directory(const DirectoryPath& directory) const {
  fs::path folder = root_;
  for (const ShortName& name : directory) {
    const auto entries = list_folder(folder, root_, DotEntries::LEFT_OUT);
    const HostEntry* entry = find_entry(entries, name);
    if (entry == nullptr || !(entry->info.attribute & ATTRIBUTE_DIRECTORY)) return std::nullopt;
    folder = entry->canonical_path;
  }
  return folder;
}

DosError HostFolderDrive::check_directory(const DirectoryPath& directory) {
  return host_directory(directory) ? DosError::NONE : DosError::PATH_NOT_FOUND;
}

Owned<DriveFile> HostFolderDrive::open_file(const DirectoryPath& directory, const ShortName& name,
                                            FileAccess access) {
  const auto folder = host_directory(directory);
  if (!folder) return Owned<DriveFile>::failure(DosError::PATH_NOT_FOUND);
  const auto entries = list_folder(*folder, root_, DotEntries::INCLUDED);
  const HostEntry* entry = find_entry(entries, name);
  if (entry == nullptr) return Owned<DriveFile>::failure(DosError::FILE_NOT_FOUND);
  // These rules come before the read-only refusal, so that their own error is the one the program
  // gets.
  if (const DosError refused = check_open_rules(entry->info.attribute, access);
      refused != DosError::NONE) {
    return Owned<DriveFile>::failure(refused);
  }
  if (access != FileAccess::READ) return Owned<DriveFile>::failure(DosError::ACCESS_DENIED);
  // Non-blocking, so that a file swapped for a pipe since the listing cannot
  // hold the machine up; fstat then refuses anything but a regular file.
  const int descriptor =
      ::open(entry->canonical_path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  // O_NOFOLLOW also makes the open fail if the last part of the path has become a link since the
  // listing; a canonical path has none.
  if (descriptor < 0) return Owned<DriveFile>::failure(DosError::ACCESS_DENIED);
  struct stat status {};
  if (::fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode) ||
      static_cast<uint64_t>(status.st_size) > MAX_FILE_BYTES) {
    ::close(descriptor);
    return Owned<DriveFile>::failure(DosError::ACCESS_DENIED);
  }
  return owned<DriveFile>(
      std::make_unique<HostFile>(descriptor, static_cast<uint32_t>(status.st_size)));
}

Owned<DriveFile> HostFolderDrive::create_file(const DirectoryPath& directory, const ShortName&,
                                              uint8_t) {
  // A missing directory is reported as such before the refusal that meets every create.
  if (!host_directory(directory)) return Owned<DriveFile>::failure(DosError::PATH_NOT_FOUND);
  return Owned<DriveFile>::failure(DosError::ACCESS_DENIED);
}

Owned<DirectorySearch> HostFolderDrive::search_directory(const DirectoryPath& directory) {
  const auto folder = host_directory(directory);
  if (!folder) return Owned<DirectorySearch>::failure(DosError::PATH_NOT_FOUND);
  // The search owns this listing, so later changes in the host folder neither repeat nor drop
  // entries in it.
  return owned<DirectorySearch>(
      std::make_unique<ListedSearch>(list_folder(*folder, root_, DotEntries::INCLUDED)));
}

platform::AbsoluteDiskError HostFolderDrive::read_sectors(uint32_t, uint32_t, uint8_t*) {
  return platform::ABSOLUTE_BAD_DRIVE;
}

platform::AbsoluteDiskError HostFolderDrive::write_sectors(uint32_t, uint32_t, const uint8_t*) {
  return platform::ABSOLUTE_BAD_DRIVE;
}

}  // namespace machine::dos
