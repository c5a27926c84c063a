#include "machine/front/stop_request.h"

#include <pthread.h>
#include <sys/signalfd.h>
#include <unistd.h>

namespace machine::front {
namespace {

constexpr int STOP_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

sigset_t stop_signal_set() {
  sigset_t set;
  sigemptyset(&set);
  for (int signal_number : STOP_SIGNALS) sigaddset(&set, signal_number);
  return set;
}

}  // namespace

StopRequest::StopRequest() {
  const sigset_t set = stop_signal_set();
  // Blocked, the signals wait in the descriptor until a service call or a
  // key read takes them, so that nothing runs in the middle of the program.
  pthread_sigmask(SIG_BLOCK, &set, &old_mask_);
  descriptor_ = signalfd(-1, &set, SFD_NONBLOCK | SFD_CLOEXEC);
  // With no descriptor to wait in, held signals would never be taken and the
  // run could not be ended at all: they act as they did before.
  if (descriptor_ < 0) pthread_sigmask(SIG_SETMASK, &old_mask_, nullptr);
}

StopRequest::~StopRequest() {
  if (keep_held_) return;
  if (descriptor_ >= 0) {
    // Signals still waiting belong to this run, which is over: dropped, so
    // that unblocking does not deliver them.
    signalfd_siginfo info;
    while (read(descriptor_, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
    }
    close(descriptor_);
  }
  pthread_sigmask(SIG_SETMASK, &old_mask_, nullptr);
}

void StopRequest::collect(PowerSwitch& power) {
  if (descriptor_ < 0) return;
  signalfd_siginfo info;
  while (read(descriptor_, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
    note(static_cast<int>(info.ssi_signo), power);
  }
}

int StopRequest::take_waiting_signal() {
  if (descriptor_ < 0) return 0;
  signalfd_siginfo info;
  if (read(descriptor_, &info, sizeof info) != static_cast<ssize_t>(sizeof info)) return 0;
  return static_cast<int>(info.ssi_signo);
}

void StopRequest::note(int signal_number, PowerSwitch& power) {
  if (cut_at_once_) return;
  if (requested()) {
    cut_at_once_ = true;
    power.cut();
  }
  signal_number_ = signal_number;
}

std::optional<platform::KeyWord> StopRequest::lead_out_key(PowerSwitch& power) {
  if (!requested()) return std::nullopt;
  return lead_out_.next_key(power);
}

std::string signal_name(int signal_number) {
  switch (signal_number) {
    case SIGINT:
      return "SIGINT";
    case SIGTERM:
      return "SIGTERM";
    case SIGHUP:
      return "SIGHUP";
    case SIGQUIT:
      return "SIGQUIT";
    default:
      return "signal " + std::to_string(signal_number);
  }
}

}  // namespace machine::front
