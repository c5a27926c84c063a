#pragma once
// The image the page runs the programs on: the volume in it (the whole image,
// or a partition of its MBR), read through the page, with every write of
// every run kept in one layer of changed sectors over it. The layer lives as
// long as the image is chosen, so a new run can start on the image as the
// last run left it, or on the original once the layer is forgotten.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "machine/fat/block_device.h"
#include "machine/fat/overlay_device.h"
#include "machine/fat/partition_device.h"
#include "machine/web/page_image_device.h"

namespace machine::web {

// A volume the image holds: the whole image, or one MBR partition.
struct VolumeInImage {
  int partition_number = 0;  // 0: the whole image; 1..4 in the MBR, 5.. logical
  uint8_t type = 0;          // the partition's type byte
  uint64_t first_byte = 0;
  uint64_t size_bytes = 0;
  std::string problem;  // why it cannot be used; empty when it can
};

struct ImageLayout {
  std::vector<VolumeInImage> volumes;  // in the order of their numbers
  std::string error;                   // the image holds no volume at all
};

// Reads sector 0 of the image of size_bytes (and the boot sector of each
// partition) and says which volumes it holds. Waits for the page.
ImageLayout look_at_image(uint64_t size_bytes);

class PageImage {
 public:
  // Opens the volume of the layout that partition_number names (0 for the
  // whole image). Returns a one-line message when it cannot be used, in the
  // words a host run would refuse it with (a truncated volume among them),
  // and then leaves none open.
  std::string open(uint64_t size_bytes, int partition_number);
  void close();
  bool is_open() const { return volume_ != nullptr; }

  // The volume as this run sees it: the image with the changes over it.
  fat::BlockDevice& volume() { return *volume_; }
  // The changes are forgotten: the next run sees the original.
  void forget_changes() { overlay_->discard_changes(); }
  uint64_t changed_sector_count() const { return overlay_ ? overlay_->changed_sector_count() : 0; }
  // Of the changed sectors, those whose bytes differ from the original's (a
  // run may write back what was there). Waits for the page.
  uint64_t differing_sector_count() const;
  // Hands the page each changed sector with its offset in the whole image.
  void hand_over_changes() const;
  // Puts back a changed sector kept from an earlier page (bytes at
  // offset_bytes of the whole image, one sector long, as hand_over_changes
  // gave it). False, changing nothing, when it is no such sector.
  bool restore_change(uint64_t offset_bytes, const uint8_t* bytes, uint32_t length);

 private:
  std::unique_ptr<PageImageDevice> image_;
  std::unique_ptr<fat::OverlayDevice> overlay_;
  std::unique_ptr<fat::PartitionDevice> partition_;
  fat::BlockDevice* volume_ = nullptr;
};

}  // namespace machine::web
