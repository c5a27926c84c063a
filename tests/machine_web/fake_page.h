#pragma once
// The page as the web machine pieces see it, played in memory: the chosen
// image's bytes, the keys the user will type (none: the page ends the run),
// and a record of what the machine showed and handed over.

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

namespace machine::web::testing {

struct HandedBytes {
  std::string name;
  uint64_t offset = 0;
  std::vector<uint8_t> bytes;
};

struct FakePage {
  std::vector<uint8_t> image;
  bool image_readable = true;
  std::deque<std::optional<std::string>> keys;  // nullopt: the page ends the run
  std::vector<uint64_t> shown_waits;            // the wait number of every screen shown
  std::vector<HandedBytes> handed;
  uint64_t reads = 0;
};

// The one page the fake bridge answers for; each test starts it afresh.
FakePage& fake_page();
void reset_fake_page();

}  // namespace machine::web::testing
