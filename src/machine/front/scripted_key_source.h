#pragma once
// The headless keyboard: the keys of a key script, one per key read. Each
// read first writes the trace's wait object (when there is a trace); a read
// that finds the script used up cuts the power. Once the host asked the run
// to end (stop), the reads get the lead-out keys instead of the script's.

#include <cstdint>
#include <utility>
#include <vector>

#include "machine/bios/bios_services.h"
#include "machine/bios/key_source.h"
#include "machine/bios/machine_config.h"
#include "machine/front/stop_request.h"
#include "machine/front/trace_writer.h"

namespace machine::front {

class ScriptedKeySource : public bios::KeySource {
 public:
  // trace and stop may be null; bios, trace and stop must outlive the source.
  // Each of raised is raised when its key wait begins (signals need stop).
  ScriptedKeySource(std::vector<platform::KeyWord> keys, bios::BiosServices& bios,
                    TraceWriter* trace, StopRequest* stop = nullptr,
                    std::vector<RaisedSignal> raised = {})
      : keys_(std::move(keys)),
        bios_(bios),
        trace_(trace),
        stop_(stop),
        raised_(std::move(raised)) {}

  platform::KeyWord wait_for_key() override;

  uint64_t waits() const { return waits_; }
  // Keys of the script never read.
  uint64_t unread() const { return keys_.size() - next_; }
  // True once a read found the script used up.
  bool ran_out() const { return ran_out_; }

 private:
  std::vector<platform::KeyWord> keys_;
  bios::BiosServices& bios_;
  TraceWriter* trace_;
  StopRequest* stop_;
  std::vector<RaisedSignal> raised_;
  size_t next_ = 0;
  bool ran_out_ = false;
  uint64_t waits_ = 0;
};

}  // namespace machine::front
