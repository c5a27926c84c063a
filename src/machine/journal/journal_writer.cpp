#include "machine/journal/journal_writer.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <filesystem>

#include "machine/journal/durable_writes.h"
#include "machine/journal/journal_summary.h"

namespace machine::journal {

fat::Result<std::unique_ptr<JournalWriter>> JournalWriter::prepare(const std::string& path,
                                                                   const VolumeIdentity& volume,
                                                                   RunInfo run) {
  auto held = HeldJournal::hold(path, JournalUse::RUN);
  if (!held) return held.failure();
  uint64_t keep_bytes = 0;
  uint32_t run_number = 1;
  const auto file_bytes = held->file_bytes();
  if (!file_bytes) return file_bytes.failure();
  if (!held->created() && *file_bytes != 0) {
    auto journal = summarize_journal(*held);
    if (!journal) return journal.failure();
    if (journal->change_set) return fat::fail(path + ": " + CHANGE_SET_NOT_UNDONE);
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
  return std::unique_ptr<JournalWriter>(
      new JournalWriter(std::move(held.value()), volume, std::move(run), keep_bytes, run_number));
}

fat::Result<std::unique_ptr<JournalWriter>> JournalWriter::prepare_for_run(
    const std::string& path, fat::BlockDevice& device, const std::string& volume_name,
    std::string program, std::string command_line) {
  auto identity = identify_named_volume(device, volume_name);
  if (!identity) return identity.failure();
  return prepare(
      path, *identity,
      {static_cast<uint64_t>(std::time(nullptr)), std::move(program), std::move(command_line)});
}

JournalWriter::JournalWriter(HeldJournal file, const VolumeIdentity& volume, RunInfo run,
                             uint64_t keep_bytes, uint32_t run_number)
    : file_(std::move(file)),
      volume_(volume),
      run_(std::move(run)),
      keep_bytes_(keep_bytes),
      run_number_(run_number) {}

JournalWriter::~JournalWriter() {
  // The last outcome, which no later batch carried to the disk.
  if (started_) (void)make_durable();
  // Nothing made durable: a file this run made goes again.
  if (durable_bytes_ == 0) file_.remove_if_unused();
}

bool JournalWriter::failed(const std::string& what) {
  if (error_.empty()) error_ = file_.path() + ": " + what + ": " + std::strerror(errno);
  return false;
}

bool JournalWriter::append_failed(const std::string& what) {
  (void)failed(what);
  // What did reach the file is of writes that now never happen (a full disk,
  // say): the journal is left as the last sync made it.
  if (started_) (void)::ftruncate(file_.descriptor(), static_cast<off_t>(durable_bytes_));
  return false;
}

bool JournalWriter::start_run() {
  const bool is_new = keep_bytes_ == 0;
  started_ = true;
  // What follows the last sound item is a record torn by a cut: it goes.
  if (::ftruncate(file_.descriptor(), static_cast<off_t>(keep_bytes_)) != 0 ||
      ::lseek(file_.descriptor(), 0, SEEK_END) < 0) {
    return failed("cannot write the journal");
  }
  durable_bytes_ = keep_bytes_;
  // Nothing is appended before the run starts: its start comes first.
  if (is_new) unwritten_ = encode_header(volume_);
  const std::vector<uint8_t> run_item = encode_run(run_);
  unwritten_.insert(unwritten_.end(), run_item.begin(), run_item.end());
  batch_start_ = is_new ? HEADER_BYTES : 0;
  // The first sync also makes the new file's name last (make_durable).
  folder_sync_needed_ = file_.created();
  return true;
}

bool JournalWriter::record(uint64_t sector, const uint8_t* old_bytes, const uint8_t* new_bytes) {
  if (!error_.empty()) return false;
  // The run's first write of a sector keeps what it held; later ones only
  // say what they leave there, so undo can tell the sector is still the run's.
  const bool first = old_bytes != nullptr && kept_.insert(sector).second;
  if (!first && new_bytes == nullptr) return true;  // already kept
  if (!started_ && !start_run()) return false;
  const ItemKind kind = !first ? ItemKind::REWRITTEN
                        : new_bytes != nullptr ? ItemKind::SECTOR
                                               : ItemKind::KEPT;
  const uint64_t new_hash = new_bytes != nullptr ? hash_bytes(new_bytes, volume_.sector_bytes) : 0;
  append_sector_write(unwritten_, kind, sector, first ? old_bytes : nullptr, new_hash,
                      volume_.sector_bytes);
  return true;
}

bool JournalWriter::make_durable() {
  if (!error_.empty()) return false;
  // Whatever was appended is synced, a rewrite's hash as much as old bytes:
  // the hash is what tells undo the sector is still the run's.
  if (unwritten_.size() <= batch_start_) return true;
  // The batch counts only with its commit, in the same write and the same sync.
  append_commit(unwritten_, run_number_, batch_start_);
  if (!write_all(file_.descriptor(), unwritten_.data(), unwritten_.size())) {
    return append_failed("cannot write the journal");
  }
  if (::fdatasync(file_.descriptor()) != 0) return append_failed("cannot sync the journal");
  durable_bytes_ += unwritten_.size();
  unwritten_.clear();
  batch_start_ = 0;
  ++syncs_;
  if (folder_sync_needed_) {
    sync_folder_of(file_.path());
    folder_sync_needed_ = false;
  }
  return true;
}

void JournalWriter::handed_over(bool reached_image) {
  if (!error_.empty() || !started_) return;
  const size_t item_start = unwritten_.size();
  uint8_t* payload = begin_item(unwritten_, ItemKind::OUTCOME, 4);
  fat::store_u32(payload, 0, static_cast<uint32_t>(reached_image ? BatchOutcome::REACHED_IMAGE
                                                                 : BatchOutcome::REFUSED));
  seal_item(unwritten_, item_start);
}

fat::Status append_undone(const HeldJournal& file, const Journal& journal,
                          const std::vector<uint32_t>& run_numbers, uint64_t time_seconds,
                          const VolumeIdentity& volume) {
  if (journal.damaged()) {
    return fat::fail(file.path() + ": the journal is " + damage_text(journal.damage.front()));
  }
  const int descriptor = file.descriptor();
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
    append_commit(items, 0, 0);
  }
  const bool written = ::ftruncate(descriptor, static_cast<off_t>(journal.valid_bytes)) == 0 &&
                       ::lseek(descriptor, 0, SEEK_END) >= 0 &&
                       write_all(descriptor, items.data(), items.size()) &&
                       ::fdatasync(descriptor) == 0;
  if (!written) {
    return fat::fail(file.path() + ": cannot write the journal: " + std::strerror(errno));
  }
  return fat::success();
}

}  // namespace machine::journal
