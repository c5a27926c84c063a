// Build-time tool: builds the demo volume and writes it as a C++ source that
// defines machine::demo_image::demo_image_data(), its non-zero sectors only,
// so that the programs start on the demo volume without building it.

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "machine/prep/demo_volume.h"

namespace {

bool sector_is_zero(const uint8_t* sector, uint32_t size) {
  for (uint32_t i = 0; i < size; ++i) {
    if (sector[i] != 0) return false;
  }
  return true;
}

// As an initializer list: a string literal of this size is more than
// compilers need to take.
void append_initializer(std::string& out, const uint8_t* bytes, size_t size) {
  constexpr size_t BYTES_PER_LINE = 24;
  for (size_t i = 0; i < size; ++i) {
    out += i % BYTES_PER_LINE == 0 ? "\n    " : " ";
    out += std::to_string(bytes[i]);
    out += ',';
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: demo_image_source OUTPUT.cpp\n");
    return 2;
  }
  auto demo = machine::prep::build_demo_volume();
  if (!demo) {
    std::fprintf(stderr, "demo_image_source: %s\n", demo.error().c_str());
    return 1;
  }
  const uint32_t sector_size = demo->sector_size_bytes();
  const uint32_t sector_count = static_cast<uint32_t>(demo->sector_count());
  const std::vector<uint8_t>& disk = demo->bytes();

  std::string runs, bytes;
  std::vector<uint8_t> kept;
  for (uint32_t sector = 0; sector < sector_count;) {
    if (sector_is_zero(&disk[size_t{sector} * sector_size], sector_size)) {
      ++sector;
      continue;
    }
    const uint32_t first = sector;
    while (sector < sector_count && !sector_is_zero(&disk[size_t{sector} * sector_size], sector_size)) {
      ++sector;
    }
    runs += "    {" + std::to_string(first) + ", " + std::to_string(sector - first) + "},\n";
    kept.insert(kept.end(), disk.begin() + size_t{first} * sector_size,
                disk.begin() + size_t{sector} * sector_size);
  }
  append_initializer(bytes, kept.data(), kept.size());

  const std::string temporary = std::string(argv[1]) + ".tmp";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out << "// Generated at build time from the demo volume's builder: do not edit.\n"
           "#include \"machine/demo_image/demo_image_data.h\"\n\n"
           "namespace machine::demo_image {\nnamespace {\n\n"
           "const SectorRun RUNS[] = {\n"
        << runs
        << "};\n\n"
           "const unsigned char BYTES[] = {"
        << bytes
        << "\n};\n\n}  // namespace\n\n"
           "DemoImageData demo_image_data() {\n"
           "  return {" << sector_size << ", " << sector_count
        << ", RUNS, BYTES, sizeof BYTES};\n"
           "}\n\n}  // namespace machine::demo_image\n";
    if (!out.flush()) {
      std::fprintf(stderr, "demo_image_source: cannot write %s\n", temporary.c_str());
      return 1;
    }
  }
  if (std::rename(temporary.c_str(), argv[1]) != 0) {
    std::fprintf(stderr, "demo_image_source: cannot write %s\n", argv[1]);
    return 1;
  }
  return 0;
}
