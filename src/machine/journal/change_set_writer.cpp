/*
 * Builds a change set in one growing buffer: the constructor puts in the header and the run item,
 * record() appends two items for each write, and encoded() seals a copy with a commit. prepare()
 * makes the temporary file before the run, and keep() fills, syncs and renames it. keep() uses up
 * the descriptor whether it succeeds or fails, so it can do its work once per writer. The
 * destructor removes a temporary file that was not renamed.
 */
#include "machine/journal/change_set_writer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "machine/journal/durable_writes.h"

namespace machine::journal {

fat::Result<std::unique_ptr<ChangeSetWriter>> ChangeSetWriter::prepare(
    const std::string& path, fat::BlockDevice& device, const std::string& volume_name,
    RunInfo run) {
  auto identity = identify_named_volume(device, volume_name);
  if (!identity) return identity.failure();
  std::error_code error;
  // The error_code form does not throw, and a path that does not exist yet simply gives false. A
  // folder is refused here because the rename in keep() would fail on it only after the run.
  if (std::filesystem::is_directory(path, error)) {
    return fat::fail(path + ": a folder, not a file for the change set");
  }
  const std::filesystem::path named(path);
  // Hidden beside FILE, so the rename never crosses file systems.
  std::string leaf = named.filename().string();
  // For "out/run.set" the template becomes "out/.run.set.XXXXXX". mkostemp replaces the X's in
  // place, so temporary then holds the real name for the rename or the unlink.
  leaf.insert(leaf.begin(), '.');
  leaf.append(".XXXXXX");
  std::string temporary = (named.parent_path() / leaf).string();
  const int descriptor = ::mkostemp(temporary.data(), O_CLOEXEC);
  if (descriptor < 0) {
    return fat::fail(path + ": cannot write the change set: " + std::strerror(errno));
  }
  return std::unique_ptr<ChangeSetWriter>(
      new ChangeSetWriter(path, temporary, descriptor, *identity, run));
}

std::unique_ptr<ChangeSetWriter> ChangeSetWriter::in_memory(const VolumeIdentity& volume,
                                                            RunInfo run) {
  // Descriptor -1 and an empty temporary path leave the destructor nothing to do and make keep()
  // refuse.
  return std::unique_ptr<ChangeSetWriter>(new ChangeSetWriter("", "", -1, volume, run));
}

ChangeSetWriter::ChangeSetWriter(std::string path, std::string temporary_path, int descriptor,
                                 const VolumeIdentity& volume, const RunInfo& run)
    : path_(std::move(path)),
      temporary_path_(std::move(temporary_path)),
      descriptor_(descriptor),
      sector_bytes_(volume.sector_bytes),
      bytes_(encode_header(volume, FileKind::CHANGE_SET)) {
  // The batch begins after the header, so the commit covers the run item and all that follows, but
  // not the header.
  batch_start_ = bytes_.size();
  const std::vector<uint8_t> run_item = encode_run(run);
  bytes_.insert(bytes_.end(), run_item.begin(), run_item.end());
}

ChangeSetWriter::~ChangeSetWriter() {
  if (descriptor_ >= 0) ::close(descriptor_);
  if (!temporary_path_.empty()) ::unlink(temporary_path_.c_str());
}

bool ChangeSetWriter::record(uint64_t sector, const uint8_t* old_bytes, const uint8_t* new_bytes) {
  // Old bytes kept ahead of a write that may not come are no write.
  if (new_bytes == nullptr) return true;
  // A call without new bytes has returned before this insert, so the sector's first real write
  // still stores its old bytes. Later writes ignore old_bytes, in step with wants_old_bytes().
  const bool first = recorded_.insert(sector).second;
  const std::vector<uint8_t> item =
      encode_sector_write(sector, first ? old_bytes : nullptr, new_bytes, sector_bytes_);
  bytes_.insert(bytes_.end(), item.begin(), item.end());
  std::vector<uint8_t> payload;
  payload.reserve(NEW_BYTES_BYTES + sector_bytes_);
  append_u64(payload, sector);
  payload.insert(payload.end(), new_bytes, new_bytes + sector_bytes_);
  // The new bytes must directly follow the record of the same write: new_bytes_fit() refuses a
  // batch where another item stands between them.
  const std::vector<uint8_t> written = encode_item(ItemKind::NEW_BYTES, payload);
  bytes_.insert(bytes_.end(), written.begin(), written.end());
  ++writes_;
  return true;
}

std::vector<uint8_t> ChangeSetWriter::encoded() const {
  std::vector<uint8_t> bytes = bytes_;
  // The commit goes on the copy only, so recording can continue and encoded() can be called again.
  // The run number is 1 because a change set holds a single run.
  append_commit(bytes, 1, batch_start_);
  return bytes;
}

fat::Status ChangeSetWriter::keep() {
  if (descriptor_ < 0) return fat::fail(path_ + ": the change set is written already");
  const std::vector<uint8_t> bytes = encoded();
  // The mode a new output file gets (mkostemp makes it the owner's alone).
  const mode_t mask = ::umask(0);
  ::umask(mask);
  // The steps stop at the first failure. With a umask of 022 the mode becomes 0644. The sync comes
  // before the rename, so the final name is not given to contents that are not yet on disk.
  const bool written = write_all(descriptor_, bytes.data(), bytes.size()) &&
                       ::fchmod(descriptor_, 0666 & ~mask) == 0 && ::fsync(descriptor_) == 0;
  // Saved because close() may overwrite errno before the message is made.
  const int saved_errno = errno;
  ::close(descriptor_);
  descriptor_ = -1;
  if (!written) {
    return fat::fail(path_ + ": cannot write the change set: " + std::strerror(saved_errno));
  }
  if (::rename(temporary_path_.c_str(), path_.c_str()) != 0) {
    return fat::fail(path_ + ": cannot write the change set: " + std::strerror(errno));
  }
  // The name is gone after the rename; clearing it keeps the destructor from unlinking it. On a
  // failed rename it stays set, and the destructor cleans up.
  temporary_path_.clear();
  sync_folder_of(path_);
  return fat::success();
}

}  // namespace machine::journal
