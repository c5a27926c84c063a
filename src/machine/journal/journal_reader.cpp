/*
 * Turns the bytes of an undo journal into a Journal in memory and tells whether it belongs to a
 * given volume. read_journal loads the whole file for parse_journal, which decodes the header and
 * then takes items one after another through take_item. Order carries meaning: a sector record
 * joins the run most recently begun, and an undone mark points back to a run already read. The
 * first item that fails a check ends the reading without an error.
 */
#include "machine/journal/journal_reader.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>

#include "machine/fat/bytes.h"

namespace machine::journal {
namespace {

// A length-prefixed text at offset, advancing it; false when it does not fit.
bool take_text(const uint8_t* payload, uint32_t payload_bytes, uint32_t& offset,
               std::string& text) {
  // Comparing by subtraction keeps a huge length from wrapping a sum; offset must not exceed
  // payload_bytes on entry. With offset 8, the text "abc" takes 4 + 3 bytes and leaves offset at
  // 15.
  if (payload_bytes - offset < 4) return false;
  const uint32_t length = fat::load_u32(payload, offset);
  offset += 4;
  if (payload_bytes - offset < length) return false;
  text.assign(reinterpret_cast<const char*>(payload + offset), length);
  offset += length;
  return true;
}

// Adds one sound item to the journal; false when it makes no sense there.
bool take_item(Journal& journal, ItemKind kind, const uint8_t* payload, uint32_t payload_bytes) {
  switch (kind) {
    case ItemKind::RUN: {
      if (payload_bytes < 8) return false;
      JournalRun run;
      run.time_seconds = load_u64(payload, 0);
      uint32_t offset = 8;
      if (!take_text(payload, payload_bytes, offset, run.program) ||
          !take_text(payload, payload_bytes, offset, run.command_line)) {
        return false;
      }
      journal.runs.push_back(std::move(run));
      return true;
    }
    case ItemKind::SECTOR:
    case ItemKind::KEPT: {
      // The old bytes must fill one sector exactly, since undo later compares and writes them as a
      // whole sector.
      if (journal.runs.empty() || payload_bytes != SECTOR_OLD_BYTES + journal.volume.sector_bytes) {
        return false;
      }
      SectorRecord record;
      record.written = kind == ItemKind::SECTOR;
      record.sector = load_u64(payload, SECTOR_NUMBER);
      record.new_hash = load_u64(payload, SECTOR_NEW_HASH);
      record.old_bytes.assign(payload + SECTOR_OLD_BYTES, payload + payload_bytes);
      journal.runs.back().records.push_back(std::move(record));
      return true;
    }
    case ItemKind::REWRITTEN: {
      if (journal.runs.empty() || payload_bytes != SECTOR_OLD_BYTES) return false;
      SectorRecord record;
      record.sector = load_u64(payload, SECTOR_NUMBER);
      record.new_hash = load_u64(payload, SECTOR_NEW_HASH);
      journal.runs.back().records.push_back(std::move(record));
      return true;
    }
    case ItemKind::UNDONE: {
      if (payload_bytes < 4) return false;
      const uint32_t number = fat::load_u32(payload, 0);
      // Run numbers start at 1, so with two runs read so far 3 is refused, and the parse stops
      // there.
      if (number == 0 || number > journal.runs.size()) return false;
      journal.runs[number - 1].undone = true;
      return true;
    }
  }
  // A kind cast from an unknown number matches no case and lands here.
  return false;
}

}  // namespace

bool journal_belongs_to(const Journal& journal, const VolumeIdentity& volume) {
  if (journal.volume.sector_bytes != volume.sector_bytes ||
      journal.volume.sector_count != volume.sector_count) {
    return false;
  }
  if (journal.volume.boot_hash == volume.boot_hash) return true;
  // A run that wrote the boot sector changed what names the volume.
  for (auto run = journal.runs.rbegin(); run != journal.runs.rend(); ++run) {
    for (auto record = run->records.rbegin(); record != run->records.rend(); ++record) {
      // The newest record of sector 0 decides alone; older ones are not consulted.
      if (record->sector == 0) return record->new_hash == volume.boot_hash;
    }
  }
  return false;
}

fat::Result<Journal> parse_journal(const std::vector<uint8_t>& bytes) {
  auto volume = decode_header(bytes.data(), bytes.size());
  if (!volume) return volume.failure();
  Journal journal;
  journal.volume = *volume;
  uint64_t offset = HEADER_BYTES;
  journal.valid_bytes = offset;
  // The subtraction is unsigned, so it relies on a full header being there; after that, offset
  // passes only items found to fit.
  while (bytes.size() - offset >= ITEM_PAYLOAD + ITEM_CHECKSUM_BYTES) {
    const uint8_t* item = bytes.data() + offset;
    const uint32_t payload_bytes = fat::load_u32(item, ITEM_PAYLOAD_BYTES);
    // The sum is widened to 64 bits so that a large length cannot wrap it and seem to fit.
    if (payload_bytes > MAX_ITEM_PAYLOAD_BYTES ||
        bytes.size() - offset < ITEM_PAYLOAD + uint64_t{payload_bytes} + ITEM_CHECKSUM_BYTES) {
      break;
    }
    const uint32_t checked_bytes = ITEM_PAYLOAD + payload_bytes;
    // The checksum covers the item's own header as well as the payload, so a damaged kind or
    // length shows up too.
    if (load_u64(item, checked_bytes) != hash_bytes(item, checked_bytes)) break;
    const auto kind = static_cast<ItemKind>(fat::load_u32(item, ITEM_KIND));
    if (!take_item(journal, kind, item + ITEM_PAYLOAD, payload_bytes)) break;
    offset += checked_bytes + ITEM_CHECKSUM_BYTES;
    journal.valid_bytes = offset;
  }
  journal.torn = journal.valid_bytes != bytes.size();
  return journal;
}

fat::Result<Journal> read_journal(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return fat::fail(path + ": cannot open the journal: " + std::strerror(errno));
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)),
                             std::istreambuf_iterator<char>());
  if (file.bad()) return fat::fail(path + ": cannot read the journal");
  auto journal = parse_journal(bytes);
  if (!journal) return fat::fail(path + ": " + journal.error());
  return journal;
}

}  // namespace machine::journal
