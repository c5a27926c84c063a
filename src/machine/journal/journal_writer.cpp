#include "machine/journal/journal_writer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <filesystem>

namespace machine::journal {
namespace {

std::vector<uint8_t> text_field(const std::string& text) {
  std::vector<uint8_t> field;
  append_u32(field, static_cast<uint32_t>(text.size()));
  field.insert(field.end(), text.begin(), text.end());
  return field;
}

bool write_all(int descriptor, const uint8_t* bytes, size_t length) {
  while (length > 0) {
    const ssize_t written = ::write(descriptor, bytes, length);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    bytes += written;
    length -= static_cast<size_t>(written);
  }
  return true;
}

// A new file's name lasts only once its folder is synced too.
void sync_folder_of(const std::string& path) {
  std::filesystem::path folder = std::filesystem::path(path).parent_path();
  if (folder.empty()) folder = ".";
  const int descriptor = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (descriptor < 0) return;
  (void)::fsync(descriptor);
  ::close(descriptor);
}

}  // namespace

fat::Result<std::unique_ptr<JournalWriter>> JournalWriter::prepare(const std::string& path,
                                                                   const VolumeIdentity& volume,
                                                                   RunInfo run) {
  uint64_t keep_bytes = 0;
  uint32_t run_number = 1;
  struct stat status {};
  if (::stat(path.c_str(), &status) == 0) {
    if (!S_ISREG(status.st_mode)) return fat::fail(path + ": the journal is not a regular file");
    if (status.st_size > 0) {
      auto journal = read_journal(path);
      if (!journal) return journal.failure();
      if (!journal_belongs_to(*journal, volume)) {
        return fat::fail(path + ": the journal of another volume");
      }
      // Damage is evidence: nothing is cut off it or added to it.
      if (journal->damaged()) {
        return fat::fail(path + ": the journal is " + damage_text(journal->damage.front()) +
                         "; nothing written");
      }
      if (journal->format_version != JOURNAL_FORMAT_VERSION) {
        return fat::fail(path + ": a journal of an older format: undo its runs or start another");
      }
      keep_bytes = journal->valid_bytes;
      run_number = static_cast<uint32_t>(journal->runs.size()) + 1;
    }
  } else if (errno != ENOENT) {
    return fat::fail(path + ": " + std::strerror(errno));
  }
  return std::unique_ptr<JournalWriter>(
      new JournalWriter(path, volume, std::move(run), keep_bytes, run_number));
}

fat::Result<std::unique_ptr<JournalWriter>> JournalWriter::prepare_for_run(
    const std::string& path, fat::BlockDevice& device, const std::string& volume_name,
    std::string program, std::string command_line) {
  auto identity = identify_volume(device);
  if (!identity) {
    return fat::fail(volume_name.empty() ? identity.error()
                                         : volume_name + ": " + identity.error());
  }
  return prepare(
      path, *identity,
      {static_cast<uint64_t>(std::time(nullptr)), std::move(program), std::move(command_line)});
}

JournalWriter::JournalWriter(std::string path, const VolumeIdentity& volume, RunInfo run,
                             uint64_t keep_bytes, uint32_t run_number)
    : path_(std::move(path)),
      volume_(volume),
      run_(std::move(run)),
      keep_bytes_(keep_bytes),
      run_number_(run_number) {}

JournalWriter::~JournalWriter() {
  if (descriptor_ < 0) return;
  // The last rewrites' hashes and outcome, which no later batch carried to the disk.
  sync_needed_ = true;
  (void)make_durable();
  ::close(descriptor_);
}

bool JournalWriter::failed(const std::string& what) {
  if (error_.empty()) error_ = path_ + ": " + what + ": " + std::strerror(errno);
  return false;
}

bool JournalWriter::open_file() {
  const bool is_new = keep_bytes_ == 0;
  descriptor_ = ::open(path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (descriptor_ < 0) return failed("cannot open the journal");
  // What follows the last sound item is a record torn by a cut: it goes.
  if (::ftruncate(descriptor_, static_cast<off_t>(keep_bytes_)) != 0 ||
      ::lseek(descriptor_, 0, SEEK_END) < 0) {
    return failed("cannot write the journal");
  }
  std::vector<uint8_t> start;
  if (is_new) start = encode_header(volume_);
  std::vector<uint8_t> payload;
  append_u64(payload, run_.time_seconds);
  for (const std::string* text : {&run_.program, &run_.command_line}) {
    const std::vector<uint8_t> field = text_field(*text);
    payload.insert(payload.end(), field.begin(), field.end());
  }
  const std::vector<uint8_t> run_item = encode_item(ItemKind::RUN, payload);
  start.insert(start.end(), run_item.begin(), run_item.end());
  unwritten_.insert(unwritten_.begin(), start.begin(), start.end());
  batch_start_ = is_new ? HEADER_BYTES : 0;
  // The first sync also makes the new file's name last (make_durable).
  sync_needed_ = true;
  folder_sync_needed_ = is_new;
  return true;
}

bool JournalWriter::record(uint64_t sector, const uint8_t* old_bytes, const uint8_t* new_bytes) {
  if (!error_.empty()) return false;
  std::vector<uint8_t> payload;
  payload.reserve(SECTOR_OLD_BYTES + volume_.sector_bytes);
  append_u64(payload, sector);
  append_u64(payload, new_bytes != nullptr ? hash_bytes(new_bytes, volume_.sector_bytes) : 0);
  ItemKind kind = ItemKind::REWRITTEN;
  // The run's first write of a sector keeps what it held; later ones only
  // say what they leave there, so undo can tell the sector is still the run's.
  if (old_bytes != nullptr && kept_.insert(sector).second) {
    payload.insert(payload.end(), old_bytes, old_bytes + volume_.sector_bytes);
    kind = new_bytes != nullptr ? ItemKind::SECTOR : ItemKind::KEPT;
    sync_needed_ = true;
  } else if (new_bytes == nullptr) {
    return true;  // already kept
  }
  const std::vector<uint8_t> item = encode_item(kind, payload);
  unwritten_.insert(unwritten_.end(), item.begin(), item.end());
  if (descriptor_ < 0 && !open_file()) return false;
  ++record_count_;
  return true;
}

bool JournalWriter::make_durable() {
  if (!error_.empty()) return false;
  if (descriptor_ < 0) return true;  // nothing recorded yet
  if (unwritten_.size() > batch_start_) {
    // The batch counts only with its commit, in the same write and the same sync.
    const std::vector<uint8_t> commit = encode_commit(
        run_number_, unwritten_.data() + batch_start_, unwritten_.size() - batch_start_);
    unwritten_.insert(unwritten_.end(), commit.begin(), commit.end());
    if (!write_all(descriptor_, unwritten_.data(), unwritten_.size())) {
      return failed("cannot write the journal");
    }
    unwritten_.clear();
    batch_start_ = 0;
  }
  if (!sync_needed_) return true;
  if (::fdatasync(descriptor_) != 0) return failed("cannot sync the journal");
  sync_needed_ = false;
  if (folder_sync_needed_) {
    sync_folder_of(path_);
    folder_sync_needed_ = false;
  }
  return true;
}

void JournalWriter::handed_over(bool reached_image) {
  if (!error_.empty() || descriptor_ < 0) return;
  std::vector<uint8_t> payload;
  append_u32(payload, static_cast<uint32_t>(reached_image ? BatchOutcome::REACHED_IMAGE
                                                          : BatchOutcome::REFUSED));
  const std::vector<uint8_t> item = encode_item(ItemKind::OUTCOME, payload);
  unwritten_.insert(unwritten_.end(), item.begin(), item.end());
}

fat::Status append_undone(const std::string& path, const Journal& journal,
                          const std::vector<uint32_t>& run_numbers, uint64_t time_seconds,
                          const VolumeIdentity& volume) {
  if (journal.damaged()) {
    return fat::fail(path + ": the journal is " + damage_text(journal.damage.front()));
  }
  std::vector<uint8_t> items;
  for (uint32_t number : run_numbers) {
    std::vector<uint8_t> item;
    if (journal.format_version == JOURNAL_FIRST_FORMAT_VERSION) {
      std::vector<uint8_t> payload;
      append_u32(payload, number);
      append_u64(payload, time_seconds);
      item = encode_item(ItemKind::UNDONE, payload);
    } else {
      item = encode_undone(number, time_seconds, volume);
    }
    items.insert(items.end(), item.begin(), item.end());
  }
  if (journal.format_version != JOURNAL_FIRST_FORMAT_VERSION) {
    const std::vector<uint8_t> commit = encode_commit(0, items.data(), items.size());
    items.insert(items.end(), commit.begin(), commit.end());
  }
  const int descriptor = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
  if (descriptor < 0) return fat::fail(path + ": cannot open the journal: " + std::strerror(errno));
  const bool written = ::ftruncate(descriptor, static_cast<off_t>(journal.valid_bytes)) == 0 &&
                       ::lseek(descriptor, 0, SEEK_END) >= 0 &&
                       write_all(descriptor, items.data(), items.size()) &&
                       ::fdatasync(descriptor) == 0;
  const int saved = errno;
  ::close(descriptor);
  if (!written) return fat::fail(path + ": cannot write the journal: " + std::strerror(saved));
  return fat::success();
}

}  // namespace machine::journal
