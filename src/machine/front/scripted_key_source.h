#pragma once
// The headless keyboard: the keys of a key script, one per key read. Each
// read first writes the trace's wait object (when there is a trace); a read
// that finds the script used up cuts the power.

#include <cstdint>
#include <utility>
#include <vector>

#include "machine/bios/bios_services.h"
#include "machine/bios/key_source.h"
#include "machine/front/trace_writer.h"

namespace machine::front {

class ScriptedKeySource : public bios::KeySource {
 public:
  // trace may be null; bios and trace must outlive the source.
  ScriptedKeySource(std::vector<platform::KeyWord> keys, bios::BiosServices& bios,
                    TraceWriter* trace)
      : keys_(std::move(keys)), bios_(bios), trace_(trace) {}

  platform::KeyWord wait_for_key() override;

  uint64_t waits() const { return waits_; }
  // Keys of the script never read.
  uint64_t unread() const { return keys_.size() - next_; }

 private:
  std::vector<platform::KeyWord> keys_;
  bios::BiosServices& bios_;
  TraceWriter* trace_;
  size_t next_ = 0;
  uint64_t waits_ = 0;
};

}  // namespace machine::front
