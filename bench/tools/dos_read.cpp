// Reads a file through the machine's DOS services in 20000-byte reads (the
// programs' block size), as folioglyph's input source does, and prints the
// byte count and a checksum.
//
//   dos_read IMAGE DOS_PATH

#include <cstdio>
#include <vector>

#include "machine/fat/open_volume.h"
#include "machine/pc/machine.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: dos_read IMAGE DOS_PATH\n");
    return 2;
  }
  constexpr uint16_t BLOCK_BYTES = 20000;
  auto opened = machine::fat::open_volume(argv[1], std::nullopt);
  if (!opened) return std::fprintf(stderr, "%s\n", opened.error().c_str()), 2;
  machine::MachineConfig config;
  auto started = machine::Machine::on_volume(*opened->device, config);
  if (!started.machine) return std::fprintf(stderr, "%s\n", started.error.c_str()), 2;
  platform::Dos& dos = started.machine->dos();
  auto handle = dos.open_file(argv[2], platform::OpenAccess::READ);
  if (!handle.ok()) return std::fprintf(stderr, "cannot open %s\n", argv[2]), 1;
  std::vector<uint8_t> block(BLOCK_BYTES);
  uint64_t total = 0;
  uint32_t checksum = 0;
  for (;;) {
    auto read = dos.read_file(handle.value, BLOCK_BYTES, block.data());
    if (!read.ok()) return std::fprintf(stderr, "read error\n"), 1;
    total += read.value;
    checksum = checksum * 31 + block[0] + block[read.value > 0 ? read.value - 1 : 0];
    if (read.value < BLOCK_BYTES) break;
  }
  dos.close_file(handle.value);
  std::printf("%llu bytes, checksum %08x\n", static_cast<unsigned long long>(total), checksum);
  return 0;
}
