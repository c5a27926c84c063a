#include "viewer/view_command.h"

namespace folioglyph {

void page_through(CommandState& state, ViewBuffer& buffer, ViewPager& pager, ViewFeed& feed) {
  for (;;) {
    if (feed.fill(buffer) == FillResult::INPUT_ENDED) {
      state.input_exhausted = FLAG_TRUE;
      buffer.blank_past_content();
    }
    if (pager.run_pager() == PagerResult::PAGER_ESCAPE) return;
    buffer.shift_view_buffer();
  }
}

}  // namespace folioglyph
