#pragma once
// The sector log behind --io-log: one line per transfer that reached the
// volume, in order: `R` or `W`, the first sector, the count, and who asked
// (`abs` for an absolute disk service, `dos` for the file services), e.g.
// "W 19 1 abs".

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace machine::dos {

enum class Requester : uint8_t { ABSOLUTE_SERVICES, FILE_SERVICES };
enum class Transfer : uint8_t { READ, WRITE };

// The line for one transfer, without a line end.
std::string io_log_line(Transfer transfer, uint64_t first_sector, uint32_t count,
                        Requester requester);

class IoLog {
 public:
  // Lines go to stream (each ended by '\n' and flushed, so that a power cut
  // loses none). The stream must outlive the log.
  void write_to(std::ostream& stream) { stream_ = &stream; }
  // Lines are also kept in memory, for tests.
  void collect() { collecting_ = true; }

  void record(Transfer transfer, uint64_t first_sector, uint32_t count, Requester requester);
  const std::vector<std::string>& lines() const { return lines_; }

 private:
  std::ostream* stream_ = nullptr;
  bool collecting_ = false;
  std::vector<std::string> lines_;
};

}  // namespace machine::dos
