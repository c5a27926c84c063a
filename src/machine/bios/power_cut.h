#pragma once
// The machine's power. Once it is off, every service does nothing and changes
// nothing; the service that switched it off throws PowerCut, which only the
// host's main catches (nothing in the programs may).

#include <exception>

namespace machine {

class PowerCut : public std::exception {
 public:
  const char* what() const noexcept override { return "power cut"; }
};

class PowerSwitch {
 public:
  bool is_on() const { return on_; }
  bool is_off() const { return !on_; }
  // Switches the machine off for good and throws PowerCut.
  [[noreturn]] void cut() {
    on_ = false;
    throw PowerCut();
  }

 private:
  bool on_ = true;
};

}  // namespace machine
