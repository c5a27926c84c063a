/*
 * Checks the stage that turns input blocks into output, either the bytes unchanged or hex dump
 * lines. The pump can be drained by single bytes, by runs or by whole lines written straight into
 * a caller's buffer, and the tests require these ways to give the same stream and to mix freely.
 * The first block must be loaded before the pump starts; it reads later blocks itself. Its place
 * in the stream is kept in the program's shared state, so a consumer may stop at any byte and go
 * on later. Expected hex output comes from a separate oracle.
 */
#include "viewer/output_pump.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "support/hex_dump_oracle.h"
#include "viewer/source_rig.h"

namespace source_test {
namespace {

using folioglyph::FLAG_CLEAR;
using folioglyph::FLAG_TRUE;

// Everything the pump hands out up to END, and that END comes again.
std::vector<uint8_t> pump_all(folioglyph::Program& program) {
  // Expects the first block to be loaded already. The limit of ten million bytes turns a pump that
  // never ends into a failed comparison instead of a hang.
  std::vector<uint8_t> out;
  while (std::optional<uint8_t> byte = program.output_pump.next_output_byte()) {
    out.push_back(*byte);
    if (out.size() > 10'000'000) break;
  }
  // The end must be lasting: asking again may neither read on nor start over.
  EXPECT_FALSE(program.output_pump.next_output_byte().has_value()) << "END again";
  EXPECT_FALSE(program.output_pump.next_output_byte().has_value()) << "END again";
  return out;
}

std::string as_text(const std::vector<uint8_t>& bytes) {
  return {bytes.begin(), bytes.end()};
}

// A file source with the first block loaded, as the commands start the pump.
void start_file(SourceRig& rig, const std::vector<uint8_t>& bytes, uint16_t block_size) {
  // The block size has to be in place before read_block, which asks for that many bytes.
  rig.open_file("DATA.BIN", bytes);
  rig.program.blocks.block_size = block_size;
  rig.program.input_source.read_block();
}

TEST(OutputPump, RawModeHandsOutTheInputUnchangedAcrossBlocks) {
  // Sizes lie on both sides of the block boundary. With exactly 20000 the first block is full, and
  // the pump must read an empty second one before it can report the end.
  const size_t sizes[] = {0, 1, 16, 19999, 20000, 20001, 2 * 20000 + 5};
  for (size_t size : sizes) {
    SCOPED_TRACE(size);
    SourceRig rig;
    std::vector<uint8_t> bytes = counting_bytes(size, 200);
    start_file(rig, bytes, 20000);
    EXPECT_EQ(pump_all(rig.program), bytes);
  }
}

TEST(OutputPump, HexModeHandsOutWholeLines) {
  struct Case {
    size_t size;
    uint16_t block_size;
    bool filtered_text;
    size_t lines;
  };
  // The line count is the size divided by 16 and rounded up: 1000 bytes give 63 lines, 20005 give
  // 1251. Blocks of 7 make one line draw on three or more of them, and an empty input gives no
  // line, not even one with an address.
  const Case cases[] = {
      {0, 20000, true, 0},
      {1, 20000, true, 1},
      {16, 20000, true, 1},
      {17, 20000, true, 2},
      {17, 20000, false, 2},
      {32, 20000, false, 2},
      {7168, 20000, true, 448},
      {7168, 20000, false, 448},
      // Lines that span blocks of odd sizes, and a block boundary on a line's end.
      {1000, 7, true, 63},
      {20000 + 5, 20000, true, 1251},
      {48, 16, true, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.size) + " bytes, blocks of " + std::to_string(c.block_size) +
                 (c.filtered_text ? ", filtered text" : ", no text"));
    SourceRig rig;
    // Both mode flags are set before the pump is first asked for a byte, as they decide the form
    // of the first line.
    rig.program.state.filtered_text_on = c.filtered_text ? FLAG_TRUE : FLAG_CLEAR;
    rig.program.command_state.hex_mode = FLAG_TRUE;
    std::vector<uint8_t> bytes = counting_bytes(c.size, 0x1B);
    start_file(rig, bytes, c.block_size);
    std::string out = as_text(pump_all(rig.program));
    // 79 and 59 are the two line lengths with CR LF included. A short last line is padded to the
    // same length.
    EXPECT_EQ(out.size(), c.lines * (c.filtered_text ? 79 : 59));
    EXPECT_EQ(out, oracle::hex_lines(bytes, 0, c.filtered_text));
    EXPECT_EQ(out.find('\0'), std::string::npos) << "the line's 0 is never handed out";
  }
}

TEST(OutputPump, HexLinesNumberFromTheRunningAddressModuloTwoToThe32) {
  SourceRig rig;
  rig.program.command_state.hex_mode = FLAG_TRUE;
  // 50 bytes make four lines, and the third begins where the address passes 0xFFFFFFFF. With 79
  // characters a line, line n starts at n * 79.
  rig.program.hex_line.set_running_address(0xFFFFFFE0);
  std::vector<uint8_t> bytes = counting_bytes(50);
  start_file(rig, bytes, 20000);
  std::string out = as_text(pump_all(rig.program));
  EXPECT_EQ(out.substr(0, 10), "FFFFFFE0: ");
  EXPECT_EQ(out.substr(79, 10), "FFFFFFF0: ");
  EXPECT_EQ(out.substr(2 * 79, 10), "00000000: ");
  EXPECT_EQ(out.substr(3 * 79, 10), "00000010: ");
}

TEST(OutputPump, ConsumerMayStopAndGoOnWithoutLosingAByte) {
  SourceRig rig;
  rig.program.command_state.hex_mode = FLAG_TRUE;
  std::vector<uint8_t> bytes = counting_bytes(100);
  // Blocks of 30 end inside the second line, which takes 14 bytes from the first block and 2 from
  // the next.
  start_file(rig, bytes, 30);
  std::string out;
  // Pauses anywhere, as the viewer does while it pages; hex_mode is read on
  // every call, but nothing changes it here.
  for (size_t taken = 0; taken < 1000; ++taken) {
    std::optional<uint8_t> byte = rig.program.output_pump.next_output_byte();
    if (!byte) break;
    out += static_cast<char>(*byte);
    // Printing between two calls must not disturb the pump's place, as consumers show its bytes on
    // the screen while they take them.
    if (taken % 37 == 0) rig.program.screen.print_text(folioglyph::screen_text("x"));
  }
  // 100 bytes make 7 lines, 553 characters, so the loop ends at the pump's end and not at its
  // limit of 1000.
  EXPECT_EQ(out, oracle::hex_lines(bytes, 0, true));
}

TEST(OutputPump, RunsHandOutWhatTheBytesWould) {
  struct Case {
    bool hex_mode;
    uint16_t max_bytes;
  };
  // The limits for hex are one byte, part of a line, exactly one filtered line (79) and far more
  // than the whole output.
  const Case cases[] = {{false, 1}, {false, 7}, {false, 60000}, {true, 1},
                        {true, 5},  {true, 79}, {true, 60000}};
  std::vector<uint8_t> bytes = counting_bytes(2 * 333 + 7, 0x30);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.hex_mode ? "hex" : "raw") + ", runs of at most " +
                 std::to_string(c.max_bytes));
    SourceRig one_by_one;
    one_by_one.program.command_state.hex_mode = c.hex_mode ? FLAG_TRUE : FLAG_CLEAR;
    start_file(one_by_one, bytes, 333);
    std::vector<uint8_t> expected = pump_all(one_by_one.program);

    SourceRig rig;
    rig.program.command_state.hex_mode = c.hex_mode ? FLAG_TRUE : FLAG_CLEAR;
    start_file(rig, bytes, 333);
    std::vector<uint8_t> out;
    // Runs and single bytes mixed, as a consumer may take them.
    for (unsigned call = 0; call < 100000; ++call) {
      // Every third call takes a single byte, so runs also begin in the middle of a line or block.
      if (call % 3 == 2) {
        std::optional<uint8_t> byte = rig.program.output_pump.next_output_byte();
        if (!byte) break;
        out.push_back(*byte);
        continue;
      }
      folioglyph::OutputRun run = rig.program.output_pump.next_output_run(c.max_bytes);
      // A run may be shorter than asked for at any time; only a count of 0 means the end.
      if (run.count == 0) break;
      EXPECT_LE(run.count, c.max_bytes);
      out.insert(out.end(), run.bytes, run.bytes + run.count);
    }
    EXPECT_EQ(out, expected);
    EXPECT_EQ(rig.program.output_pump.next_output_run(c.max_bytes).count, 0) << "END again";
  }
}

// Staging of the hex image file: bytes in a buffer of flush_size, handed on
// whenever it fills and once at the end, the pump's state taken at each.
struct Staged {
  std::vector<std::vector<uint8_t>> flushes;
  std::vector<std::string> states;
};

// Joins what later output depends on into one string: the place in the block, the collected bytes,
// the pending line and the address. The line buffers go in whole, leftovers included, so two pumps
// compare equal only if they also stopped with the same contents.
std::string pump_state(const folioglyph::Program& program) {
  const folioglyph::CommandState& s = program.command_state;
  const folioglyph::HexLine& line = program.hex_line;
  return std::to_string(s.pump_index) + "/" + std::to_string(s.emitting) + "/" +
         std::to_string(s.line_byte_count) + "/" + std::to_string(s.end_of_input) + "/" +
         std::to_string(program.blocks.read_position) + "/" +
         std::to_string(line.running_address_value()) + "/" +
         std::to_string(line.hex_line_length()) + "/" +
         std::string(line.hex_line_text.begin(), line.hex_line_text.end()) + "/" +
         std::string(line.line_bytes.begin(), line.line_bytes.end());
}

// stage_some receives a place and the room left there, stores at most that many bytes and returns
// how many, with 0 for the end. Both ways of filling run through this one loop, so their flushes
// can be compared one to one.
template <typename StageSome>
Staged stage_all(folioglyph::Program& program, uint16_t flush_size, StageSome stage_some) {
  Staged staged;
  // The 80 extra bytes leave space for a whole line of 79 stored too far, so an overrun lands in
  // the buffer and shows as a changed 0x55.
  std::vector<uint8_t> buffer(flush_size + 80, 0x55);
  uint16_t fill = 0;
  auto flush = [&] {
    staged.flushes.emplace_back(buffer.begin(), buffer.begin() + fill);
    staged.states.push_back(pump_state(program));
    fill = 0;
  };
  // Enough for the slowest case: 160000 bytes make 10000 lines of 79, which is 790000 single-byte
  // calls.
  for (unsigned call = 0; call < 1'000'000; ++call) {
    const uint16_t added = stage_some(buffer.data() + fill, static_cast<uint16_t>(flush_size - fill));
    if (added == 0) break;
    EXPECT_LE(added, flush_size - fill);
    fill = static_cast<uint16_t>(fill + added);
    // Flushing as soon as the buffer is full keeps the room above 0, so a return of 0 cannot be
    // confused with a full buffer.
    if (fill == flush_size) flush();
  }
  // Made even when nothing is left: an empty input gives one empty flush, and 20 plain lines
  // staged 59 at a time give 20 full ones and an empty one.
  flush();
  EXPECT_EQ(buffer[flush_size], 0x55) << "nothing stored past the staging";
  return staged;
}

TEST(OutputPump, WholeHexLinesWrittenStraightToTheFileAreWhatTheBytesWouldBe) {
  struct Case {
    const char* name;
    size_t size;
    uint16_t block_size;
    uint16_t flush_size;
    bool filtered_text;
    uint32_t start_address = 0;
  };
  // Each case puts a line against some limit. Staging of 78 never has room for a line of 79;
  // blocks of 1007 are 62 lines and 15 bytes, so lines straddle them; blocks of 8 never hold a
  // whole line; and from 0xFFFFFC00 the address wraps after 64 lines.
  const Case cases[] = {
      {"empty", 0, 20000, 60000, true},
      {"one byte", 1, 20000, 60000, true},
      {"one line", 16, 20000, 60000, false},
      {"a line and a byte", 17, 20000, 60000, true},
      {"5,000 entries", 5000 * 32, 20000, 60000, true},
      {"5,000 entries, plain", 5000 * 32, 20000, 60000, false},
      {"staging of exactly three lines", 40 * 16, 20000, 3 * 79, true},
      {"staging a byte short of a line", 40 * 16 + 3, 20000, 78, true},
      {"staging of one line, plain", 20 * 16, 20000, 59, false},
      {"staging of 100 bytes", 50 * 16 + 9, 20000, 100, true},
      {"POINTER blocks", 3 * 19200 + 40, 19200, 60000, true},
      {"lines across blocks", 12 * 1007 + 3, 1007, 1000, true},
      {"blocks of three lines", 30 * 48 + 7, 48, 500, false},
      {"blocks shorter than a line", 400 + 5, 8, 60000, true},
      {"the address wraps", 3000, 20000, 60000, true, 0xFFFFFC00},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<uint8_t> bytes = counting_bytes(c.size, 0x1B);
    // Both rigs start through this one function, so that differences can come only from how the
    // pump is drained.
    auto start = [&](SourceRig& rig) {
      rig.program.command_state.hex_mode = FLAG_TRUE;
      rig.program.state.filtered_text_on = c.filtered_text ? FLAG_TRUE : FLAG_CLEAR;
      rig.program.hex_line.set_running_address(c.start_address);
      start_file(rig, bytes, c.block_size);
    };
    SourceRig bytewise_rig;
    start(bytewise_rig);
    folioglyph::Program& bytewise = bytewise_rig.program;
    // The reference: one byte a call, ignoring the room, which is at least 1.
    const Staged expected = stage_all(bytewise, c.flush_size, [&](uint8_t* out, uint16_t) {
      std::optional<uint8_t> byte = bytewise.output_pump.next_output_byte();
      if (!byte) return uint16_t{0};
      *out = *byte;
      return uint16_t{1};
    });

    SourceRig fast_rig;
    start(fast_rig);
    folioglyph::Program& fast = fast_rig.program;
    folioglyph::OutputPump& pump = fast.output_pump;
    unsigned whole_line_calls = 0;
    const Staged staged = stage_all(fast, c.flush_size, [&](uint8_t* out, uint16_t room) {
      // A return of 0 here is not the end. It says that no whole line could be written at this
      // point, for lack of room or of input in the block, and the run below then brings the pump
      // on or reports the end.
      if (uint16_t written = pump.write_hex_lines(out, room)) {
        ++whole_line_calls;
        return written;
      }
      folioglyph::OutputRun run = pump.next_output_run(room);
      std::copy(run.bytes, run.bytes + run.count, out);
      return run.count;
    });
    EXPECT_EQ(staged.flushes, expected.flushes);
    // Equal states at each flush mean that a consumer can change from one way of draining to the
    // other in midstream.
    EXPECT_EQ(staged.states, expected.states);
    // Only cases with several lines of input, blocks of at least one line and room for two
    // filtered lines must take the fast path. Elsewhere the fallback may do all the work.
    if (c.size >= 64 && c.block_size >= 16 && c.flush_size >= 2 * 79) {
      EXPECT_GT(whole_line_calls, 0u) << "the whole-line path was taken";
    }
    EXPECT_EQ(pump.next_output_run(1).count, 0) << "END again";
  }
}

TEST(OutputPump, WholeHexLinesAreNotWrittenInRawMode) {
  SourceRig rig;
  start_file(rig, counting_bytes(64), 20000);
  uint8_t out[200];
  // 64 bytes and room for two lines would be enough in hex mode, so the 0 comes from the mode
  // alone. A consumer can thus try this call first in either mode without losing input.
  EXPECT_EQ(rig.program.output_pump.write_hex_lines(out, sizeof out), 0);
  EXPECT_EQ(rig.program.blocks.read_position, 0) << "nothing taken";
}

TEST(OutputPump, EveryCommandStartsWithThePumpEmpty) {
  SourceRig rig;
  folioglyph::Program& program = rig.program;
  program.command_state.hex_mode = FLAG_TRUE;
  start_file(rig, counting_bytes(40), 20000);
  // 30 of the first line's 79 characters are taken, leaving 49 pending and input bytes unread. If
  // the reset kept any of them, they would come out ahead of the five new bytes.
  for (int i = 0; i < 30; ++i) program.output_pump.next_output_byte();  // stopped inside a line
  program.reset_command_state();
  // Raw mode again, nothing collected or pending.
  std::vector<uint8_t> bytes = counting_bytes(5, 9);
  start_file(rig, bytes, 20000);
  EXPECT_EQ(pump_all(program), bytes);
}

}  // namespace
}  // namespace source_test
