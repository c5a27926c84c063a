/*
 * Builds small FAT volumes in memory and returns their bytes, with the zeros at the end cut off.
 * build_fuzz_volume chooses a layout, formats a memory device, lets fill add the files for the
 * chosen kind and trims the result. The kinds share the \SUB tree from fill_sub, whose return
 * value tells where a deleted entry lies so that one kind can rework it. A failing step makes the
 * whole build return an empty vector.
 */
#include "reliability/fuzz_volumes.h"

#include <algorithm>
#include <iostream>
#include <optional>
#include <string_view>

#include "machine/fat/memory_device.h"
#include "machine/image/volume_builder.h"
#include "machine/prep/embedded_documents.h"
#include "machine/prep/pointer_prep.h"

namespace reliability::fuzz {
namespace {

namespace image = machine::image;

// The boot sector stays whole, since its fields give the trimmed volume its size back.
constexpr size_t KEPT_AT_LEAST_BYTES = 512;
constexpr size_t START_CLUSTER = 26;
// A small POINTER keeps the data area short, so that mutations land on the
// volume's structure.
constexpr uint32_t POINTER_BYTES = 2048;
// Where the wrapped volume's root begins: its 16-bit sum is 34.
constexpr uint32_t WRAPPED_RESERVED_SECTORS = 65530;
// 4,502 entries of two bytes need 18 sectors; 20 hold them and bring the root to 65,530 + 40 =
// 65,570, which is 34 once cut to 16 bits.
constexpr uint32_t WRAPPED_FAT_SECTORS = 20;
constexpr uint32_t WRAPPED_ROOT_SECTOR = WRAPPED_RESERVED_SECTORS + 2 * WRAPPED_FAT_SECTORS;
// 4,500 clusters of two sectors behind a root of 512 entries.
constexpr uint64_t WRAPPED_VOLUME_SECTORS = WRAPPED_ROOT_SECTOR + 32 + 9000;

// GONE.TXT's slot in \SUB, once it is deleted.
std::optional<uint32_t> fill_sub(image::VolumeBuilder& builder) {
  if (!builder.make_directory("\\SUB").ok() || !builder.make_directory("\\SUB\\DEEP").ok() ||
      !builder.add_file("\\SUB\\NOTE.TXT", std::string_view("a note\r\n")).ok() ||
      !builder.add_file("\\SUB\\A rather long file name.text", std::string_view("long\r\n")).ok() ||
      !builder.add_file("\\SUB\\DEEP\\LEAF.TXT", std::string_view("leaf\r\n")).ok()) {
    return std::nullopt;
  }
  // Added last and deleted at once: its slot index outlives the file, and its cluster is free
  // again for whatever is made next.
  auto gone = builder.add_file("\\SUB\\GONE.TXT", std::string_view("gone\r\n"));
  if (!gone.ok() || !builder.delete_entry("\\SUB\\GONE.TXT").ok()) return std::nullopt;
  return gone->slot_index;
}

bool install_pointer(image::VolumeBuilder& builder) {
  machine::prep::PointerOptions options;
  options.size_bytes = POINTER_BYTES;
  return machine::prep::install_pointer(builder.volume(), options).ok();
}

bool fill(FuzzVolume kind, image::VolumeBuilder& builder) {
  switch (kind) {
    case FuzzVolume::DOCUMENTS: {
      bool ok = fill_sub(builder).has_value();
      for (const machine::prep::EmbeddedDocument& document : machine::prep::embedded_documents()) {
        ok = ok && builder
                       .add_file(std::string("\\") + document.name,
                                 std::vector<uint8_t>(document.bytes,
                                                      document.bytes + document.size_bytes))
                       .ok();
      }
      return ok && install_pointer(builder);
    }
    case FuzzVolume::DELETED_CLUSTER_REUSED: {
      // As DOS leaves it when a new directory takes the freed cluster: the
      // deleted entry keeps its start cluster, now the directory's.
      std::optional<uint32_t> gone_slot = fill_sub(builder);
      if (!gone_slot) return false;
      auto made = builder.make_directory("\\NEWDIR");
      auto gone = builder.read_raw_slot("\\SUB", *gone_slot);
      if (!made.ok() || !gone.ok()) return false;
      image::DirectorySlot slot = *gone;
      // The start cluster is stored low byte first and taken from the new directory itself, so the
      // stale entry points at it whichever cluster the builder picked.
      slot[START_CLUSTER] = static_cast<uint8_t>(made->start_cluster);
      slot[START_CLUSTER + 1] = static_cast<uint8_t>(made->start_cluster >> 8);
      // KEEP.TXT gives the directory an entry that a write through the stale slot would destroy.
      return builder.write_raw_slot("\\SUB", *gone_slot, slot).ok() &&
             builder.add_file("\\NEWDIR\\KEEP.TXT", std::string_view("kept\r\n")).ok() &&
             install_pointer(builder);
    }
    case FuzzVolume::WRAPPED_ROOT:
      return fill_sub(builder).has_value() && install_pointer(builder);
  }
  return false;
}

}  // namespace

std::vector<uint8_t> without_trailing_zeros(std::vector<uint8_t> bytes) {
  size_t end = bytes.size();
  while (end > KEPT_AT_LEAST_BYTES && bytes[end - 1] == 0) --end;
  bytes.resize(end);
  return bytes;
}

std::vector<uint8_t> build_fuzz_volume(FuzzVolume kind) {
  machine::fat::Result<image::VolumeLayout> layout =
      kind == FuzzVolume::WRAPPED_ROOT
          ? image::fat16_layout(WRAPPED_VOLUME_SECTORS * 512,
                                {.sectors_per_cluster = 2,
                                 .root_entry_count = 512,
                                 .reserved_sectors = WRAPPED_RESERVED_SECTORS})
          : image::floppy_layout(image::Floppy::SIZE_1440K);
  if (!layout) {
    std::cerr << "fuzz volume: " << layout.error() << "\n";
    return {};
  }
  // Set before formatting, because WRAPPED_ROOT_SECTOR counts on two FATs of exactly this length.
  if (kind == FuzzVolume::WRAPPED_ROOT) layout->sectors_per_fat = WRAPPED_FAT_SECTORS;
  machine::fat::MemoryDevice disk(layout->bytes_per_sector, layout->total_sectors);
  auto builder = image::VolumeBuilder::format(disk, *layout);
  if (!builder || !fill(kind, *builder)) {
    std::cerr << "fuzz volume: the volume could not be built\n";
    return {};
  }
  std::vector<uint8_t> bytes = disk.bytes();
  if (kind == FuzzVolume::WRAPPED_ROOT) {
    const size_t sector = layout->bytes_per_sector;
    // Sector 34 lies in the reserved area, below the FATs, so the copy overwrites no file or
    // table. Done after filling, it carries the first 16 entries of the finished root.
    std::copy_n(bytes.begin() + static_cast<long>(WRAPPED_ROOT_SECTOR * sector), sector,
                bytes.begin() + static_cast<long>((WRAPPED_ROOT_SECTOR & 0xFFFF) * sector));
  }
  return without_trailing_zeros(std::move(bytes));
}

}  // namespace reliability::fuzz
