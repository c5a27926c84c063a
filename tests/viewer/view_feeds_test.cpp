/*
 * Runs the hex view over the same bytes in two separate rigs, once through HexLineFeed and once
 * through a reference that takes the pump's characters singly. Both rigs start alike; after each
 * fill the results and the whole kept state must match, then both buffers are shifted and filled
 * again until the input ends. Progress lives in each rig's Program, so the two sides must go
 * through the same steps in the same order.
 */
#include "viewer/view_feeds.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "viewer/source_rig.h"

namespace source_test {
namespace {

using folioglyph::FillResult;
using folioglyph::FLAG_CLEAR;
using folioglyph::FLAG_TRUE;
using folioglyph::Program;
using folioglyph::ViewBuffer;

// The hex view as it is defined: the pump's characters laid out one at a time.
class ByteWiseHexFeed final : public folioglyph::ViewFeed {
 public:
  explicit ByteWiseHexFeed(Program& program) : program_(program) {}
  // Keeps no position of its own: the pump's state in the Program carries it, so a call after
  // BUFFER_FULL goes on with the next character.
  FillResult fill(ViewBuffer& buffer) override {
    for (;;) {
      std::optional<uint8_t> character = program_.output_pump.next_output_byte();
      if (!character) return FillResult::INPUT_ENDED;
      if (buffer.append_view_char(*character) == folioglyph::BufferFill::FULL)
        return FillResult::BUFFER_FULL;
    }
  }

 private:
  // Held by reference, so the Program must outlive the feed.
  Program& program_;
};

struct HexViewCase {
  const char* name;
  size_t size;
  uint16_t block_size;
  bool filtered_text;
  // Cases that leave it out start at address 0.
  uint32_t start_address = 0;
};

// A hex view of the bytes started as run_view starts it, the buffer beyond
// the capacity marked so that a store past it shows.
void start_hex_view(SourceRig& rig, const HexViewCase& c, const std::vector<uint8_t>& bytes) {
  Program& program = rig.program;
  // Both rigs get the same pattern, so bytes that neither feed stores still compare equal in
  // expect_same_state.
  std::memset(program.blocks.text_buffer, 0x55, folioglyph::WORK_BLOCK_BYTES);
  program.command_state.hex_mode = FLAG_TRUE;
  program.state.filtered_text_on = c.filtered_text ? FLAG_TRUE : FLAG_CLEAR;
  program.hex_line.set_running_address(c.start_address);
  rig.open_file("DATA.BIN", bytes);
  // Set before read_block, so that the first block is already read under the case's block size.
  program.blocks.block_size = c.block_size;
  program.input_source.read_block();
  program.command_state.window_top = 0;
  program.blocks.text_fill = 0;
}

// Everything the feed, the pump, the HexLine and the buffer keep.
void expect_same_state(const Program& fast, const Program& bytewise) {
  const folioglyph::WorkBlocks& a = fast.blocks;
  const folioglyph::WorkBlocks& b = bytewise.blocks;
  // A failed ASSERT returns from this helper only; the calling test goes on.
  ASSERT_EQ(a.text_fill, b.text_fill);
  EXPECT_EQ(fast.view_buffer.line_end, bytewise.view_buffer.line_end);
  // Compares the whole work block, not just the text_fill bytes in use, so a stray store beyond
  // the text shows too.
  EXPECT_EQ(0, std::memcmp(a.text_buffer, b.text_buffer, folioglyph::WORK_BLOCK_BYTES))
      << "text_buffer";
  EXPECT_EQ(a.read_position, b.read_position);
  EXPECT_EQ(a.read_length, b.read_length);
  const folioglyph::CommandState& s = fast.command_state;
  const folioglyph::CommandState& t = bytewise.command_state;
  EXPECT_EQ(s.pump_index, t.pump_index);
  EXPECT_EQ(s.emitting, t.emitting);
  EXPECT_EQ(s.line_byte_count, t.line_byte_count);
  EXPECT_EQ(s.end_of_input, t.end_of_input);
  EXPECT_EQ(s.window_top, t.window_top);
  EXPECT_EQ(fast.hex_line.hex_line_text, bytewise.hex_line.hex_line_text);
  EXPECT_EQ(fast.hex_line.hex_line_length(), bytewise.hex_line.hex_line_length());
  EXPECT_EQ(fast.hex_line.line_bytes, bytewise.hex_line.line_bytes);
  EXPECT_EQ(fast.hex_line.running_address, bytewise.hex_line.running_address);
}

TEST(HexLineFeed, LaysOutWhatTheCharactersOneByOneWould) {
  // 660 lines of 16 bytes fill the buffer; 1250 make a 20,000-byte block.
  constexpr size_t BUFFER_BYTES = 660 * 16;
  // Sizes sit around the edges of a line (16), a full buffer (10,560) and a block. A block of 1007
  // bytes is 62 lines and 15 bytes, so line and block ends drift apart by one byte per block; with
  // blocks of 8 a full line needs two. From 0xFFFFF000 the 32-bit address has 4096 bytes left, so
  // it wraps after 256 lines.
  const HexViewCase cases[] = {
      {"empty", 0, 20000, true},
      {"one byte", 1, 20000, true},
      {"one line short of a byte", 15, 20000, false},
      {"one line", 16, 20000, true},
      {"a line and a byte", 17, 20000, true},
      {"fills the buffer as the input ends", BUFFER_BYTES, 20000, true},
      {"fills the buffer, plain", BUFFER_BYTES, 20000, false},
      {"a byte short of a full buffer", BUFFER_BYTES - 1, 20000, true},
      {"a byte past a full buffer", BUFFER_BYTES + 1, 20000, true},
      {"a line past a full buffer", BUFFER_BYTES + 16, 20000, false},
      {"one whole block", 20000, 20000, true},
      {"a block and a byte", 20001, 20000, true},
      {"POINTER blocks, shifts", 3 * 19200 + 40, 19200, true},
      {"lines across blocks", 3 * 1007 + 9, 1007, true},
      {"lines across blocks, plain", 12 * 1007 + 3, 1007, false},
      {"blocks of three lines", 30 * 48 + 7, 48, true},
      {"blocks shorter than a line", 400 + 5, 8, true},
      {"many shifts", 4 * BUFFER_BYTES + 100, 20000, false},
      {"the address wraps", 2 * BUFFER_BYTES, 20000, true, 0xFFFFF000},
  };
  for (const HexViewCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> bytes = counting_bytes(c.size, 0x1B);
    SourceRig fast_rig;
    SourceRig bytewise_rig;
    start_hex_view(fast_rig, c, bytes);
    start_hex_view(bytewise_rig, c, bytes);
    Program& fast = fast_rig.program;
    Program& bytewise = bytewise_rig.program;
    folioglyph::HexLineFeed feed(fast.blocks, fast.command_state, fast.output_pump, fast.hex_line,
                                 fast.screen);
    ByteWiseHexFeed reference(bytewise);
    for (unsigned fill = 0;; ++fill) {
      SCOPED_TRACE("fill " + std::to_string(fill));
      FillResult result = feed.fill(fast.view_buffer);
      // The reference is filled here, inside the assertion, so it makes exactly one fill for each
      // one of the feed's in this loop.
      ASSERT_EQ(result, reference.fill(bytewise.view_buffer));
      expect_same_state(fast, bytewise);
      if (result == FillResult::INPUT_ENDED) {
        // Ended for good.
        EXPECT_EQ(feed.fill(fast.view_buffer), FillResult::INPUT_ENDED);
        // Only the fast feed was called again; matching the untouched reference shows that the
        // extra call changed nothing compared here.
        expect_same_state(fast, bytewise);
        break;
      }
      // Bounds the loop: a feed that keeps reporting BUFFER_FULL fails at fill 40 instead of
      // running forever.
      ASSERT_LT(fill, 40u);
      // As the pager leaves it when it asks for more.
      for (Program* program : {&fast, &bytewise}) {
        // Both programs get the same window_top and shift, since the next comparison covers
        // window_top, the fill and the buffer's bytes.
        program->command_state.window_top = folioglyph::REFILL_TOP;
        program->view_buffer.shift_view_buffer();
      }
    }
  }
}

}  // namespace
}  // namespace source_test
