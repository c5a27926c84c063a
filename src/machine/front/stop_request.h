#pragma once
// A run asked to end by the host: SIGINT, SIGTERM, SIGHUP or SIGQUIT, or the
// terminal going away. The run is not cut where it stands: the request is
// noted, and at the program's next key read the keyboard hands it the keys
// that take it out through its own reset and exit path (Esc leaves every
// prompt, pager and question; X leaves the main menu), so that the program
// puts the POINTER entry back and unlocks as on a normal exit. A second
// request while this goes on cuts the power at once.
//
//   StopRequest stop;                        // the signals are held from now on
//   stop.collect(power);                     // at service calls and key reads
//   if (auto key = stop.lead_out_key(power)) return *key;

#include <signal.h>

#include <cstdint>
#include <optional>
#include <string>

#include "machine/bios/power_cut.h"
#include "machine/front/lead_out.h"
#include "platform/bios.h"

namespace machine::front {

class StopRequest {
 public:
  // Holds the four signals back (they wait in a signal descriptor) for the
  // life of the object; when no descriptor can be had, they are not held.
  StopRequest();
  ~StopRequest();
  StopRequest(const StopRequest&) = delete;
  StopRequest& operator=(const StopRequest&) = delete;

  // The descriptor that becomes readable when a signal arrives, for poll.
  int descriptor() const { return descriptor_; }

  // Takes the signals that arrived; a second request cuts the power.
  void collect(PowerSwitch& power);
  // Asks for the end as if the signal had arrived (the terminal front end's
  // hang-up and Ctrl+C on its too-small notice); cuts the power when a
  // request was already noted.
  void note(int signal_number, PowerSwitch& power);

  bool requested() const { return signal_number_ != 0; }
  // The signal of the first request, 0 when none came.
  int signal_number() const { return signal_number_; }
  // True when a second request cut the power.
  bool cut_at_once() const { return cut_at_once_; }

  // The first signal waiting in the descriptor, taken without noting it; 0
  // when none waits.
  int take_waiting_signal();
  // The signals stay held after the object goes, to the process's end: for a
  // run that ends before it began, so that a later signal cannot kill it
  // half-way through its last line.
  void keep_held() { keep_held_ = true; }

  // Once a request is noted: the next key of the lead-out (Esc and X in
  // turn); after LEAD_OUT_KEY_LIMIT of them the power is cut. Without a
  // request: nothing.
  std::optional<platform::KeyWord> lead_out_key(PowerSwitch& power);

 private:
  int descriptor_ = -1;
  sigset_t old_mask_{};
  int signal_number_ = 0;
  bool cut_at_once_ = false;
  LeadOut lead_out_;
  bool keep_held_ = false;
};

// "SIGTERM" for SIGTERM, and so on for the four; "signal N" otherwise.
std::string signal_name(int signal_number);

// The exit status of a run ended by the signal: 128 + its number.
constexpr int signal_exit_status(int signal_number) {
  return 128 + signal_number;
}

}  // namespace machine::front
