#pragma once
// Where the BIOS keyboard gets its keys: a key script when the machine runs
// headless, the terminal otherwise.

#include "platform/bios.h"

namespace machine::bios {

class KeySource {
 public:
  virtual ~KeySource() = default;
  // Called by INT 16h 00h every time the program reads a key: returns the
  // next key, waiting for it as long as it takes. When no key can ever come
  // (the script ran out, the session was ended) it switches the machine off
  // and throws PowerCut.
  virtual platform::KeyWord wait_for_key() = 0;
};

// Told about every BIOS service call, so that a front end can keep the
// screen fresh (and notice the host asking it to stop) while the program
// runs. It may switch the machine off and throw PowerCut.
class ServiceObserver {
 public:
  virtual ~ServiceObserver() = default;
  virtual void service_called() = 0;
};

}  // namespace machine::bios
