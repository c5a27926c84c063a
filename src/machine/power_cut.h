#pragma once
// Thrown by the machine once it has switched itself off (the key script ran
// out while the program waited for a key, or the write-count knob struck).
// Only the host's main catches it; nothing in the programs may.

#include <exception>

namespace machine {

class PowerCut : public std::exception {
 public:
  const char* what() const noexcept override { return "power cut"; }
};

}  // namespace machine
