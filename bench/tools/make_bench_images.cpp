// Makes the inputs of the whole-process benchmarks in a folder: FAT16 images
// with a large random file, with small and medium clusters, and with a
// directory of several thousand entries, each with a ready POINTER file; and
// the same files' bytes on the host for the reference tools.
//
//   make_bench_images OUT_FOLDER [BIG_MIB]

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "machine/fat/fat_volume.h"
#include "machine/image/volume_builder.h"
#include "machine/prep/pointer_prep.h"

namespace {

using machine::image::MIB;

std::vector<uint8_t> random_bytes(uint64_t length, uint64_t seed) {
  std::vector<uint8_t> bytes(length);
  uint64_t state = seed;
  for (size_t i = 0; i + 8 <= bytes.size(); i += 8) {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    for (int k = 0; k < 8; ++k) bytes[i + k] = static_cast<uint8_t>(state >> (8 * k));
  }
  return bytes;
}

// Writes the file out and drops it from the page cache, so that the first run
// reads it back as after a restart of the machine. A file written in small
// pieces otherwise stays cached in small pages, which costs every reader
// (ours and the reference tools alike) up to twice the copying time.
bool settle(const std::string& path) {
  int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (descriptor < 0) return false;
  bool ok = ::fsync(descriptor) == 0 && ::posix_fadvise(descriptor, 0, 0, POSIX_FADV_DONTNEED) == 0;
  ::close(descriptor);
  return ok;
}

bool write_host_file(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(file);
}

struct ImageSpec {
  std::string name;
  uint64_t volume_bytes;
  uint32_t sectors_per_cluster;
  std::string file_name;  // empty: no large file
  uint64_t file_bytes;
  uint32_t directory_entries;  // files in \MANY; 0: no such directory
};

bool make_image(const std::string& folder, const ImageSpec& spec) {
  machine::image::LayoutOptions options;
  options.sectors_per_cluster = spec.sectors_per_cluster;
  auto layout = machine::image::fat16_layout(spec.volume_bytes, options);
  if (!layout)
    return std::fprintf(stderr, "%s: %s\n", spec.name.c_str(), layout.error().c_str()), false;
  const std::string path = folder + "/" + spec.name;
  std::remove(path.c_str());
  auto device = machine::image::create_image_file(path, *layout);
  if (!device) return std::fprintf(stderr, "%s: %s\n", path.c_str(), device.error().c_str()), false;
  auto builder = machine::image::VolumeBuilder::format(**device, *layout);
  if (!builder)
    return std::fprintf(stderr, "%s: %s\n", path.c_str(), builder.error().c_str()), false;
  bool ok = builder->make_directory("\\OUT").ok();
  if (!spec.file_name.empty()) {
    std::vector<uint8_t> bytes = random_bytes(spec.file_bytes, spec.file_bytes);
    ok = ok && builder->add_file("\\" + spec.file_name, bytes).ok();
    ok = ok && write_host_file(folder + "/" + spec.name + "." + spec.file_name, bytes);
  }
  if (spec.directory_entries > 0) {
    ok = ok && builder->make_directory("\\MANY").ok();
    char name[32];
    for (uint32_t i = 0; ok && i < spec.directory_entries; ++i) {
      std::snprintf(name, sizeof name, "\\MANY\\F%06u.TXT", i);
      ok = builder->add_file(name, std::string_view()).ok();
    }
  }
  ok = ok && machine::prep::install_pointer(builder->volume(), {}).ok();
  if (!ok) std::fprintf(stderr, "%s: could not fill the volume\n", path.c_str());
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: make_bench_images OUT_FOLDER [BIG_MIB]\n");
    return 2;
  }
  const std::string folder = argv[1];
  const uint64_t big_mib = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 256;
  const std::vector<ImageSpec> specs = {
      {"big32k.img", big_mib * MIB + 64 * MIB, 64, "BIG.BIN", big_mib * MIB, 0},
      {"small1m.img", 16 * MIB, 0, "BIG.BIN", 1 * MIB, 0},
      {"mid2k.img", 127 * MIB, 4, "MID.BIN", 120 * MIB, 0},
      {"mid16k.img", 200 * MIB, 32, "MID.BIN", 120 * MIB, 0},
      {"dir.img", 64 * MIB, 4, "", 0, 5000},
  };
  for (const ImageSpec& spec : specs) {
    if (!make_image(folder, spec)) return 1;
    std::vector<std::string> written = {folder + "/" + spec.name};
    if (!spec.file_name.empty()) written.push_back(written[0] + "." + spec.file_name);
    for (const std::string& path : written) {
      if (!settle(path))
        return std::fprintf(stderr, "%s: could not write it out\n", path.c_str()), 1;
    }
    std::printf("%s/%s\n", folder.c_str(), spec.name.c_str());
  }
  return 0;
}
