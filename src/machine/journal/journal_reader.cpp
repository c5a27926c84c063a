#include "machine/journal/journal_reader.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <optional>
#include <utility>

#include "machine/fat/bytes.h"

namespace machine::journal {
namespace {

// An item whose framing and checksum check, at offset in the file.
struct FramedItem {
  ItemKind kind{};
  const uint8_t* payload = nullptr;
  uint32_t payload_bytes = 0;
  uint64_t end = 0;  // where the next item begins
};

std::optional<FramedItem> framed_item_at(const std::vector<uint8_t>& bytes, uint64_t offset) {
  if (bytes.size() - offset < ITEM_PAYLOAD + ITEM_CHECKSUM_BYTES) return std::nullopt;
  const uint8_t* item = bytes.data() + offset;
  const uint32_t payload_bytes = fat::load_u32(item, ITEM_PAYLOAD_BYTES);
  if (payload_bytes > MAX_ITEM_PAYLOAD_BYTES ||
      bytes.size() - offset < ITEM_PAYLOAD + uint64_t{payload_bytes} + ITEM_CHECKSUM_BYTES) {
    return std::nullopt;
  }
  const uint32_t checked_bytes = ITEM_PAYLOAD + payload_bytes;
  if (load_u64(item, checked_bytes) != hash_bytes(item, checked_bytes)) {
    return std::nullopt;
  }
  return FramedItem{static_cast<ItemKind>(fat::load_u32(item, ITEM_KIND)), item + ITEM_PAYLOAD,
                    payload_bytes, offset + checked_bytes + ITEM_CHECKSUM_BYTES};
}

// A length-prefixed text at offset, advancing it; false when it does not fit.
bool take_text(const uint8_t* payload, uint32_t payload_bytes, uint32_t& offset,
               std::string& text) {
  if (payload_bytes - offset < 4) return false;
  const uint32_t length = fat::load_u32(payload, offset);
  offset += 4;
  if (payload_bytes - offset < length) return false;
  text.assign(reinterpret_cast<const char*>(payload + offset), length);
  offset += length;
  return true;
}

std::optional<JournalRun> run_from(const uint8_t* payload, uint32_t payload_bytes) {
  if (payload_bytes < 8) return std::nullopt;
  JournalRun run;
  run.time_seconds = load_u64(payload, 0);
  uint32_t offset = 8;
  if (!take_text(payload, payload_bytes, offset, run.program) ||
      !take_text(payload, payload_bytes, offset, run.command_line)) {
    return std::nullopt;
  }
  return run;
}

std::optional<SectorRecord> record_from(const Journal& journal, ItemKind kind,
                                        const uint8_t* payload, uint32_t payload_bytes) {
  SectorRecord record;
  if (kind == ItemKind::REWRITTEN) {
    if (payload_bytes != SECTOR_OLD_BYTES) return std::nullopt;
  } else if (payload_bytes != SECTOR_OLD_BYTES + uint64_t{journal.volume.sector_bytes}) {
    return std::nullopt;
  } else {
    record.written = kind == ItemKind::SECTOR;
    record.old_bytes.assign(payload + SECTOR_OLD_BYTES, payload + payload_bytes);
  }
  record.sector = load_u64(payload, SECTOR_NUMBER);
  record.new_hash = load_u64(payload, SECTOR_NEW_HASH);
  // A record of a sector past the volume makes no sense anywhere.
  if (record.sector >= journal.volume.sector_count) return std::nullopt;
  return record;
}

std::optional<std::pair<uint32_t, UndoneMark>> undone_from(const Journal& journal,
                                                           const uint8_t* payload,
                                                           uint32_t payload_bytes) {
  const bool first_version = journal.format_version == JOURNAL_FIRST_FORMAT_VERSION;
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

// Version 1: one sound item after another; the first that is not ends the journal.
void read_first_version(Journal& journal, const std::vector<uint8_t>& bytes) {
  uint64_t offset = HEADER_BYTES;
  while (const auto item = framed_item_at(bytes, offset)) {
    bool sound = false;
    if (item->kind == ItemKind::RUN) {
      if (auto run = run_from(item->payload, item->payload_bytes)) {
        journal.runs.push_back(std::move(*run));
        sound = true;
      }
    } else if (item->kind == ItemKind::UNDONE) {
      if (auto undone = undone_from(journal, item->payload, item->payload_bytes)) {
        mark_undone(journal.runs[undone->first - 1], undone->second);
        sound = true;
      }
    } else if (item->kind == ItemKind::SECTOR || item->kind == ItemKind::KEPT ||
               item->kind == ItemKind::REWRITTEN) {
      auto record = record_from(journal, item->kind, item->payload, item->payload_bytes);
      if (record && !journal.runs.empty()) {
        journal.runs.back().records.push_back(std::move(*record));
        sound = true;
      }
    }
    if (!sound) break;
    offset = item->end;
  }
  journal.valid_bytes = offset;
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
  if (before.kind != ItemKind::SECTOR && before.kind != ItemKind::REWRITTEN) return false;
  return load_u64(before.payload, SECTOR_NUMBER) == load_u64(item.payload, NEW_BYTES_SECTOR) &&
         load_u64(before.payload, SECTOR_NEW_HASH) ==
             hash_bytes(item.payload + NEW_BYTES_BYTES, journal.volume.sector_bytes);
}

// The batch of run `run_number` (0: undone marks alone) added to the journal
// as a whole; false, adding nothing, when it makes no sense where it stands.
// After damage a batch may go on a run whose run item was lost: such runs
// stand in as start_lost.
bool take_batch(Journal& journal, uint32_t run_number, const std::vector<FramedItem>& items,
                bool after_damage) {
  // First whether every item makes sense, then (and only then) the adding,
  // of what the first pass read.
  size_t runs = journal.runs.size();
  std::optional<JournalRun> run_item;
  std::vector<std::optional<SectorRecord>> records(items.size());
  for (size_t index = 0; index < items.size(); ++index) {
    const FramedItem& item = items[index];
    switch (item.kind) {
      case ItemKind::UNDONE: {
        if (run_number != 0) return false;
        if (item.payload_bytes != UNDONE_BYTES) return false;
        const uint32_t number = fat::load_u32(item.payload, UNDONE_RUN);
        if (number == 0 || number > runs) return false;
        break;
      }
      case ItemKind::RUN:
        if (index != 0 || run_number != runs + 1) return false;
        run_item = run_from(item.payload, item.payload_bytes);
        if (!run_item) return false;
        runs = run_number;
        break;
      case ItemKind::NEW_BYTES:
        if (!new_bytes_fit(journal, items, index)) return false;
        break;
      case ItemKind::OUTCOME: {
        if (item.payload_bytes != 4) return false;
        const uint32_t value = fat::load_u32(item.payload, 0);
        if (value != static_cast<uint32_t>(BatchOutcome::REACHED_IMAGE) &&
            value != static_cast<uint32_t>(BatchOutcome::REFUSED)) {
          return false;
        }
        [[fallthrough]];
      }
      case ItemKind::SECTOR:
      case ItemKind::KEPT:
      case ItemKind::REWRITTEN:
        if (run_number == 0 || run_number < runs) return false;  // an older run after a newer
        if (run_number > runs) {
          if (!after_damage) return false;
          runs = run_number;
        }
        if (item.kind != ItemKind::OUTCOME) {
          records[index] = record_from(journal, item.kind, item.payload, item.payload_bytes);
          if (!records[index]) return false;
        }
        break;
      default:
        return false;
    }
  }
  for (size_t index = 0; index < items.size(); ++index) {
    const FramedItem& item = items[index];
    if (item.kind == ItemKind::UNDONE) {
      auto undone = undone_from(journal, item.payload, item.payload_bytes);
      mark_undone(journal.runs[undone->first - 1], undone->second);
      continue;
    }
    if (item.kind == ItemKind::RUN) {
      journal.runs.push_back(std::move(*run_item));
      continue;
    }
    while (journal.runs.size() < run_number) journal.runs.emplace_back().start_lost = true;
    JournalRun& run = journal.runs[run_number - 1];
    if (item.kind == ItemKind::OUTCOME) {
      // It tells of the records made since the last outcome.
      const auto value = static_cast<BatchOutcome>(fat::load_u32(item.payload, 0));
      for (auto record = run.records.rbegin();
           record != run.records.rend() && record->outcome == BatchOutcome::UNKNOWN; ++record) {
        record->outcome = value;
      }
      continue;
    }
    if (item.kind == ItemKind::NEW_BYTES) {
      run.records.back().new_bytes.assign(item.payload + NEW_BYTES_BYTES,
                                          item.payload + item.payload_bytes);
      continue;
    }
    run.records.push_back(std::move(*records[index]));
  }
  return true;
}

// Each run takes at least a run item and a commit: no journal names more runs.
uint64_t most_runs(const std::vector<uint8_t>& bytes) {
  return bytes.size() / (ITEM_PAYLOAD + ITEM_CHECKSUM_BYTES + COMMIT_ITEM_BYTES);
}

uint32_t commit_run(const std::vector<uint8_t>& bytes, uint64_t commit_offset) {
  return fat::load_u32(bytes.data() + commit_offset + ITEM_PAYLOAD, COMMIT_RUN);
}

// The first intact commit item at or after offset.
std::optional<uint64_t> next_commit(const std::vector<uint8_t>& bytes, uint64_t offset) {
  for (; offset + COMMIT_ITEM_BYTES <= bytes.size(); ++offset) {
    const uint8_t* at = bytes.data() + offset;
    if (fat::load_u32(at, ITEM_KIND) != static_cast<uint32_t>(ItemKind::COMMIT) ||
        fat::load_u32(at, ITEM_PAYLOAD_BYTES) != COMMIT_PAYLOAD_BYTES) {
      continue;
    }
    if (framed_item_at(bytes, offset) && commit_run(bytes, offset) <= most_runs(bytes)) {
      return offset;
    }
  }
  return std::nullopt;
}

void read_batches(Journal& journal, const std::vector<uint8_t>& bytes) {
  uint64_t batch_start = HEADER_BYTES;
  uint32_t current_run = 0;  // of the last batch that counted
  std::vector<FramedItem> items;
  uint64_t offset = batch_start;
  const auto damage_from = [&](uint64_t bad_offset) -> bool {
    const std::optional<uint64_t> commit = next_commit(bytes, bad_offset);
    if (!commit) return false;  // a torn tail
    JournalDamage damage;
    damage.offset = bad_offset;
    damage.end = *commit + COMMIT_ITEM_BYTES;
    const uint32_t found_run = commit_run(bytes, *commit);
    const uint64_t found_batch_bytes =
        load_u64(bytes.data() + *commit + ITEM_PAYLOAD, COMMIT_BATCH_BYTES);
    if (found_batch_bytes == *commit - batch_start) {
      // The batch's own commit: its run is known.
      damage.first_run = damage.last_run = found_run;
    } else {
      // The damaged bytes may hold the rest of the current run and the start of the next.
      damage.first_run = current_run == 0 ? 1 : current_run;
      damage.last_run = std::max(found_run, current_run + 1);
    }
    journal.damage.push_back(damage);
    if (found_run != 0) {
      while (journal.runs.size() < found_run) journal.runs.emplace_back().start_lost = true;
      current_run = found_run;
    }
    offset = batch_start = journal.valid_bytes = damage.end;
    items.clear();
    return true;
  };
  while (offset < bytes.size()) {
    const auto item = framed_item_at(bytes, offset);
    if (!item) {
      if (damage_from(offset)) continue;
      break;
    }
    if (item->kind != ItemKind::COMMIT) {
      items.push_back(*item);
      offset = item->end;
      continue;
    }
    const uint32_t run_number = item->payload_bytes == COMMIT_PAYLOAD_BYTES
                                    ? fat::load_u32(item->payload, COMMIT_RUN)
                                    : current_run;
    const bool sound = item->payload_bytes == COMMIT_PAYLOAD_BYTES &&
                       run_number <= most_runs(bytes) &&
                       load_u64(item->payload, COMMIT_BATCH_BYTES) == offset - batch_start &&
                       load_u64(item->payload, COMMIT_BATCH_HASH) ==
                           hash_bytes(bytes.data() + batch_start, offset - batch_start) &&
                       take_batch(journal, run_number, items, !journal.damage.empty());
    if (!sound) {
      // Every item checks but the batch does not: damage from its first byte.
      const uint64_t start = batch_start;
      if (!damage_from(start)) break;
      continue;
    }
    if (run_number != 0) current_run = run_number;
    offset = batch_start = journal.valid_bytes = item->end;
    items.clear();
  }
  if (journal.valid_bytes == bytes.size()) return;
  // What a torn tail still holds whole: evidence of writes that may have happened.
  uint64_t at = journal.valid_bytes;
  while (const auto item = framed_item_at(bytes, at)) {
    if (auto record = record_from(journal, item->kind, item->payload, item->payload_bytes)) {
      if (item->kind != ItemKind::KEPT) journal.torn_records.push_back(std::move(*record));
    }
    at = item->end;
  }
}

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
  journal.valid_bytes = HEADER_BYTES;
  if (journal.format_version == JOURNAL_FIRST_FORMAT_VERSION) {
    read_first_version(journal, bytes);
  } else {
    read_batches(journal, bytes);
  }
  journal.torn = journal.valid_bytes != bytes.size();
  return journal;
}

fat::Result<Journal> read_journal(const std::string& path) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) {
    return fat::fail(path + ": cannot open the journal: " + std::strerror(errno));
  }
  if (!S_ISREG(status.st_mode)) return fat::fail(path + ": the journal is not a regular file");
  if (static_cast<uint64_t>(status.st_size) > MOST_JOURNAL_BYTES) {
    return fat::fail(path + ": longer than any undo journal");
  }
  std::ifstream file(path, std::ios::binary);
  if (!file) return fat::fail(path + ": cannot open the journal: " + std::strerror(errno));
  std::vector<uint8_t> bytes;
  bytes.reserve(static_cast<size_t>(status.st_size));
  char buffer[65536];
  while (file.read(buffer, sizeof buffer) || file.gcount() > 0) {
    bytes.insert(bytes.end(), buffer, buffer + file.gcount());
    if (bytes.size() > MOST_JOURNAL_BYTES)
      return fat::fail(path + ": longer than any undo journal");
  }
  if (file.bad()) return fat::fail(path + ": cannot read the journal");
  auto journal = parse_journal(bytes);
  if (!journal) return fat::fail(path + ": " + journal.error());
  return journal;
}

}  // namespace machine::journal
