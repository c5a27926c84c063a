/*
 * Gathers a descriptor's bytes in a poll and read loop; text read before a stop or an error stays
 * in the result.
 */
#include "machine/front/watched_input.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>

namespace machine::front {

WatchedRead read_until_end_or_stop(int descriptor, int stop_descriptor) {
  WatchedRead result;
  char buffer[1 << 14];
  for (;;) {
    pollfd watched[2] = {{descriptor, POLLIN, 0}, {stop_descriptor, POLLIN, 0}};
    const nfds_t count = stop_descriptor >= 0 ? 2 : 1;
    if (::poll(watched, count, -1) < 0) {
      if (errno == EINTR) continue;
      result.error = errno;
      return result;
    }
    // Checked before the data, so a stop wins even when a busy writer keeps the pipe readable.
    if (count == 2 && (watched[1].revents & POLLIN) != 0) {
      result.stopped = true;
      return result;
    }
    // A hang-up without POLLIN must reach read too, whose 0 marks the end.
    if (watched[0].revents == 0) continue;
    const ssize_t got = ::read(descriptor, buffer, sizeof buffer);
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (got < 0) {
      result.error = errno;
      return result;
    }
    if (got == 0) return result;
    result.text.append(buffer, static_cast<size_t>(got));
  }
}

}  // namespace machine::front
