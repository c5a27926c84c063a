/*
 * Answers the bridge's calls from one shared in-memory page: reads and keys come out of it, while
 * shown waits and handed bytes are recorded in it. Tests fill the page first and reset it between
 * cases, since it outlives each of them.
 */
#include "fake_page.h"

#include <algorithm>

#include "machine/web/page_bridge.h"

namespace machine::web {
namespace testing {

FakePage& fake_page() {
  static FakePage page;
  return page;
}

void reset_fake_page() {
  fake_page() = FakePage{};
}

}  // namespace testing

bool read_image_bytes(uint64_t offset, uint32_t length, uint8_t* out) {
  testing::FakePage& page = testing::fake_page();
  ++page.reads;
  if (!page.image_readable || offset + length > page.image.size()) return false;
  std::copy_n(page.image.begin() + static_cast<std::ptrdiff_t>(offset), length, out);
  return true;
}

std::optional<std::string> next_typed_key() {
  testing::FakePage& page = testing::fake_page();
  // An empty queue gives the same nullopt as a queued end of run, but leaves nothing to pop.
  if (page.keys.empty()) return std::nullopt;
  std::optional<std::string> key = page.keys.front();
  page.keys.pop_front();
  return key;
}

void give_browser_a_turn() {}

double now_ms() {
  return 0;
}

void show_screen(const ShownScreen& screen) {
  testing::fake_page().shown_waits.push_back(screen.wait_number);
}

void hand_over_bytes(const char* name, uint64_t offset, const uint8_t* bytes, uint32_t length) {
  testing::fake_page().handed.push_back(
      {name, offset, std::vector<uint8_t>(bytes, bytes + length)});
}

}  // namespace machine::web
