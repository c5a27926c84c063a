#pragma once
// The pieces both readers of a journal share: an item's framing, and whether
// a committed batch makes sense where it stands and what it adds. The whole
// read (journal_reader.h) keeps every record; the summary a run appends
// after (journal_summary.h) keeps only what names the volume.

#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "machine/journal/journal_format.h"
#include "machine/journal/journal_reader.h"

namespace machine::journal {

// An item whose framing and checksum check.
struct FramedItem {
  ItemKind kind{};
  const uint8_t* payload = nullptr;
  uint32_t payload_bytes = 0;
  uint64_t end = 0;  // where the next item begins, counted as the offset given was
};

// The item at offset in bytes; none when it does not fit or does not check.
std::optional<FramedItem> framed_item_at(std::span<const uint8_t> bytes, uint64_t offset);

// The item's whole length from its first ITEM_PAYLOAD bytes; none for a
// length no item has.
std::optional<uint64_t> framed_item_bytes(const uint8_t* item_start);

// Each run takes at least a run item and a commit: a file this long names no more runs.
uint64_t most_runs(uint64_t file_bytes);

// The run a commit item names (0: undone marks alone).
uint32_t commit_run(const FramedItem& commit);

// True when commit seals batch, the bytes between the last batch's end and
// the commit: its length and hash, and a run no file this long could name.
bool commit_seals(const FramedItem& commit, std::span<const uint8_t> batch, uint64_t file_bytes);

// A sector record's payload; none when it makes no sense in this journal.
std::optional<SectorRecord> record_from(const Journal& journal, ItemKind kind,
                                        const uint8_t* payload, uint32_t payload_bytes);

// The run item's payload; none when it does not hold one.
std::optional<JournalRun> run_from(const uint8_t* payload, uint32_t payload_bytes);

// An undone item's run number and mark; none when it names no run of the journal.
std::optional<std::pair<uint32_t, UndoneMark>> undone_from(const Journal& journal,
                                                           const uint8_t* payload,
                                                           uint32_t payload_bytes);
void mark_undone(JournalRun& run, const UndoneMark& mark);

// The batch of run `run_number` (0: undone marks alone) added to the journal
// as a whole; false, adding nothing, when it makes no sense where it stands.
// After damage a batch may go on a run whose run item was lost: such runs
// stand in as start_lost.
bool take_batch(Journal& journal, uint32_t run_number, const std::vector<FramedItem>& items,
                bool after_damage, RecordsKept kept = RecordsKept::ALL);

}  // namespace machine::journal
