#pragma once
// A change set's writes put through the sector gate, as folioprep apply and
// the web page apply them: in the run's own order, and, with a journal
// attached to the gate, all in one batch whose records are durable before
// the first write lands. A cut (--cut-after-writes) leaves by PowerCut after
// the writes it let through.

#include <vector>

#include "machine/dos/sector_gate.h"
#include "machine/journal/journal_reader.h"

namespace machine::dos {

// What the hand-overs came to: OK when every write reached the device.
GateOutcome write_change_set(SectorGate& gate,
                             const std::vector<const journal::SectorRecord*>& writes,
                             bool journaled);

}  // namespace machine::dos
