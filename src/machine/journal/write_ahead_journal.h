#pragma once
// What the sector gate needs of an undo journal: a record of each sector's
// bytes before it is overwritten, made durable before the write may reach the
// volume. JournalWriter (journal_writer.h) keeps one in a file.

#include <cstdint>

namespace machine::journal {

class WriteAheadJournal {
 public:
  virtual ~WriteAheadJournal() = default;
  // Whether the sector's old bytes are wanted (not when the run already
  // keeps the bytes it held before its first write there).
  virtual bool wants_old_bytes(uint64_t sector) const = 0;
  // Appends the undo record of one sector about to be overwritten: its bytes
  // now (null when not wanted) and the bytes that will replace them (one
  // sector each; null: the sector is only kept, ahead of a write that may
  // come). False when the journal cannot be written; the write must then not
  // happen.
  virtual bool record(uint64_t sector, const uint8_t* old_bytes, const uint8_t* new_bytes) = 0;
  // Makes every record so far durable, hashes as much as old bytes. False on failure.
  virtual bool make_durable() = 0;
  // After the writes made durable last were handed to the volume: whether
  // they all reached it. Recorded for the change report; needs no sync.
  virtual void handed_over(bool reached_image) { (void)reached_image; }
};

}  // namespace machine::journal
