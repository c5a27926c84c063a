#pragma once
// What a run that appends to a journal needs of it, read in one pass through
// a window of its bytes instead of whole into memory: the header, the runs
// (keeping only the records of the boot sector, which name the volume),
// where the sound part ends. Each item and batch is checked exactly as the
// whole read checks it; at the first thing that does not check (damage, a
// torn tail) and for a version-1 journal the whole read is done instead, so
// the answer is always the one parse_journal gives, records aside.

#include <cstddef>
#include <cstdint>
#include <functional>

#include "machine/fat/result.h"
#include "machine/journal/journal_file.h"
#include "machine/journal/journal_reader.h"

namespace machine::journal {

// Reads up to length bytes at offset into `into`; fewer only at the end of
// the file. A failure is one line naming the file.
using ReadJournalAt =
    std::function<fat::Result<size_t>(uint64_t offset, uint8_t* into, size_t length)>;

// How much the summary reads at a time.
constexpr size_t SUMMARY_READ_BYTES = size_t{1} << 20;

// The summary of a journal file_bytes long (records_kept BOOT_SECTOR), or
// when something does not check its whole read (records_kept ALL).
fat::Result<Journal> summarize_journal(uint64_t file_bytes, const ReadJournalAt& read_at,
                                       size_t read_bytes = SUMMARY_READ_BYTES);

// The same for the held journal (one-line failures name the path).
fat::Result<Journal> summarize_journal(const HeldJournal& held);

}  // namespace machine::journal
