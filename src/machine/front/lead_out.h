#pragma once
// The keys that lead a program out through its own exit path, as if a user
// pressed them: Esc and X in turn. A signal's end (StopRequest) and the
// page's "End the run" hand out the same ones.

#include <cstdint>

#include "machine/bios/power_cut.h"
#include "platform/bios.h"

namespace machine::front {

// Keys enough to leave from the deepest key wait (a pager inside V takes
// four); a program still waiting after them cannot be led out, and the
// power is cut.
constexpr uint32_t LEAD_OUT_KEY_LIMIT = 12;

constexpr platform::KeyWord LEAD_OUT_ESCAPE{0x1B, 0x01};
constexpr platform::KeyWord LEAD_OUT_EXIT{'X', 0x2D};

class LeadOut {
 public:
  // The next key of the lead-out; after LEAD_OUT_KEY_LIMIT of them, cuts the
  // power instead (and throws PowerCut).
  platform::KeyWord next_key(PowerSwitch& power) {
    if (keys_handed_ == LEAD_OUT_KEY_LIMIT) power.cut();
    return keys_handed_++ % 2 == 0 ? LEAD_OUT_ESCAPE : LEAD_OUT_EXIT;
  }

 private:
  uint32_t keys_handed_ = 0;
};

}  // namespace machine::front
