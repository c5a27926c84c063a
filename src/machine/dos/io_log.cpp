/*
 * Formats a sector transfer as one short text line and delivers it to a stream, to an in-memory
 * list, or to both.
 */
#include "machine/dos/io_log.h"

namespace machine::dos {

std::string io_log_line(Transfer transfer, uint64_t first_sector, uint32_t count,
                        Requester requester) {
  std::string line = transfer == Transfer::READ ? "R " : "W ";
  line += std::to_string(first_sector);
  line += ' ';
  line += std::to_string(count);
  line += requester == Requester::ABSOLUTE_SERVICES ? " abs" : " dos";
  return line;
}

void IoLog::record(Transfer transfer, uint64_t first_sector, uint32_t count, Requester requester) {
  // With neither sink set, the line is not even built.
  if (stream_ == nullptr && !collecting_) return;
  std::string line = io_log_line(transfer, first_sector, count, requester);
  if (stream_ != nullptr) {
    *stream_ << line << '\n';
    stream_->flush();
  }
  // The line is moved away here, so the stream has to be served first.
  if (collecting_) lines_.push_back(std::move(line));
}

}  // namespace machine::dos
