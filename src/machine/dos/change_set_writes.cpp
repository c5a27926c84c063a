/*
 * Sends a list of sector records through the gate in list order, stopping at the first failure.
 */
#include "machine/dos/change_set_writes.h"

namespace machine::dos {

GateOutcome write_change_set(SectorGate& gate,
                             const std::vector<const journal::SectorRecord*>& writes,
                             bool journaled) {
  if (journaled) gate.begin_batch(WriteBatch::Limit::WHOLE);
  GateOutcome outcome;
  for (const journal::SectorRecord* record : writes) {
    outcome = gate.write(record->sector, 1, record->new_bytes.data());
    if (!outcome.ok()) break;
  }
  // A failed write does not skip closing the batch and handing over; its outcome is returned ahead
  // of theirs.
  if (!journaled) return outcome;
  const GateOutcome ended = gate.end_batch();
  const GateOutcome handed = gate.hand_over_waiting();
  if (!outcome.ok()) return outcome;
  return ended.ok() ? handed : ended;
}

}  // namespace machine::dos
