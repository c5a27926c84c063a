#include "machine/journal/journal_summary.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "machine/journal/journal_batches.h"

namespace machine::journal {
namespace {

// The bytes of the file from the current batch's start on, read as the walk
// needs them; what lies before the batch is let go.
class JournalWindow {
 public:
  JournalWindow(uint64_t file_bytes, const ReadJournalAt& read_at, size_t read_bytes)
      : file_bytes_(file_bytes), read_at_(read_at), read_bytes_(read_bytes) {}

  // Makes [offset, offset + length) of the file present, keeping what lies
  // from keep_from on. False when the file ends first (or shrank since).
  fat::Result<bool> cover(uint64_t offset, uint64_t length, uint64_t keep_from) {
    if (offset + length <= end()) return true;
    if (offset + length > file_bytes_) return false;
    const size_t kept = static_cast<size_t>(end() - keep_from);
    const uint64_t wanted = std::max<uint64_t>(offset + length - end(), read_bytes_);
    const size_t reading = static_cast<size_t>(std::min(wanted, file_bytes_ - end()));
    if (kept + reading > capacity_) {
      // Read into, never cleared: every byte used was read first.
      std::unique_ptr<uint8_t[]> larger(new uint8_t[kept + reading]);
      if (kept != 0) std::memcpy(larger.get(), at(keep_from), kept);
      bytes_ = std::move(larger);
      capacity_ = kept + reading;
    } else if (kept != 0) {
      std::memmove(bytes_.get(), at(keep_from), kept);
    }
    const uint64_t read_from = end();
    offset_ = keep_from;
    auto got = read_at_(read_from, bytes_.get() + kept, reading);
    if (!got) return got.failure();
    held_ = kept + *got;
    return offset + length <= end();
  }

  uint64_t offset() const { return offset_; }
  uint64_t end() const { return offset_ + held_; }
  std::span<const uint8_t> bytes() const { return {bytes_.get(), held_}; }
  const uint8_t* at(uint64_t file_offset) const { return bytes_.get() + (file_offset - offset_); }

 private:
  uint64_t file_bytes_;
  const ReadJournalAt& read_at_;
  size_t read_bytes_;
  std::unique_ptr<uint8_t[]> bytes_;
  size_t capacity_ = 0;
  size_t held_ = 0;
  uint64_t offset_ = 0;  // of bytes_[0] in the file
};

// A framed item whose payload is known by its place in the file, so that it
// outlives the window moving.
uint64_t payload_offset(const FramedItem& item) {
  return item.end - ITEM_CHECKSUM_BYTES - item.payload_bytes;
}

class SummaryWalk {
 public:
  SummaryWalk(Journal& journal, uint64_t file_bytes, const ReadJournalAt& read_at,
              size_t read_bytes)
      : journal_(journal), file_bytes_(file_bytes), window_(file_bytes, read_at, read_bytes) {}

  // False, not a failure, for a header that is cut short or of the first
  // format: the whole read then says what the file is.
  fat::Result<bool> walk_header() {
    auto covered = window_.cover(0, HEADER_BYTES, 0);
    if (!covered || !*covered) return covered;
    auto header = decode_header(window_.at(0), HEADER_BYTES);
    if (!header) return header.failure();
    journal_.format_version = header->format_version;
    journal_.change_set = header->file_kind == FileKind::CHANGE_SET;
    journal_.volume = header->volume;
    journal_.valid_bytes = HEADER_BYTES;
    return journal_.format_version != JOURNAL_FIRST_FORMAT_VERSION;
  }

  // True when the whole file checked, batch by batch.
  fat::Result<bool> walk_batches() {
    uint64_t offset = HEADER_BYTES;
    while (offset < file_bytes_) {
      auto item = item_at(offset);
      if (!item) return item.failure();
      if (!*item) return false;
      offset = (*item)->end;
      if ((*item)->kind != ItemKind::COMMIT) {
        items_.push_back(**item);
        continue;
      }
      const uint64_t batch_start = journal_.valid_bytes;
      const auto batch = window_.bytes().subspan(batch_start - window_.offset(),
                                                 payload_offset(**item) - ITEM_PAYLOAD - batch_start);
      if (!commit_seals(**item, batch, file_bytes_) ||
          !take_batch(journal_, commit_run(**item), items_, false, RecordsKept::BOOT_SECTOR)) {
        return false;
      }
      journal_.valid_bytes = offset;
      items_.clear();
    }
    return items_.empty();
  }

 private:
  // The intact item at offset; none when it does not frame or check.
  fat::Result<std::optional<FramedItem>> item_at(uint64_t offset) {
    const uint64_t keep_from = journal_.valid_bytes;
    const uint8_t* const held_at = window_.at(keep_from);
    auto covered = window_.cover(offset, ITEM_PAYLOAD, keep_from);
    if (covered && *covered) {
      const auto item_bytes = framed_item_bytes(window_.at(offset));
      if (!item_bytes) return std::optional<FramedItem>();
      covered = window_.cover(offset, *item_bytes, keep_from);
    }
    if (!covered) return covered.failure();
    if (window_.at(keep_from) != held_at) repoint_items();  // the bytes moved
    if (!*covered) return std::optional<FramedItem>();
    auto item = framed_item_at(window_.bytes(), offset - window_.offset());
    if (item) item->end += window_.offset();
    return item;
  }

  void repoint_items() {
    for (FramedItem& item : items_) item.payload = window_.at(payload_offset(item));
  }

  Journal& journal_;
  uint64_t file_bytes_;
  JournalWindow window_;
  std::vector<FramedItem> items_;  // of the batch being read; ends counted in the file
};

fat::Result<Journal> read_whole(uint64_t file_bytes, const ReadJournalAt& read_at) {
  std::vector<uint8_t> bytes(static_cast<size_t>(file_bytes));
  auto got = read_at(0, bytes.data(), bytes.size());
  if (!got) return got.failure();
  bytes.resize(*got);
  return parse_journal(bytes);
}

}  // namespace

fat::Result<Journal> summarize_journal(uint64_t file_bytes, const ReadJournalAt& read_at,
                                       size_t read_bytes) {
  // One that undo could not read takes no more runs.
  if (file_bytes > MOST_JOURNAL_BYTES) return fat::fail(JOURNAL_TOO_LONG);
  Journal journal;
  journal.records_kept = RecordsKept::BOOT_SECTOR;
  SummaryWalk walk(journal, file_bytes, read_at, read_bytes);
  auto checked = walk.walk_header();
  if (checked && *checked) checked = walk.walk_batches();
  if (!checked) return checked.failure();
  if (!*checked) return read_whole(file_bytes, read_at);
  return journal;
}

fat::Result<Journal> summarize_journal(const HeldJournal& held) {
  const auto file_bytes = held.file_bytes();
  if (!file_bytes) return file_bytes.failure();
  const ReadJournalAt read_at = [&held](uint64_t offset, uint8_t* into, size_t length) {
    return held.read_at(offset, into, length);
  };
  auto journal = summarize_journal(*file_bytes, read_at);
  if (!journal) return fat::fail(held.path() + ": " + journal.error());
  return journal;
}

}  // namespace machine::journal
