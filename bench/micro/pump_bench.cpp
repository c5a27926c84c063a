// The output pump over one full block of 20,000 bytes: raw (the bytes of D)
// and hex (the lines of C and of the hex views), one byte per call and in
// runs, and the loop of D and C that stages the output in text_buffer.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <string>

#include "machine/fat/memory_device.h"
#include "machine/image/volume_builder.h"
#include "machine/pc/machine.h"
#include "shell/program.h"

namespace {

using namespace folioglyph;

constexpr uint16_t BLOCK_BYTES = DEFAULT_BLOCK_SIZE;

// A program with its work blocks on a machine whose volume it never reads:
// the block lies in read_buffer already and is the last one.
class PumpRig {
 public:
  PumpRig() {
    auto layout = machine::image::fat16_layout(16 * machine::image::MIB);
    if (!layout) {
      failure = layout.error();
      return;
    }
    device_ = std::make_unique<machine::fat::MemoryDevice>(512, layout->total_sectors);
    if (auto builder = machine::image::VolumeBuilder::format(*device_, *layout); !builder) {
      failure = builder.error();
      return;
    }
    machine::MachineStart started = machine::Machine::on_volume(*device_, {});
    if (!started.machine) {
      failure = started.error;
      return;
    }
    machine_ = std::move(started.machine);
    program_ = std::make_unique<Program>(machine_->platform());
    if (!program_->take_work_blocks()) failure = "no work blocks";
    for (uint32_t i = 0; i < BLOCK_BYTES; ++i) {
      program_->blocks.read_buffer[i] = static_cast<uint8_t>(i * 131 + (i >> 7));
    }
  }

  // The block again from its start, the pump empty.
  void restart(Flag hex_mode) {
    program_->command_state = CommandState{};
    program_->command_state.hex_mode = hex_mode;
    program_->command_state.end_of_input = FLAG_TRUE;
    program_->blocks.read_length = BLOCK_BYTES;
    program_->blocks.read_position = 0;
    program_->blocks.text_fill = 0;
  }
  Program& program() { return *program_; }

  std::string failure;

 private:
  std::unique_ptr<machine::fat::MemoryDevice> device_;
  std::unique_ptr<machine::Machine> machine_;
  std::unique_ptr<Program> program_;
};

void pump_block(benchmark::State& state, Flag hex_mode) {
  PumpRig rig;
  if (!rig.failure.empty()) {
    state.SkipWithError(rig.failure.c_str());
    return;
  }
  OutputPump& pump = rig.program().output_pump;
  int64_t output_bytes = 0;
  for (auto _ : state) {
    rig.restart(hex_mode);
    uint32_t sum = 0;
    while (std::optional<uint8_t> byte = pump.next_output_byte()) {
      sum += *byte;
      ++output_bytes;
    }
    benchmark::DoNotOptimize(sum);
  }
  // Input bytes per second: one block per iteration.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * BLOCK_BYTES);
  state.counters["output_bytes_per_block"] =
      static_cast<double>(output_bytes) / static_cast<double>(state.iterations());
}

void BM_PumpRawBlock(benchmark::State& state) {
  pump_block(state, FLAG_CLEAR);
}
void BM_PumpHexBlock(benchmark::State& state) {
  pump_block(state, FLAG_TRUE);
}
BENCHMARK(BM_PumpRawBlock);
BENCHMARK(BM_PumpHexBlock);

// The loop of D and C with one byte per call.
void stage_bytes(benchmark::State& state, Flag hex_mode) {
  PumpRig rig;
  if (!rig.failure.empty()) {
    state.SkipWithError(rig.failure.c_str());
    return;
  }
  OutputPump& pump = rig.program().output_pump;
  OutputFile& output = rig.program().output_file;
  for (auto _ : state) {
    rig.restart(hex_mode);
    while (std::optional<uint8_t> byte = pump.next_output_byte()) {
      if (output.append_output_byte(*byte) == AppendResult::FULL) {
        rig.program().blocks.text_fill = 0;
      }
    }
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * BLOCK_BYTES);
}

// The loop as D and C run it: runs up to the room left before a flush.
void stage_runs(benchmark::State& state, Flag hex_mode) {
  PumpRig rig;
  if (!rig.failure.empty()) {
    state.SkipWithError(rig.failure.c_str());
    return;
  }
  OutputPump& pump = rig.program().output_pump;
  OutputFile& output = rig.program().output_file;
  WorkBlocks& blocks = rig.program().blocks;
  for (auto _ : state) {
    rig.restart(hex_mode);
    for (;;) {
      OutputRun run =
          pump.next_output_run(static_cast<uint16_t>(OUTPUT_FLUSH_SIZE - blocks.text_fill));
      if (run.count == 0) break;
      if (output.append_output_bytes(run.bytes, run.count) == AppendResult::FULL) {
        blocks.text_fill = 0;
      }
    }
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * BLOCK_BYTES);
}

void BM_StageRawBytes(benchmark::State& state) {
  stage_bytes(state, FLAG_CLEAR);
}
void BM_StageRawRuns(benchmark::State& state) {
  stage_runs(state, FLAG_CLEAR);
}
void BM_StageHexBytes(benchmark::State& state) {
  stage_bytes(state, FLAG_TRUE);
}
void BM_StageHexRuns(benchmark::State& state) {
  stage_runs(state, FLAG_TRUE);
}
BENCHMARK(BM_StageRawBytes);
BENCHMARK(BM_StageRawRuns);
BENCHMARK(BM_StageHexBytes);
BENCHMARK(BM_StageHexRuns);

}  // namespace
