#include "machine/front/scripted_key_source.h"

namespace machine::front {

platform::KeyWord ScriptedKeySource::wait_for_key() {
  ++waits_;
  if (trace_ != nullptr) trace_->write_wait(waits_, take_snapshot(bios_));
  if (next_ == keys_.size()) bios_.power().cut();
  return keys_[next_++];
}

}  // namespace machine::front
