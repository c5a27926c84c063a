#pragma once
// Reading a key script that comes through a pipe while watching for a stop:
// the writer may hold the pipe open as long as it likes, and a signal sent
// meanwhile must end the run at once rather than wait for the pipe's end.

#include <string>

namespace machine::front {

struct WatchedRead {
  std::string text;
  int error = 0;         // errno of a failed read, 0 when all was read
  bool stopped = false;  // stop_descriptor became readable first
};

// Reads descriptor to its end, or until stop_descriptor (a signal
// descriptor; -1 for none) is readable. What the stop descriptor holds is
// left for its owner to take.
WatchedRead read_until_end_or_stop(int descriptor, int stop_descriptor);

}  // namespace machine::front
