#pragma once
// The V command: its menu of three views (a directory in hexadecimal, a file
// in hexadecimal, a file as text), and the fill-and-page loop that lays the
// chosen input out in the view buffer and pages through it.

#include <cstdint>

#include "shared/command_state.h"
#include "viewer/view_buffer.h"
#include "viewer/view_pager.h"

namespace folioglyph {

struct ViewerParts;

enum class FillResult : uint8_t { BUFFER_FULL, INPUT_ENDED };

// Where a view's characters come from: the file's own bytes or the output
// pump's hex lines.
class ViewFeed {
 public:
  virtual ~ViewFeed() = default;
  // Appends characters until the buffer is full or the input has ended.
  // Once it has reported INPUT_ENDED it reports it again on every call.
  virtual FillResult fill(ViewBuffer& buffer) = 0;
};

// The fill-and-page loop: fills the buffer (blanking past the content and
// setting input_exhausted once the input ends), pages, and shifts the buffer
// whenever the pager asks for more; returns when the pager is left with Esc.
void page_through(CommandState& state, ViewBuffer& buffer, ViewPager& pager, ViewFeed& feed);

// The handler of the main menu's V key: the V menu again after every view.
// It never returns: Esc at its menu, and every failure on the way, go back
// to the main loop (AbortToMainLoop).
void view_command(ViewerParts& parts);
// One view as directory_mode and hex_mode choose it: the title, the source
// (the target directory, or a file asked for and opened), then the
// fill-and-page loop until the pager is left with Esc.
void run_view(ViewerParts& parts);

}  // namespace folioglyph
