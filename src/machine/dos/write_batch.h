#pragma once
// The writes of service calls, on their way to the volume. They wait in the
// batch while a call runs (a read sees them: served from them, or from the
// device with them put over it), and are handed over at the batch's end (or,
// when they wait across calls, when the gate says): first the journal's
// record of every one, made durable by one sync, then one device write per
// run of sectors that follow each other both in the order written and on the
// disk. So no byte reaches the device before the record that covers it is
// durable, and the writes land in the order they were made. A batch that
// passes its bound is handed over there, so that memory stays flat however
// much is written (freeing a long chain, say); once a hand-over inside a
// batch failed, the rest of that batch is refused, so that what lands is
// always a prefix of what was written.
//
//   WriteBatch batch(device);
//   batch.attach_journal(&journal);
//   batch.begin();  batch.collect(first, count, bytes);  ...
//   if (batch.end()) landed = batch.hand_over();

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "machine/fat/block_device.h"
#include "machine/fat/sector_map.h"
#include "machine/journal/write_ahead_journal.h"

namespace machine::dos {

// What a batch holds before it is handed over whatever the call does next:
// a few times a 64 KiB DOS write, so only freeing a long chain passes it, and
// small beside the program's own memory (each hand-over costs a journal sync).
constexpr size_t WRITE_BATCH_BOUND_BYTES = 512 * 1024;
// The batch's first room: its bound and one DOS write past it.
constexpr size_t WRITE_BATCH_ROOM_BYTES = WRITE_BATCH_BOUND_BYTES + 64 * 1024;
// The journal's old bytes are read for several runs at once, up to this much
// (more only for one longer run), looking on until this many runs in turn
// did not go on from what is to be read.
constexpr size_t OLD_BYTES_READ_BYTES = 64 * 1024;
constexpr size_t OLD_BYTES_LOOKAHEAD_RUNS = 8;

class WriteBatch {
 public:
  // Borrows the device; it outlives the batch.
  explicit WriteBatch(fat::BlockDevice& device) : device_(device) {}

  // Every later hand-over is journaled first (the journal outlives the batch; null: none).
  void attach_journal(journal::WriteAheadJournal* journal) { journal_ = journal; }
  // Writes wait past the end of their batch (until hand_over()): then a lost
  // write may be one a finished call was told had succeeded, and every later
  // write is refused, for good, so the volume keeps a prefix of the writes.
  void wait_across_calls() { waits_across_calls_ = true; }
  bool waits_across_calls() const { return waits_across_calls_; }

  // Batches nest; true when the outermost one ended: what it collected is
  // to be handed over now. A WHOLE batch is never handed over at its bound,
  // only before a read it cannot serve and at its end: a tool that must write
  // all or nothing journals every write before the first lands.
  enum class Limit : uint8_t { BOUNDED, WHOLE };
  void begin(Limit limit = Limit::BOUNDED) {
    ++depth_;
    if (limit == Limit::WHOLE) whole_ = true;
  }
  bool end();
  // True while a batch is open: writes wait for its end.
  bool is_open() const { return depth_ > 0; }

  // Queues count sectors from in (the caller checked the run lies inside the
  // device). A write that goes on over the last one queued (the same sectors
  // again, or from inside them on) is folded into it: nothing else was
  // written between, so the two landing as one still leaves a prefix.
  void collect(uint64_t first_sector, uint32_t count, const uint8_t* in);
  bool is_empty() const { return collected_.empty(); }
  // The bytes waiting to be handed over.
  size_t waiting_bytes() const { return collected_bytes_.size(); }
  // True when the batch should be handed over now, whatever comes next.
  bool passes_bound() const {
    return !whole_ && collected_bytes_.size() >= WRITE_BATCH_BOUND_BYTES;
  }
  // Set when a hand-over inside the open batch failed: every later write of
  // the batch is refused with it (an earlier write is lost, so a later one
  // must not land). Cleared when the outermost batch ends, unless writes
  // wait across calls.
  std::optional<fat::DeviceStatus> refusal() const { return refusal_; }
  // True when a waiting write covers a sector of the run.
  bool overlaps(uint64_t first_sector, uint64_t count) const;
  // A read of bytes [skip_bytes, skip_bytes + length) of the run sees every
  // write collected before it. When the waiting writes cover every sector of
  // the run, serve() copies the bytes into out (true); otherwise the device
  // is read into out and overlay() then puts over it the bytes of the
  // sectors that waiting writes cover, so no read makes the batch hand over.
  bool serve(uint64_t first_sector, uint32_t count, uint32_t skip_bytes, uint32_t length,
             uint8_t* out) const;
  void overlay(uint64_t first_sector, uint32_t count, uint32_t skip_bytes, uint32_t length,
               uint8_t* out) const;

  // Journals and writes what is collected, in order; nothing is left collected.
  fat::DeviceStatus hand_over();
  // Drops what is collected: none of it may reach the device (the power is off).
  void discard();
  // How collected writes failed to reach the device since the last call, if
  // they did (what the batch took in may then not be on the disk).
  std::optional<fat::DeviceStatus> take_lost_writes() { return std::exchange(lost_writes_, {}); }

 private:
  // A run's bytes lie in collected_bytes_ from offset on: one buffer for the
  // whole batch, kept from one batch to the next.
  struct CollectedRun {
    uint64_t first_sector = 0;
    uint32_t count = 0;
    size_t offset = 0;
  };

  const uint8_t* collected_bytes(const CollectedRun& run) const {
    return collected_bytes_.data() + run.offset;
  }
  // The bytes the latest waiting write leaves in the sector; null when none waits there.
  const uint8_t* latest_bytes(uint64_t sector) const;
  // Copies the wanted bytes of the sectors bytes_of gives (null: skipped).
  template <typename BytesOf>
  void copy_wanted(uint32_t skip_bytes, uint32_t length, uint8_t* out, BytesOf bytes_of) const;
  fat::DeviceStatus journal_collected();
  fat::DeviceStatus read_old_bytes(size_t at);

  fat::BlockDevice& device_;
  journal::WriteAheadJournal* journal_ = nullptr;
  uint32_t depth_ = 0;
  bool whole_ = false;  // a WHOLE batch is open
  bool waits_across_calls_ = false;
  std::optional<fat::DeviceStatus> lost_writes_;
  std::optional<fat::DeviceStatus> refusal_;
  std::vector<CollectedRun> collected_;
  std::vector<uint8_t> collected_bytes_;
  // journal_collected()'s working room, kept from one hand-over to the next:
  // the old bytes hold the device's sectors from old_first_ on (old_count_
  // of them; 0: none yet in this hand-over).
  fat::SectorMap<const uint8_t*> written_before_;
  std::vector<uint8_t> old_bytes_;
  uint64_t old_first_ = 0;
  uint64_t old_count_ = 0;
};

}  // namespace machine::dos
