// Seed volumes for the fuzzers, made by our own builder:
//
//   fuzz_seeds builder OUT_DIR   FAT12 and FAT16 volumes of several sector
//                                sizes with long names, deep paths and a
//                                ready POINTER file, the demo volume, the
//                                documents, and a deleted file's cluster reused
//   fuzz_seeds trim FILE...      cuts trailing zero bytes off each file
//
// Seeds are stored without their trailing zeros: the fuzzers give the disk
// back its full size from the boot sector (see fuzz_bodies.h).

#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "machine/fat/memory_device.h"
#include "machine/image/volume_builder.h"
#include "machine/prep/demo_volume.h"
#include "machine/prep/pointer_prep.h"
#include "reliability/fuzz_volumes.h"

namespace {

using machine::fat::MemoryDevice;
namespace image = machine::image;

constexpr size_t KEPT_AT_LEAST_BYTES = 512;

std::vector<uint8_t> trimmed(const std::vector<uint8_t>& bytes) {
  size_t end = bytes.size();
  while (end > KEPT_AT_LEAST_BYTES && bytes[end - 1] == 0) --end;
  return std::vector<uint8_t>(bytes.begin(), bytes.begin() + static_cast<long>(end));
}

bool write_bytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

std::string text_of(int number) {
  std::string text;
  for (int line = 0; line <= number % 9; ++line) {
    text += "seed file " + std::to_string(number) + " line " + std::to_string(line) + "\r\n";
  }
  return text;
}

// \SUB with files and long names, \SUB\DEEP, a path six levels deep, a
// deleted entry and a ready POINTER file (of pointer_bytes, or the default size).
bool fill(image::VolumeBuilder& builder, int file_count, std::optional<uint32_t> pointer_bytes) {
  bool ok =
      builder.make_directory("\\SUB").ok() && builder.make_directory("\\SUB\\DEEP").ok() &&
      builder.add_file("\\SUB\\NOTE.TXT", std::string_view("a note\r\n")).ok() &&
      builder.add_file("\\SUB\\A rather long file name.text", std::string_view(text_of(7))).ok() &&
      builder.add_file("\\SUB\\DEEP\\LEAF.TXT", std::string_view("leaf\r\n")).ok() &&
      builder.add_file("\\SUB\\GONE.TXT", std::string_view("gone\r\n")).ok() &&
      builder.delete_entry("\\SUB\\GONE.TXT").ok();
  std::string path;
  for (const char* level : {"\\L1", "\\Level two", "\\L3", "\\Level four", "\\L5", "\\L6"}) {
    path += level;
    ok = ok && builder.make_directory(path).ok();
  }
  ok = ok && builder.add_file(path + "\\BOTTOM.TXT", std::string_view("bottom\r\n")).ok();
  for (int index = 0; index < file_count && ok; ++index) {
    char name[32];
    std::snprintf(name, sizeof name, "\\SUB\\F%04d.TXT", index);
    ok = builder.add_file(name, std::string_view(text_of(index))).ok();
  }
  machine::prep::PointerOptions pointer;
  pointer.size_bytes = pointer_bytes;
  return ok && machine::prep::install_pointer(builder.volume(), pointer).ok();
}

bool build_seed(const std::string& path, machine::fat::Result<image::VolumeLayout> layout,
                int file_count, std::optional<uint32_t> pointer_bytes = std::nullopt) {
  if (!layout) {
    std::cerr << path << ": " << layout.error() << "\n";
    return false;
  }
  MemoryDevice disk(layout->bytes_per_sector, layout->total_sectors);
  auto builder = image::VolumeBuilder::format(disk, *layout);
  if (!builder || !fill(*builder, file_count, pointer_bytes)) {
    std::cerr << path << ": the volume could not be filled\n";
    return false;
  }
  return write_bytes(path, trimmed(disk.bytes()));
}

int build_all(const std::string& folder) {
  // Mostly boot sector, FATs and directories: a small POINTER file keeps the
  // data area short, so that most mutations land on the volume's structure.
  bool ok =
      build_seed(folder + "/builder-fat12-small.img",
                 image::floppy_layout(image::Floppy::SIZE_360K), 4, 2048) &&
      build_seed(folder + "/builder-fat12-512.img", image::floppy_layout(image::Floppy::SIZE_1440K),
                 40) &&
      build_seed(folder + "/builder-fat12-1024.img",
                 image::floppy_layout(image::Floppy::SIZE_1440K, {.bytes_per_sector = 1024}), 20) &&
      build_seed(folder + "/builder-fat12-4096.img",
                 image::floppy_layout(image::Floppy::SIZE_720K, {.bytes_per_sector = 4096}), 10) &&
      build_seed(folder + "/builder-fat16-512.img", image::fat16_layout(4 * image::MIB), 700) &&
      build_seed(folder + "/builder-fat16-2048.img",
                 image::fat16_layout(10 * image::MIB,
                                     {.bytes_per_sector = 2048, .sectors_per_cluster = 1}),
                 30);
  auto demo = machine::prep::build_demo_volume();
  ok = ok && demo && write_bytes(folder + "/builder-demo.img", trimmed(demo->bytes()));
  // The documents for docpager, and a deleted file's cluster given to a new directory.
  using reliability::fuzz::FuzzVolume;
  for (auto [kind, name] : {std::pair{FuzzVolume::DOCUMENTS, "/builder-documents.img"},
                            std::pair{FuzzVolume::DELETED_CLUSTER_REUSED, "/builder-reused.img"}}) {
    std::vector<uint8_t> bytes = reliability::fuzz::build_fuzz_volume(kind);
    ok = ok && !bytes.empty() && write_bytes(folder + name, bytes);
  }
  return ok ? 0 : 1;
}

int trim_files(int count, char** paths) {
  for (int index = 0; index < count; ++index) {
    std::ifstream in(paths[index], std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                               std::istreambuf_iterator<char>());
    in.close();
    if (!write_bytes(paths[index], trimmed(bytes))) return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "builder" && argc == 3) return build_all(argv[2]);
  if (mode == "trim") return trim_files(argc - 2, argv + 2);
  std::cerr << "usage: fuzz_seeds builder OUT_DIR | fuzz_seeds trim FILE...\n";
  return 2;
}
