// The viewer's hot paths: laying lines out in the view buffer, and the End
// key of the V command run through a whole file on an in-memory FAT16
// volume (start-up, the V menu, the End run to the last page, and out).

#include <benchmark/benchmark.h>

#include <array>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "machine/fat/memory_device.h"
#include "machine/image/volume_builder.h"
#include "machine/pc/machine.h"
#include "machine/prep/pointer_prep.h"
#include "shared/command_state.h"
#include "shared/work_blocks.h"
#include "shell/program.h"
#include "viewer/hex_line.h"
#include "viewer/view_buffer.h"

namespace {

using namespace folioglyph;

// The eight-digit number keeps each line at 50 bytes with its CR LF, so 20000 bytes are exactly
// 400 lines. Other sizes are overshot and cut: 16 MiB ends 16 bytes into a line.
std::vector<uint8_t> text_lines(size_t bytes) {
  std::vector<uint8_t> text;
  char line[80];
  for (unsigned number = 0; text.size() < bytes; ++number) {
    int length = std::snprintf(line, sizeof line,
                               "line %08u of some text, padded out to sixty.\r\n", number);
    text.insert(text.end(), line, line + length);
  }
  text.resize(bytes);
  return text;
}

// Works in whole lines: an input_bytes that is no multiple of HEX_LINE_BYTES is rounded up, as the
// last line is filled like the others.
std::vector<uint8_t> hex_lines(size_t input_bytes) {
  CommandState state;
  HexLine line(state);
  std::vector<uint8_t> text;
  for (size_t at = 0; at < input_bytes; at += HEX_LINE_BYTES) {
    for (uint8_t i = 0; i < HEX_LINE_BYTES; ++i)
      line.line_bytes[i] = static_cast<uint8_t>(at * 7 + i);
    // The count lies in the shared CommandState, not in the line, and is set before the line is
    // built.
    state.line_byte_count = HEX_LINE_BYTES;
    line.build_hex_line(FLAG_TRUE);
    text.insert(text.end(), line.hex_line_text.begin(),
                line.hex_line_text.begin() + line.hex_line_length());
  }
  return text;
}

// Fills the buffer from a 20000-byte block again and again, shifting it as
// the V command does; bytes are the block's bytes taken.
void fill_and_shift(benchmark::State& state, const std::vector<uint8_t>& block) {
  // Owns the memory that blocks only points to, so it must outlive buffer; declared first, it is
  // destroyed last.
  std::vector<uint8_t> text_buffer(WORK_BLOCK_BYTES, ' ');
  WorkBlocks blocks;
  blocks.text_buffer = text_buffer.data();
  CommandState command_state;
  ViewBuffer buffer(blocks, command_state);
  size_t at = 0;
  int64_t taken_bytes = 0;
  for (auto _ : state) {
    // The buffer may take fewer characters than offered; the rest is offered again from the new
    // position. The length is cast to 16 bits, so a block must stay below 65536 bytes.
    uint16_t taken =
        buffer.append_view_chars(block.data() + at, static_cast<uint16_t>(block.size() - at));
    at += taken;
    taken_bytes += taken;
    if (at == block.size()) at = 0;
    if (buffer.full()) {
      // No key scrolls the window here, so its top is set by hand before each shift.
      command_state.window_top = REFILL_TOP;
      buffer.shift_view_buffer();
    }
    // Makes the compiler treat the characters stored in text_buffer as read, so the stores are not
    // dropped.
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(taken_bytes);
}

void BM_AppendViewCharsText(benchmark::State& state) {
  fill_and_shift(state, text_lines(20000));
}
void BM_AppendViewCharsHexLines(benchmark::State& state) {
  // 4000 counts input bytes; the reported rate counts characters of the finished hex lines.
  fill_and_shift(state, hex_lines(4000));
}
BENCHMARK(BM_AppendViewCharsText);
BENCHMARK(BM_AppendViewCharsHexLines);

// Each key is its character code, then its scan code, as the PC BIOS gives them; End has no
// character, hence the 0.
constexpr platform::KeyWord ENTER{0x0D, 0x1C};
constexpr platform::KeyWord ESC{0x1B, 0x01};
constexpr platform::KeyWord END{0x00, 0x4F};

std::vector<platform::KeyWord> typed(const std::string& text) {
  std::vector<platform::KeyWord> keys;
  for (char character : text) keys.push_back({static_cast<uint8_t>(character), 0x00});
  return keys;
}

// A FAT16 volume in memory with a POINTER file and \BIG.BIN.
struct EndRunVolume {
  std::unique_ptr<machine::fat::MemoryDevice> device;
  std::string failure;

  // The 16 MiB beyond the file leave room for the FATs, the directory and the POINTER file. If a
  // step fails, failure holds its message and the volume must not be used.
  explicit EndRunVolume(const std::vector<uint8_t>& file) {
    namespace image = machine::image;
    auto layout = image::fat16_layout(file.size() + 16 * image::MIB);
    if (!layout) {
      failure = layout.error();
      return;
    }
    device = std::make_unique<machine::fat::MemoryDevice>(512, layout->total_sectors);
    auto builder = image::VolumeBuilder::format(*device, *layout);
    if (!builder) {
      failure = builder.error();
      return;
    }
    if (auto added = builder->add_file("\\BIG.BIN", file); !added) {
      failure = added.error();
      return;
    }
    if (auto pointer = machine::prep::install_pointer(builder->volume(), {}); !pointer) {
      failure = pointer.error();
    }
  }
};

// V, the choice, the name, End to the last page, then Esc, Esc and X.
void end_run(benchmark::State& state, char choice, const std::vector<uint8_t>& file) {
  EndRunVolume volume(file);
  if (!volume.failure.empty()) {
    state.SkipWithError(volume.failure.c_str());
    return;
  }
  // With choice '3' this makes 14 keys: V, 3, the seven of BIG.BIN, Enter, End, Esc, Esc and X.
  std::vector<platform::KeyWord> keys = typed(std::string("V") + choice + "BIG.BIN");
  keys.insert(keys.end(), {ENTER, END, ESC, ESC});
  keys.push_back({'X', 0x2D});
  for (auto _ : state) {
    // Each iteration starts a new machine on the same device, so whatever a run writes is still
    // there for the next.
    machine::MachineStart started = machine::Machine::on_volume(*volume.device, {});
    if (!started.machine) {
      state.SkipWithError(started.error.c_str());
      return;
    }
    machine::RunResult result = started.machine->run_with_keys(folioglyph::run, keys);
    // Keys left over mean that the program ended early, perhaps before End had gone through the
    // file, and the rate would then be wrong.
    if (result.power_cut || result.unread_keys != 0) {
      state.SkipWithError("the run did not end through its keys");
      return;
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * file.size()));
}

constexpr size_t END_RUN_BYTES = 16 * 1024 * 1024;

void BM_EndRunTextView(benchmark::State& state) {
  end_run(state, '3', text_lines(END_RUN_BYTES));
}
void BM_EndRunHexView(benchmark::State& state) {
  std::vector<uint8_t> bytes(END_RUN_BYTES);
  // The shift adds one per 512 bytes, so that blocks differ: byte 0 is 0, byte 512 is 1.
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 131 + (i >> 9));
  end_run(state, '2', bytes);
}
BENCHMARK(BM_EndRunTextView)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EndRunHexView)->Unit(benchmark::kMillisecond);

}  // namespace
