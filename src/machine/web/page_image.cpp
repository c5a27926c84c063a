/*
 * Finds the volumes in the page's image and opens one of them as a stack of devices: the image
 * reader, an overlay that takes the writes and, for a partition, a window onto the overlay.
 * Opening examines the layout afresh, picks the volume by its number and mounts it once as a
 * trial. The overlay lies beneath the partition window, so changed sectors are numbered from the
 * start of the whole image, and counting, handing over and restoring changes all rely on that.
 */
#include "machine/web/page_image.h"

#include <algorithm>
#include <array>

#include "machine/fat/boot_sector.h"
#include "machine/fat/extended_partitions.h"
#include "machine/fat/fat_volume.h"
#include "machine/fat/mbr.h"
#include "machine/web/page_bridge.h"

namespace machine::web {
namespace {

// The volume's sector size from its boot sector at first_byte, or the reason
// it is no FAT12/FAT16 volume.
fat::Result<uint32_t> volume_sector_bytes(uint64_t first_byte) {
  std::array<uint8_t, fat::BPB_BYTES> boot{};
  if (!read_image_bytes(first_byte, fat::BPB_BYTES, boot.data())) {
    return fat::fail("its boot sector cannot be read");
  }
  fat::Result<fat::Geometry> geometry = fat::parse_boot_sector(boot.data());
  if (!geometry) return geometry.failure();
  // open() turns the start into a whole number of the volume's sectors. Byte 32256 is sector 63 at
  // 512 bytes a sector, but 15.75 sectors at 2048, which no device could address.
  if (first_byte % geometry->bytes_per_sector != 0) {
    return fat::fail("it does not start on a boundary of its " +
                     std::to_string(geometry->bytes_per_sector) + "-byte sectors");
  }
  return geometry->bytes_per_sector;
}

}  // namespace

ImageLayout look_at_image(uint64_t size_bytes) {
  ImageLayout layout;
  std::array<uint8_t, fat::MBR_SECTOR_BYTES> first{};
  if (size_bytes < fat::MBR_SECTOR_BYTES) {
    layout.error = fat::IMAGE_SHORTER_THAN_A_SECTOR;
    return layout;
  }
  if (!read_image_bytes(0, first.size(), first.data())) {
    layout.error = "cannot read sector 0";
    return layout;
  }
  // An unpartitioned volume is tried first; it becomes number 0 and spans the whole image.
  fat::Result<fat::Geometry> whole = fat::parse_boot_sector(first.data());
  if (whole) {
    layout.volumes.push_back({0, 0, 0, size_bytes, {}});
    return layout;
  }
  // A sector that starts with a jump is taken for a boot sector, so the reason it failed to parse
  // is reported and its bytes are not read as a partition table.
  if (fat::starts_with_jump(first.data())) {
    layout.error = whole.error();
    return layout;
  }
  auto table = fat::parse_mbr(first.data());
  if (!table) {
    layout.error = fat::NO_VOLUME_AT_SECTOR_ZERO;
    return layout;
  }
  const fat::ImageBytesReader read = [](uint64_t offset, size_t count, uint8_t* out) {
    return read_image_bytes(offset, static_cast<uint32_t>(count), out)
               ? fat::DeviceStatus::OK
               : fat::DeviceStatus::IO_ERROR;
  };
  for (const fat::MbrPartition& entry : fat::all_partitions(read, *table)) {
    // Widened before multiplying: with 512-byte sectors, sector 8388608 starts at byte 4294967296,
    // which 32 bits cannot hold. Entries with a problem are listed too, so that open() can give
    // the reason.
    VolumeInImage volume{entry.number,
                         entry.type,
                         uint64_t{entry.first_sector} * fat::MBR_SECTOR_BYTES,
                         uint64_t{entry.sector_count} * fat::MBR_SECTOR_BYTES,
                         {}};
    if (fat::is_extended_partition_type(entry.type)) {
      volume.problem = "an extended partition: its logical partitions are numbered from 5";
    } else if (!fat::is_fat_partition_type(entry.type)) {
      volume.problem = "not a FAT12/FAT16 partition type";
    } else if (entry.sector_count == 0 || volume.first_byte >= size_bytes) {
      volume.problem = "it lies outside the image";
    } else if (fat::Result<uint32_t> sector = volume_sector_bytes(volume.first_byte); !sector) {
      volume.problem = sector.error();
    }
    layout.volumes.push_back(volume);
  }
  if (layout.volumes.empty()) layout.error = "the partition table is empty";
  return layout;
}

// Released from the top down, because the partition window refers to the overlay and the overlay
// to the image. The changes go with the overlay.
void PageImage::close() {
  volume_ = nullptr;
  partition_.reset();
  overlay_.reset();
  image_.reset();
}

std::string PageImage::open(uint64_t size_bytes, int partition_number) {
  close();
  const ImageLayout layout = look_at_image(size_bytes);
  if (!layout.error.empty()) return layout.error;
  for (const VolumeInImage& found : layout.volumes) {
    if (found.partition_number != partition_number) continue;
    if (!found.problem.empty()) return found.problem;
    // The layout does not carry the sector size, so the boot sector is read again; the image
    // device and the partition's bounds are both counted in that size.
    fat::Result<uint32_t> sector_bytes = volume_sector_bytes(found.first_byte);
    if (!sector_bytes) return sector_bytes.error();
    image_ = std::make_unique<PageImageDevice>(*sector_bytes, size_bytes);
    overlay_ = std::make_unique<fat::OverlayDevice>(*image_);
    volume_ = overlay_.get();
    if (partition_number != 0) {
      // A partition at byte 1048576 with 512-byte sectors starts at sector 2048 of the overlay.
      partition_ = std::make_unique<fat::PartitionDevice>(
          *overlay_, found.first_byte / *sector_bytes, found.size_bytes / *sector_bytes);
      volume_ = partition_.get();
    }
    // Mounted once now, as a host run mounts it at start, so that a volume
    // the machine would refuse (a truncated image, say) is refused here.
    if (fat::Result<fat::FatVolume> mounted = fat::FatVolume::mount(*volume_); !mounted) {
      const std::string error = mounted.error();
      close();
      return error;
    }
    return {};
  }
  return "the image has no partition " + std::to_string(partition_number);
}

uint64_t PageImage::differing_sector_count() const {
  if (!overlay_) return 0;
  uint64_t differing = 0;
  std::vector<uint8_t> original(image_->sector_size_bytes());
  overlay_->for_each_changed([&](uint64_t sector, const uint8_t* bytes) {
    // A sector whose original cannot be read counts as differing.
    const bool same = image_->read_sectors(sector, 1, original.data()) == fat::DeviceStatus::OK &&
                      std::equal(original.begin(), original.end(), bytes);
    if (!same) ++differing;
  });
  return differing;
}

void PageImage::hand_over_changes() const {
  if (!overlay_) return;
  const uint32_t sector_bytes = image_->sector_size_bytes();
  overlay_->for_each_changed([&](uint64_t sector, const uint8_t* bytes) {
    hand_over_bytes("changed", sector * sector_bytes, bytes, sector_bytes);
  });
}

bool PageImage::restore_change(uint64_t offset_bytes, const uint8_t* bytes, uint32_t length) {
  if (!overlay_) return false;
  const uint32_t sector_bytes = image_->sector_size_bytes();
  if (length != sector_bytes || offset_bytes % sector_bytes != 0) return false;
  // Goes to the overlay and not to volume_, since the offset counts from the start of the image,
  // not of the partition.
  return overlay_->write_sectors(offset_bytes / sector_bytes, 1, bytes) == fat::DeviceStatus::OK;
}

}  // namespace machine::web
