#pragma once
// Building FAT12/FAT16 volumes for tests, the demo volume and the image tool.
//
//   auto layout = image::floppy_layout(image::Floppy::SIZE_1440K).value();
//   fat::MemoryDevice disk(layout.bytes_per_sector, layout.total_sectors);
//   auto builder = image::VolumeBuilder::format(disk, layout).value();
//   builder.make_directory("\\DOCS");
//   builder.add_file("\\DOCS\\README.TXT", "hello\r\n");
//   builder.add_file("\\DOCS\\A long name.txt", bytes);      // alias ALONGN~1.TXT
//   builder.delete_entry("\\DOCS\\README.TXT");
//
// Paths use `\` or `/`. A component that is a valid 8.3 name is stored as
// that short name (upper-cased) with no long name; any other component is a
// long name and gets a generated short alias. Lookups match either name,
// letters compared without case. Everything is written through to the
// device at once; dates and times are DEFAULT_TIMESTAMP unless chosen.

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "machine/fat/directory_cursor.h"
#include "machine/fat/dos_time.h"
#include "machine/fat/fat_volume.h"
#include "machine/fat/image_file_device.h"
#include "machine/fat/result.h"
#include "machine/image/long_names.h"
#include "machine/image/volume_layout.h"

namespace machine::image {

constexpr fat::DosTimestamp DEFAULT_TIMESTAMP{2026, 1, 1, 0, 0, 0};

struct EntryOptions {
  // Attributes of the short entry. None: ARCHIVE for a file, none for a
  // directory (DIRECTORY is always added to a directory's).
  std::optional<uint8_t> attributes = std::nullopt;
  // A long name for the entry, whatever the path's last component is; the
  // component is then the short name (it must be a valid 8.3 name).
  std::string long_name = {};
  fat::DosTimestamp timestamp = DEFAULT_TIMESTAMP;
};

// Where an entry was put (or found).
struct EntryInfo {
  fat::DirectoryLocation location;  // of the short entry
  uint32_t slot_index = 0;          // of the short entry in its directory
  uint32_t first_slot_index = 0;    // of its first long-name entry (slot_index without one)
  uint32_t directory_cluster = 0;   // the directory holding it (0: root)
  fat::ShortName short_name{};
  std::u16string long_name;  // empty when it has none
  uint8_t attributes = 0;
  uint32_t start_cluster = 0;
  uint32_t size_bytes = 0;
};

class VolumeBuilder {
 public:
  // Formats `device` with the layout and mounts it. The device must outlive the builder.
  static fat::Result<VolumeBuilder> format(fat::BlockDevice& device, const VolumeLayout& layout);
  // Mounts an existing volume to add to it.
  static fat::Result<VolumeBuilder> open(fat::BlockDevice& device);

  // The volume, to read or change it directly; what the builder knows of
  // its directories is forgotten, as anything may change there.
  fat::FatVolume& volume() {
    forget_directories();
    return volume_;
  }

  // A directory with its "." and ".." entries; the parent must exist.
  fat::Result<EntryInfo> make_directory(std::string_view path, const EntryOptions& options = {});
  // A file holding `bytes` in a cluster chain of its own (no chain when empty).
  fat::Result<EntryInfo> add_file(std::string_view path, const std::vector<uint8_t>& bytes,
                                  const EntryOptions& options = {});
  fat::Result<EntryInfo> add_file(std::string_view path, std::string_view text,
                                  const EntryOptions& options = {});
  // Marks the entry and its long-name entries deleted (E5h) and frees its
  // chain, as DOS does; the entry keeps its start cluster and size.
  fat::Status delete_entry(std::string_view path);
  // Sets the attribute byte (a directory keeps its DIRECTORY bit).
  fat::Status set_attributes(std::string_view path, uint8_t attributes);
  // The volume label: a root entry with the LABEL attribute and the boot
  // sector's label field. Up to 11 characters, upper-cased.
  fat::Result<EntryInfo> add_volume_label(std::string_view label);
  // Writes 32 raw bytes into slot `slot_index` of a directory, growing a
  // sub-directory's chain when the slot lies past it (for hostile fixtures:
  // entries after the end entry, broken long names, bad links).
  fat::Status write_raw_slot(std::string_view directory_path, uint32_t slot_index,
                             const DirectorySlot& bytes);
  // The same for consecutive slots from first_slot_index on, the path
  // resolved and the directory grown once, each sector written once.
  fat::Status write_raw_slots(std::string_view directory_path, uint32_t first_slot_index,
                              std::span<const DirectorySlot> slots);
  // Reads back slot `slot_index` of a directory.
  fat::Result<DirectorySlot> read_raw_slot(std::string_view directory_path, uint32_t slot_index);
  // The entry a path names (not "\": the root has no entry).
  fat::Result<EntryInfo> find(std::string_view path);

 private:
  explicit VolumeBuilder(fat::FatVolume volume) : volume_(std::move(volume)) {}

  struct ParentAndName;
  // What adding an entry needs of a directory: where its entries end and
  // the names already in it (each short name with its long name, empty
  // without one), as a scan up to its first end entry finds them. Kept
  // from one addition to the next, so that a large directory is not read
  // again for every entry; forgotten whenever the builder writes anything
  // else into a directory.
  struct DirectoryIndex {
    uint32_t end_index = 0;
    std::vector<fat::ShortName> short_names;
    std::vector<std::u16string> long_names;
  };
  fat::Result<DirectoryIndex*> directory_index(uint32_t directory_cluster);
  void forget_directories() { directories_.clear(); }
  fat::Result<uint32_t> directory_cluster_of(std::string_view path);
  fat::Result<ParentAndName> split_parent(std::string_view path);
  fat::Result<EntryInfo> find_in(uint32_t directory_cluster, std::string_view name);
  fat::Result<fat::ShortName> choose_short_name(const DirectoryIndex& directory,
                                                std::string_view name, const EntryOptions& options,
                                                std::u16string& long_name);
  fat::Result<EntryInfo> add_entry(const ParentAndName& split, uint8_t attributes,
                                   uint32_t start_cluster, uint32_t size_bytes,
                                   const EntryOptions& options);
  fat::Result<fat::DirectoryLocation> slot_location(uint32_t directory_cluster, uint32_t slot_index,
                                                    bool grow);
  // The directory's cluster chain; none for the root, which lies outside the data area.
  std::vector<uint32_t> directory_chain(uint32_t directory_cluster) const;
  // Where a slot lies: in the root, or in the chain of a sub-directory
  // (directory_chain's), which reaches it.
  fat::DirectoryLocation location_in(uint32_t directory_cluster,
                                     const std::vector<uint32_t>& clusters, uint32_t slot_index);
  // Whether the directory's entries end at the slot: the end of the
  // directory, or an end entry there (a slot that cannot be read does not).
  bool entries_end_at(uint32_t directory_cluster, const std::vector<uint32_t>& clusters,
                      uint32_t slot_index);
  fat::Result<uint32_t> write_chain(const std::vector<uint8_t>& bytes);
  fat::Status write_slot(uint32_t directory_cluster, uint32_t slot_index, const uint8_t* bytes);
  fat::Result<DirectorySlot> read_raw_slot_in(uint32_t directory_cluster, uint32_t slot_index);

  fat::FatVolume volume_;
  std::map<uint32_t, DirectoryIndex> directories_;  // by directory cluster
};

// A new image file of the layout's size (sparse where the host allows),
// open read/write and locked; format it with VolumeBuilder::format.
fat::Result<std::unique_ptr<fat::ImageFileDevice>> create_image_file(const std::string& path,
                                                                     const VolumeLayout& layout);

}  // namespace machine::image
