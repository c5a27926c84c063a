/*
 * Turns raw journal bytes into runs, records and marks, checking each piece before it is used.
 * framed_item_at() cuts out one item by its length and checksum, commit_seals() ties a commit to
 * the bytes before it, and take_batch() adds a batch's items to the journal. take_batch() works in
 * two passes: judge_batch() checks everything and decodes records without touching the journal,
 * and the second pass moves the results in. A FramedItem points into the caller's bytes, which
 * must outlive it.
 */
#include "machine/journal/journal_batches.h"

#include <string>
#include <utility>

#include "machine/fat/bytes.h"

namespace machine::journal {
namespace {

// A length-prefixed text at offset, advancing it; false when it does not fit.
bool take_text(const uint8_t* payload, uint32_t payload_bytes, uint32_t& offset,
               std::string& text) {
  // The offset never passes payload_bytes, so the subtraction cannot wrap, whereas adding a length
  // read from the file to the offset could.
  if (payload_bytes - offset < 4) return false;
  const uint32_t length = fat::load_u32(payload, offset);
  offset += 4;
  if (payload_bytes - offset < length) return false;
  text.assign(reinterpret_cast<const char*>(payload + offset), length);
  offset += length;
  return true;
}

bool is_sector_record(ItemKind kind) {
  return kind == ItemKind::SECTOR || kind == ItemKind::KEPT || kind == ItemKind::REWRITTEN;
}

// A sector record's length for its kind, and a sector on the volume: a
// record of a sector past the volume makes no sense anywhere.
bool record_fits(const Journal& journal, ItemKind kind, const uint8_t* payload,
                 uint32_t payload_bytes) {
  if (!is_sector_record(kind)) return false;
  // A rewritten sector's record ends after the number and the hash, as its old bytes were stored
  // by an earlier record; the other kinds carry one full sector more.
  const uint64_t expected = kind == ItemKind::REWRITTEN
                                ? SECTOR_OLD_BYTES
                                : SECTOR_OLD_BYTES + uint64_t{journal.volume.sector_bytes};
  // The length is compared first, so the sector number is read only from a payload long enough to
  // hold it.
  return payload_bytes == expected &&
         load_u64(payload, SECTOR_NUMBER) < journal.volume.sector_count;
}

// A change set's new bytes make sense only right after the record of the
// same write, whose hash they have.
bool new_bytes_fit(const Journal& journal, const std::vector<FramedItem>& items, size_t index) {
  const FramedItem& item = items[index];
  if (!journal.change_set || index == 0 ||
      item.payload_bytes != NEW_BYTES_BYTES + uint64_t{journal.volume.sector_bytes}) {
    return false;
  }
  const FramedItem& before = items[index - 1];
  // judge_batch() has already passed the item before through record_fits(), so its number and hash
  // can be read. A KEPT record is no write and has no new bytes to follow it.
  if (before.kind != ItemKind::SECTOR && before.kind != ItemKind::REWRITTEN) return false;
  return load_u64(before.payload, SECTOR_NUMBER) == load_u64(item.payload, NEW_BYTES_SECTOR) &&
         load_u64(before.payload, SECTOR_NEW_HASH) ==
             hash_bytes(item.payload + NEW_BYTES_BYTES, journal.volume.sector_bytes);
}

// The record of a payload record_fits took.
SectorRecord fitting_record(ItemKind kind, const uint8_t* payload, uint32_t payload_bytes) {
  SectorRecord record;
  if (kind != ItemKind::REWRITTEN) {
    record.written = kind == ItemKind::SECTOR;
    record.old_bytes.assign(payload + SECTOR_OLD_BYTES, payload + payload_bytes);
  }
  record.sector = load_u64(payload, SECTOR_NUMBER);
  record.new_hash = load_u64(payload, SECTOR_NEW_HASH);
  return record;
}

bool known_outcome(const FramedItem& item) {
  if (item.payload_bytes != 4) return false;
  const uint32_t value = fat::load_u32(item.payload, 0);
  return value == static_cast<uint32_t>(BatchOutcome::REACHED_IMAGE) ||
         value == static_cast<uint32_t>(BatchOutcome::REFUSED);
}

// Reads the payload unchecked, so record_fits() must have passed it. Unless all records are kept,
// only those of sector 0 are.
bool keeps(RecordsKept kept, const uint8_t* payload) {
  return kept == RecordsKept::ALL || load_u64(payload, SECTOR_NUMBER) == 0;
}

// What the judging pass read, for the adding pass.
struct JudgedBatch {
  std::optional<JournalRun> run_item;
  std::vector<std::pair<size_t, SectorRecord>> records;  // the kept ones, by item index
};

// Whether every item of the batch makes sense where it stands.
bool judge_batch(const Journal& journal, uint32_t run_number, const std::vector<FramedItem>& items,
                 bool after_damage, RecordsKept kept, JudgedBatch& judged) {
  // Counts the runs as they would stand after the items judged so far, while the journal itself
  // stays unchanged. With 2 runs held, a batch for run 3 that opens with its run item raises this
  // to 3, and the sector records after it then match.
  size_t runs = journal.runs.size();
  if (kept == RecordsKept::ALL) judged.records.reserve(items.size());
  for (size_t index = 0; index < items.size(); ++index) {
    const FramedItem& item = items[index];
    switch (item.kind) {
      case ItemKind::UNDONE: {
        // Undone marks stand only in a batch of run 0, and may name only runs already in the
        // journal.
        if (run_number != 0) return false;
        if (item.payload_bytes != UNDONE_BYTES) return false;
        const uint32_t number = fat::load_u32(item.payload, UNDONE_RUN);
        if (number == 0 || number > runs) return false;
        break;
      }
      case ItemKind::RUN:
        // A run item must open its batch and carry the very next number, so a batch starts at most
        // one run.
        if (index != 0 || run_number != runs + 1) return false;
        judged.run_item = run_from(item.payload, item.payload_bytes);
        if (!judged.run_item) return false;
        runs = run_number;
        break;
      case ItemKind::NEW_BYTES:
        if (!new_bytes_fit(journal, items, index)) return false;
        break;
      case ItemKind::OUTCOME:
        if (!known_outcome(item)) return false;
        [[fallthrough]];
      case ItemKind::SECTOR:
      case ItemKind::KEPT:
      case ItemKind::REWRITTEN:
        if (run_number == 0 || run_number < runs) return false;  // an older run after a newer
        // A number beyond the count means that run items were lost, which is believable only after
        // damage. Raising the count lets the batch's remaining items pass as belonging to the same
        // run.
        if (run_number > runs) {
          if (!after_damage) return false;
          runs = run_number;
        }
        if (item.kind == ItemKind::OUTCOME) break;
        if (!record_fits(journal, item.kind, item.payload, item.payload_bytes)) return false;
        if (keeps(kept, item.payload)) {
          judged.records.emplace_back(index,
                                      fitting_record(item.kind, item.payload, item.payload_bytes));
        }
        break;
      // One unexpected kind refuses the whole batch.
      default:
        return false;
    }
  }
  return true;
}

// Walks back from the newest record and stops at the first that has an outcome. REACHED_IMAGE,
// UNKNOWN, UNKNOWN given REFUSED becomes REACHED_IMAGE, REFUSED, REFUSED.
void add_outcome(JournalRun& run, BatchOutcome value) {
  // It tells of the records made since the last outcome.
  for (auto record = run.records.rbegin();
       record != run.records.rend() && record->outcome == BatchOutcome::UNKNOWN; ++record) {
    record->outcome = value;
  }
}

}  // namespace

std::optional<FramedItem> framed_item_at(std::span<const uint8_t> bytes, uint64_t offset) {
  // The offset must not lie past the end of bytes, or the subtraction wraps. An item with an empty
  // payload is the shortest there is, so passing this also makes the kind and length fields
  // readable.
  if (bytes.size() - offset < ITEM_PAYLOAD + ITEM_CHECKSUM_BYTES) return std::nullopt;
  const uint8_t* item = bytes.data() + offset;
  const std::optional<uint64_t> item_bytes = framed_item_bytes(item);
  if (!item_bytes || bytes.size() - offset < *item_bytes) return std::nullopt;
  // The checksum stands last and covers all before it, so a changed kind or length is caught as
  // well as a changed payload.
  const uint64_t checked_bytes = *item_bytes - ITEM_CHECKSUM_BYTES;
  if (load_u64(item, checked_bytes) != hash_bytes(item, checked_bytes)) return std::nullopt;
  return FramedItem{static_cast<ItemKind>(fat::load_u32(item, ITEM_KIND)), item + ITEM_PAYLOAD,
                    fat::load_u32(item, ITEM_PAYLOAD_BYTES), offset + *item_bytes};
}

std::optional<uint64_t> framed_item_bytes(const uint8_t* item_start) {
  const uint32_t payload_bytes = fat::load_u32(item_start, ITEM_PAYLOAD_BYTES);
  if (payload_bytes > MAX_ITEM_PAYLOAD_BYTES) return std::nullopt;
  // Widened to 64 bits before adding, so the sum cannot overflow.
  return ITEM_PAYLOAD + uint64_t{payload_bytes} + ITEM_CHECKSUM_BYTES;
}

uint64_t most_runs(uint64_t file_bytes) {
  return file_bytes / (ITEM_PAYLOAD + ITEM_CHECKSUM_BYTES + COMMIT_ITEM_BYTES);
}

uint32_t commit_run(const FramedItem& commit) {
  return fat::load_u32(commit.payload, COMMIT_RUN);
}

bool commit_seals(const FramedItem& commit, std::span<const uint8_t> batch, uint64_t file_bytes) {
  return commit.payload_bytes == COMMIT_PAYLOAD_BYTES &&
         commit_run(commit) <= most_runs(file_bytes) &&
         load_u64(commit.payload, COMMIT_BATCH_BYTES) == batch.size() &&
         load_u64(commit.payload, COMMIT_BATCH_HASH) == hash_bytes(batch.data(), batch.size());
}

std::optional<JournalRun> run_from(const uint8_t* payload, uint32_t payload_bytes) {
  if (payload_bytes < 8) return std::nullopt;
  JournalRun run;
  run.time_seconds = load_u64(payload, 0);
  // Two texts follow the 8-byte time. In a payload of 21 bytes with texts of 3 and 2 bytes, the
  // lengths stand at 8 and 15, the texts at 12 and 19, and the offset ends at 21. Bytes after the
  // second text are ignored.
  uint32_t offset = 8;
  if (!take_text(payload, payload_bytes, offset, run.program) ||
      !take_text(payload, payload_bytes, offset, run.command_line)) {
    return std::nullopt;
  }
  return run;
}

std::optional<SectorRecord> record_from(const Journal& journal, ItemKind kind,
                                        const uint8_t* payload, uint32_t payload_bytes) {
  if (!record_fits(journal, kind, payload, payload_bytes)) return std::nullopt;
  return fitting_record(kind, payload, payload_bytes);
}

std::optional<std::pair<uint32_t, UndoneMark>> undone_from(const Journal& journal,
                                                           const uint8_t* payload,
                                                           uint32_t payload_bytes) {
  const bool first_version = journal.format_version == JOURNAL_FIRST_FORMAT_VERSION;
  // The first format version accepts a longer payload and ignores the rest; later ones need the
  // exact length, as they also read the volume's identity from it.
  if (first_version ? payload_bytes < UNDONE_FIRST_VERSION_BYTES : payload_bytes != UNDONE_BYTES) {
    return std::nullopt;
  }
  const uint32_t number = fat::load_u32(payload, UNDONE_RUN);
  if (number == 0 || number > journal.runs.size()) return std::nullopt;
  UndoneMark mark;
  mark.time_seconds = load_u64(payload, UNDONE_TIME);
  if (!first_version) {
    mark.names_volume = true;
    mark.sector_count = load_u64(payload, UNDONE_SECTOR_COUNT);
    mark.serial = fat::load_u32(payload, UNDONE_SERIAL);
    mark.boot_hash = load_u64(payload, UNDONE_BOOT_HASH);
  }
  return std::make_pair(number, mark);
}

void mark_undone(JournalRun& run, const UndoneMark& mark) {
  run.undone_marks.push_back(mark);
  run.undone = true;
}

bool take_batch(Journal& journal, uint32_t run_number, const std::vector<FramedItem>& items,
                bool after_damage, RecordsKept kept) {
  // First whether every item makes sense, then (and only then) the adding,
  // of what the first pass read.
  JudgedBatch judged;
  if (!judge_batch(journal, run_number, items, after_damage, kept, judged)) return false;
  // The judged records are in item order, so one cursor moving forward pairs each with its item.
  auto next_record = judged.records.begin();
  for (size_t index = 0; index < items.size(); ++index) {
    const FramedItem& item = items[index];
    if (item.kind == ItemKind::UNDONE) {
      auto undone = undone_from(journal, item.payload, item.payload_bytes);
      // Run numbers count from 1. judge_batch() checked this one against the same list, which a
      // batch of marks does not lengthen.
      mark_undone(journal.runs[undone->first - 1], undone->second);
      continue;
    }
    if (item.kind == ItemKind::RUN) {
      journal.runs.push_back(std::move(*judged.run_item));
      continue;
    }
    while (journal.runs.size() < run_number) journal.runs.emplace_back().start_lost = true;
    // Taken only after the list has grown, because adding a run may move the others and leave an
    // earlier reference dangling. With 2 runs held, a batch for run 5 after damage first adds runs
    // 3, 4 and 5 as start_lost.
    JournalRun& run = journal.runs[run_number - 1];
    if (next_record != judged.records.end() && next_record->first == index) {
      run.records.push_back(std::move(next_record->second));
      ++next_record;
    } else if (kept != RecordsKept::ALL) {
      continue;  // outcomes and new bytes go with records not kept
    } else if (item.kind == ItemKind::OUTCOME) {
      add_outcome(run, static_cast<BatchOutcome>(fat::load_u32(item.payload, 0)));
    } else if (item.kind == ItemKind::NEW_BYTES) {
      // The last record is the one this item belongs to: new_bytes_fit() required it directly
      // before, and with all records kept it was added in the previous step.
      run.records.back().new_bytes.assign(item.payload + NEW_BYTES_BYTES,
                                          item.payload + item.payload_bytes);
    }
  }
  return true;
}

}  // namespace machine::journal
