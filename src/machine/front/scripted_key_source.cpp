/*
 * Serves a key read in a fixed order: count it, trace it, raise its signals, look for a stop
 * request, and only then take a script key.
 */
#include "machine/front/scripted_key_source.h"

#include <signal.h>

namespace machine::front {

platform::KeyWord ScriptedKeySource::wait_for_key() {
  ++waits_;
  if (trace_ != nullptr) trace_->write_wait(waits_, take_snapshot(bios_));
  for (const RaisedSignal& raised : raised_) {
    if (raised.wait == waits_) raise(raised.signal_number);
  }
  if (stop_ != nullptr) {
    // Comes after the raise, so a signal raised for this wait can already take effect in it.
    // Lead-out keys leave next_ alone, and unread() stays right.
    stop_->collect(bios_.power());
    if (auto key = stop_->lead_out_key(bios_.power())) return *key;
  }
  if (next_ == keys_.size()) {
    ran_out_ = true;
    bios_.power().cut();
  }
  return keys_[next_++];
}

}  // namespace machine::front
