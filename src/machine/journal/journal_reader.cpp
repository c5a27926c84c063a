/*
 * Turns a journal's bytes into a Journal and answers questions about the result. read_journal
 * loads the file whole and hands it to parse_journal, which decodes the header and picks a walk by
 * format version: item by item, or batch by batch through BatchReader. Both walks leave
 * valid_bytes where sound reading ended, and parse_journal compares it with the length to set
 * torn. BatchReader holds items back until their commit checks, so an unfinished batch adds no
 * records to a run.
 */
#include "machine/journal/journal_reader.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <optional>
#include <span>
#include <utility>

#include "machine/fat/bytes.h"
#include "machine/journal/journal_batches.h"

namespace machine::journal {
namespace {

// Version 1: one sound item after another; the first that is not ends the journal.
void read_first_version(Journal& journal, std::span<const uint8_t> bytes) {
  uint64_t offset = HEADER_BYTES;
  while (const auto item = framed_item_at(bytes, offset)) {
    // Good framing is not enough: a payload that does not parse, or a record before any run item,
    // also ends the journal.
    bool sound = false;
    if (item->kind == ItemKind::RUN) {
      if (auto run = run_from(item->payload, item->payload_bytes)) {
        journal.runs.push_back(std::move(*run));
        sound = true;
      }
    } else if (item->kind == ItemKind::UNDONE) {
      if (auto undone = undone_from(journal, item->payload, item->payload_bytes)) {
        // Runs are numbered from 1, so run 1 is at index 0.
        mark_undone(journal.runs[undone->first - 1], undone->second);
        sound = true;
      }
    } else if (auto record = record_from(journal, item->kind, item->payload, item->payload_bytes)) {
      if (!journal.runs.empty()) {
        journal.runs.back().records.push_back(std::move(*record));
        sound = true;
      }
    }
    if (!sound) break;
    offset = item->end;
  }
  journal.valid_bytes = offset;
}

// Version 2: batch after batch, each counted at its commit; what does not
// check is damage when an intact commit follows it, else a torn tail.
class BatchReader {
 public:
  BatchReader(Journal& journal, std::span<const uint8_t> bytes) : journal_(journal), bytes_(bytes) {}

  void read() {
    while (offset_ < bytes_.size()) {
      const auto item = framed_item_at(bytes_, offset_);
      if (!item) {
        // On success damage_from has moved offset_ past an intact commit and reading goes on
        // there; otherwise the rest is a tail.
        if (damage_from(offset_)) continue;
        break;
      }
      if (item->kind != ItemKind::COMMIT) {
        items_.push_back(*item);
        offset_ = item->end;
        continue;
      }
      // Every item checks but the batch does not: damage from its first byte.
      if (!take_commit(*item) && !damage_from(batch_start_)) break;
    }
    if (journal_.valid_bytes != bytes_.size()) read_torn_tail();
  }

 private:
  bool take_commit(const FramedItem& commit) {
    const uint32_t run_number =
        commit.payload_bytes == COMMIT_PAYLOAD_BYTES ? commit_run(commit) : current_run_;
    // From the batch's first byte up to the commit, without it: the same bytes append_commit
    // hashed.
    const std::span<const uint8_t> batch = bytes_.subspan(batch_start_, offset_ - batch_start_);
    if (!commit_seals(commit, batch, bytes_.size()) ||
        !take_batch(journal_, run_number, items_, journal_.damaged())) {
      return false;
    }
    // A batch of undone marks alone carries run 0 and leaves the current run as it was.
    if (run_number != 0) current_run_ = run_number;
    next_batch(commit.end);
    return true;
  }

  // Damage from bad_offset up to the next intact commit; false when none
  // follows (a torn tail).
  bool damage_from(uint64_t bad_offset) {
    const std::optional<FramedItem> commit = next_commit(bad_offset);
    if (!commit) return false;
    const uint64_t commit_offset = commit->end - COMMIT_ITEM_BYTES;
    JournalDamage damage;
    damage.offset = bad_offset;
    damage.end = commit->end;
    const uint32_t found_run = commit_run(*commit);
    // The commit's own length tells whether it closes the batch being read. With batch_start_ 112
    // and the commit at 192, a length of 80 does; a length of 40 means its batch began at 152, so
    // the damage reaches over more than one batch.
    if (load_u64(commit->payload, COMMIT_BATCH_BYTES) == commit_offset - batch_start_) {
      // The batch's own commit: its run is known.
      damage.first_run = damage.last_run = found_run;
    } else {
      // The damaged bytes may hold the rest of the current run and the start of the next.
      damage.first_run = current_run_ == 0 ? 1 : current_run_;
      // With current_run_ 2, a found run of 4 gives runs 2-4, while a found run of 2 or 0 gives
      // 2-3.
      damage.last_run = std::max(found_run, current_run_ + 1);
    }
    journal_.damage.push_back(damage);
    // Empty runs fill the list so that run N stays at index N - 1: with one run read and found_run
    // 3, runs 2 and 3 are added.
    if (found_run != 0) {
      while (journal_.runs.size() < found_run) journal_.runs.emplace_back().start_lost = true;
      current_run_ = found_run;
    }
    next_batch(damage.end);
    return true;
  }

  // The first intact commit item at or after offset.
  std::optional<FramedItem> next_commit(uint64_t offset) const {
    // Goes byte by byte, since a damaged length leaves no item boundary to follow. The two cheap
    // comparisons spare a full item check at almost every offset.
    for (; offset + COMMIT_ITEM_BYTES <= bytes_.size(); ++offset) {
      const uint8_t* at = bytes_.data() + offset;
      if (fat::load_u32(at, ITEM_KIND) != static_cast<uint32_t>(ItemKind::COMMIT) ||
          fat::load_u32(at, ITEM_PAYLOAD_BYTES) != COMMIT_PAYLOAD_BYTES) {
        continue;
      }
      const auto commit = framed_item_at(bytes_, offset);
      // The bound on the run number also limits how many empty runs damage_from can add.
      if (commit && commit_run(*commit) <= most_runs(bytes_.size())) return commit;
    }
    return std::nullopt;
  }

  void next_batch(uint64_t offset) {
    // The three positions move together, and the held items go, so that items of a damaged batch
    // never join the next one.
    offset_ = batch_start_ = journal_.valid_bytes = offset;
    items_.clear();
  }

  // What a torn tail still holds whole: evidence of writes that may have happened.
  void read_torn_tail() {
    // Starts at valid_bytes, not offset_, to include items already collected for the batch that
    // got no commit. valid_bytes stays put, so the journal still counts as torn.
    uint64_t at = journal_.valid_bytes;
    while (const auto item = framed_item_at(bytes_, at)) {
      if (auto record = record_from(journal_, item->kind, item->payload, item->payload_bytes)) {
        // A kept record shows only that a write was planned, so it is no evidence of one.
        if (item->kind != ItemKind::KEPT) journal_.torn_records.push_back(std::move(*record));
      }
      at = item->end;
    }
  }

  Journal& journal_;
  std::span<const uint8_t> bytes_;
  uint64_t batch_start_ = HEADER_BYTES;
  uint64_t offset_ = HEADER_BYTES;
  uint32_t current_run_ = 0;  // of the last batch that counted
  std::vector<FramedItem> items_;
};

}  // namespace

const JournalDamage* Journal::damage_touching(uint32_t run_number) const {
  for (const JournalDamage& found : damage) {
    if (run_number >= found.first_run && run_number <= found.last_run) return &found;
  }
  return nullptr;
}

std::string damage_text(const JournalDamage& damage) {
  std::string runs =
      damage.first_run == damage.last_run
          ? "run " + std::to_string(damage.first_run)
          : "runs " + std::to_string(damage.first_run) + "-" + std::to_string(damage.last_run);
  return "damaged at byte " + std::to_string(damage.offset) + " (" + runs + ")";
}

bool journal_belongs_to(const Journal& journal, const VolumeIdentity& volume) {
  if (journal.volume.sector_bytes != volume.sector_bytes ||
      journal.volume.sector_count != volume.sector_count) {
    return false;
  }
  if (journal.volume.boot_hash == volume.boot_hash) return true;
  // A run that wrote the boot sector changed what names the volume; undone,
  // it named it as before.
  for (const JournalRun& run : journal.runs) {
    for (const SectorRecord& record : run.records) {
      if (record.sector != 0) continue;
      // A kept record's new hash stands for no write, so only its old bytes can name the volume.
      if (record.written && record.new_hash == volume.boot_hash) return true;
      if (!record.old_bytes.empty() &&
          hash_bytes(record.old_bytes.data(), record.old_bytes.size()) == volume.boot_hash) {
        return true;
      }
    }
  }
  return false;
}

fat::Result<Journal> parse_journal(const std::vector<uint8_t>& bytes) {
  auto header = decode_header(bytes.data(), bytes.size());
  if (!header) return header.failure();
  Journal journal;
  journal.format_version = header->format_version;
  journal.change_set = header->file_kind == FileKind::CHANGE_SET;
  journal.volume = header->volume;
  // Set before the walk because BatchReader moves it only at a commit or past damage; a header
  // alone is then not torn.
  journal.valid_bytes = HEADER_BYTES;
  if (journal.format_version == JOURNAL_FIRST_FORMAT_VERSION) {
    read_first_version(journal, bytes);
  } else {
    BatchReader(journal, bytes).read();
  }
  journal.torn = journal.valid_bytes != bytes.size();
  return journal;
}

fat::Result<Journal> read_journal(const std::string& path) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) {
    return fat::fail(path + ": cannot open the journal: " + std::strerror(errno));
  }
  // Tested before opening, as opening a pipe could wait for a writer.
  if (!S_ISREG(status.st_mode)) return fat::fail(path + ": the journal is not a regular file");
  if (static_cast<uint64_t>(status.st_size) > MOST_JOURNAL_BYTES) {
    return fat::fail(path + ": " + JOURNAL_TOO_LONG);
  }
  std::ifstream file(path, std::ios::binary);
  if (!file) return fat::fail(path + ": cannot open the journal: " + std::strerror(errno));
  std::vector<uint8_t> bytes;
  bytes.reserve(static_cast<size_t>(status.st_size));
  char buffer[65536];
  // The last short read fails but still delivers bytes, hence gcount: 70000 bytes come as 65536,
  // then 4464, then none.
  while (file.read(buffer, sizeof buffer) || file.gcount() > 0) {
    bytes.insert(bytes.end(), buffer, buffer + file.gcount());
    // Checked again while reading, since the file may have grown after stat.
    if (bytes.size() > MOST_JOURNAL_BYTES)
      return fat::fail(path + ": " + JOURNAL_TOO_LONG);
  }
  // Plain end of file does not set bad(), so this catches only a real read error.
  if (file.bad()) return fat::fail(path + ": cannot read the journal");
  auto journal = parse_journal(bytes);
  if (!journal) return fat::fail(path + ": " + journal.error());
  return journal;
}

}  // namespace machine::journal
