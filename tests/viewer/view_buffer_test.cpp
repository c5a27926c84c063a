/*
 * Checks how a ViewBuffer lays incoming bytes out in rows of 80, when it reports that it is full,
 * and what shifting and blanking do to it. Each test builds a BufferRig, whose blocks and state
 * the buffer works on, and feeds it through a StringFeed or by direct append calls. The rows,
 * text_fill and line_end then show the result. A feed keeps its place when the buffer fills, so
 * the shift test can fill, shift and fill again from the same feed.
 */
#include "viewer/view_buffer.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "view_rig.h"

namespace folioglyph {
namespace {

using view_test::FeedStep;
using view_test::StringFeed;

// blocks.text_buffer points into the rig's own array, so a rig has to stay where it was built.
struct BufferRig {
  BufferRig() {
    text_buffer.fill(0x20);
    blocks.text_buffer = text_buffer.data();
  }
  // Rows lie back to back without separators: row 2 is bytes 160 to 239. number is not checked;
  // 818 is the last whole row in the array.
  std::string line(unsigned number) const {
    return std::string(reinterpret_cast<const char*>(text_buffer.data()) + number * 80, 80);
  }

  // Larger than the 660 rows of 80 (52,800 bytes) the view uses, so a test can look at the bytes
  // after them.
  std::array<uint8_t, 0x10000> text_buffer{};
  WorkBlocks blocks;
  CommandState state;
  ViewBuffer buffer{blocks, state};
};

std::string padded(std::string text) {
  text.resize(80, ' ');
  return text;
}

struct LayoutCase {
  const char* name;
  std::string input;
  std::vector<std::string> lines;  // the first lines of the buffer, whole
  // text_fill counts the blanks that pad a row after its CR; line_end is where the row being
  // filled ends. In "A\r\nB" the CR pads row 0 to 80, the LF is dropped, and B brings text_fill to
  // 81 and line_end to 160.
  uint16_t text_fill;
  uint16_t line_end;
};

TEST(ViewBuffer, LaysOutLinesByCarriageReturnAndWrapsAtEighty) {
  const std::vector<LayoutCase> cases = {
      {"CR LF ends a line", "A\r\nB", {padded("A\r"), padded("B")}, 81, 160},
      {"100 bytes wrap",
       std::string(100, 'x'),
       {std::string(80, 'x'), padded(std::string(20, 'x'))},
       100,
       160},
      {"80 characters then CR LF take two lines",
       std::string(80, 'x') + "\r\n",
       {std::string(80, 'x'), padded("\r"), padded("")},
       160,
       160},
      {"CR in the last column ends the line without blanks",
       std::string(79, 'y') + "\rZ",
       {std::string(79, 'y') + "\r", padded("Z")},
       81,
       160},
      {"CR CR gives a line of its own", "\r\r", {padded("\r"), padded("\r")}, 160, 160},
      {"LF alone is dropped", "a\nb\n\n", {padded("ab")}, 2, 80},
      {"TAB, NUL and other control bytes are stored unchanged",
       std::string("\t\0\x1b\xff", 4),
       {padded(std::string("\t\0\x1b\xff", 4))},
       4,
       80},
      {"empty input", "", {padded("")}, 0, 80},
  };
  for (const LayoutCase& test : cases) {
    for (FeedStep step : {FeedStep::BY_CHARACTER, FeedStep::BY_RUN}) {
      SCOPED_TRACE(std::string(test.name) +
                   (step == FeedStep::BY_CHARACTER ? " (by character)" : " (by run)"));
      BufferRig rig;
      StringFeed feed(test.input, step);
      EXPECT_EQ(feed.fill(rig.buffer), FillResult::INPUT_ENDED);
      for (unsigned i = 0; i < test.lines.size(); ++i) EXPECT_EQ(rig.line(i), test.lines[i]);
      EXPECT_EQ(rig.blocks.text_fill, test.text_fill);
      EXPECT_EQ(rig.buffer.line_end, test.line_end);
    }
  }
}

TEST(ViewBuffer, RunsOfAnyBytesLayOutAsOneCharacterAtATime) {
  // Line breaks at every place in an 8-byte word, next to bytes that differ
  // from CR and LF in one bit, in texts of every density.
  uint32_t seed = 12345;
  auto next = [&seed]() { return seed = seed * 1103515245 + 12345, (seed >> 16) & 0x7FFF; };
  const std::vector<uint8_t> nearby = {0x0D, 0x0A, 0x0C, 0x0E, 0x0B, 0x8D, 0x8A, 0x00, 0xFF, 0x2D};
  for (unsigned density : {1u, 3u, 9u, 40u, 200u}) {
    std::string input;
    while (input.size() < 30000) {
      // The first draw chooses the source of the byte: density 1 takes them all from nearby,
      // density 200 about one in 200.
      input += next() % density == 0 ? static_cast<char>(nearby[next() % nearby.size()])
                                     : static_cast<char>(next() & 0xFF);
    }
    BufferRig by_character;
    StringFeed one_by_one(input, FeedStep::BY_CHARACTER);
    BufferRig by_run;
    StringFeed in_runs(input, FeedStep::BY_RUN);
    FillResult expected = one_by_one.fill(by_character.buffer);
    ASSERT_EQ(in_runs.fill(by_run.buffer), expected) << "density " << density;
    ASSERT_EQ(by_run.blocks.text_fill, by_character.blocks.text_fill) << "density " << density;
    ASSERT_EQ(by_run.buffer.line_end, by_character.buffer.line_end) << "density " << density;
    for (unsigned line = 0; line < 660; ++line) {
      ASSERT_EQ(by_run.line(line), by_character.line(line))
          << "density " << density << ", line " << line;
    }
  }
}

TEST(ViewBuffer, ReportsFullAtCapacityAndStopsRightThere) {
  // 660 lines of CR LF fill the buffer with the 660th CR; its LF is left for later.
  std::string lines;
  for (int i = 0; i < 661; ++i) lines += "\r\n";
  {
    BufferRig rig;
    uint16_t taken = rig.buffer.append_view_chars(reinterpret_cast<const uint8_t*>(lines.data()),
                                                  static_cast<uint16_t>(lines.size()));
    // 659 whole CR LF pairs and one more CR: 1319 of the 1322 bytes.
    EXPECT_EQ(taken, 660 * 2 - 1);
    EXPECT_TRUE(rig.buffer.full());
    EXPECT_EQ(rig.blocks.text_fill, VIEW_CAPACITY);
    EXPECT_EQ(rig.buffer.line_end, VIEW_CAPACITY);
  }
  {
    BufferRig rig;
    // One byte short of capacity, so FULL has to come from the call that stores the last byte, not
    // from the one after it.
    for (uint32_t i = 0; i + 1 < VIEW_CAPACITY; ++i) {
      ASSERT_EQ(rig.buffer.append_view_char('x'), BufferFill::ROOM_LEFT) << "at " << i;
    }
    EXPECT_EQ(rig.buffer.append_view_char('x'), BufferFill::FULL);
    EXPECT_EQ(rig.buffer.line_end, VIEW_CAPACITY);
  }
}

TEST(ViewBuffer, ShiftDropsTheOldestTwoHundredTwentyLines) {
  BufferRig rig;
  StringFeed feed(view_test::numbered_lines(700), FeedStep::BY_RUN);
  ASSERT_EQ(feed.fill(rig.buffer), FillResult::BUFFER_FULL);
  // window_top must drop by the same amount as the text, or the window would show other lines
  // after the shift.
  rig.state.window_top = REFILL_TOP;
  rig.buffer.shift_view_buffer();
  EXPECT_EQ(rig.blocks.text_fill, VIEW_CAPACITY - SHIFT_SIZE);
  EXPECT_EQ(rig.buffer.line_end, VIEW_CAPACITY - SHIFT_SIZE);
  EXPECT_EQ(rig.state.window_top, REFILL_TOP - SHIFT_SIZE);
  EXPECT_EQ(rig.line(0), padded("LINE 00221\r"));
  EXPECT_EQ(rig.line(439), padded("LINE 00660\r"));

  // The next lines go on where the shifted ones end.
  ASSERT_EQ(feed.fill(rig.buffer), FillResult::INPUT_ENDED);
  EXPECT_EQ(rig.line(440), padded("LINE 00661\r"));
  EXPECT_EQ(rig.line(479), padded("LINE 00700\r"));
  // 660 - 220 + 40 lines; the last CR pads its row, so text_fill is a multiple of 80.
  EXPECT_EQ(rig.blocks.text_fill, 480 * 80);
}

TEST(ViewBuffer, BlankingPastTheContentLeavesTextFill) {
  BufferRig rig;
  // Replaces the rig's blanks, so that any blank found later was written by the buffer.
  std::fill(rig.text_buffer.begin(), rig.text_buffer.end(), 'Q');
  StringFeed feed("abc", FeedStep::BY_RUN);
  feed.fill(rig.buffer);
  rig.buffer.blank_past_content();
  EXPECT_EQ(rig.blocks.text_fill, 3);
  EXPECT_EQ(rig.line(0), padded("abc"));
  EXPECT_EQ(rig.line(659), padded(""));
  // Nothing past the view's part of text_buffer is touched.
  EXPECT_EQ(rig.text_buffer[VIEW_CAPACITY], 'Q');
}

}  // namespace
}  // namespace folioglyph
