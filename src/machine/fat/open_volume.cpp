/*
 * Turns an image path into a device whose sector 0 is the volume's boot sector. open_volume opens
 * the file, then find_volume chooses between a given offset, a boot sector at sector 0 and an
 * entry of the partition table. Ownership of the ImageFile moves down that path until a device
 * takes it, so whatever is needed from the file is read before the move, and a refusal destroys it
 * on the way out. split_image_offset works on the argument's text alone, before a file is opened.
 */
#include "machine/fat/open_volume.h"

#include <charconv>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "machine/fat/boot_sector.h"
#include "machine/fat/bytes.h"
#include "machine/fat/extended_partitions.h"
#include "machine/fat/partition_device.h"

namespace machine::fat {
namespace {

std::string type_text(uint8_t type) {
  static const char DIGITS[] = "0123456789ABCDEF";
  return std::string{DIGITS[type >> 4], DIGITS[type & 0x0F], 'h'};
}

// Takes the sector size from the boot sector the caller has already parsed. partition_number stays
// none, which marks the whole image as the volume.
Result<VolumeDevice> whole_image(std::unique_ptr<ImageFile> file, const Geometry& geometry) {
  VolumeDevice found;
  found.device = std::make_unique<ImageFileDevice>(std::move(file), geometry.bytes_per_sector);
  return found;
}

// The volume in [offset_bytes, offset_bytes + size_bytes) of the image.
Result<VolumeDevice> window_volume(std::unique_ptr<ImageFile> file, const std::string& name,
                                   uint64_t offset_bytes, uint64_t size_bytes) {
  // Only the start is checked against the image: a partition entry may claim more sectors than the
  // file holds, and PartitionDevice cuts the window to what is there.
  if (size_bytes == 0 || offset_bytes >= file->size_bytes()) {
    return fail(name + " lies outside the image");
  }
  std::vector<uint8_t> boot_sector(BPB_BYTES);
  DeviceStatus status = file->read_bytes(offset_bytes, boot_sector.size(), boot_sector.data());
  if (status != DeviceStatus::OK) {
    return fail(name + ": cannot read its boot sector: " + describe(status));
  }
  Result<Geometry> geometry = parse_boot_sector(boot_sector.data());
  if (!geometry) return fail(name + ": " + geometry.error());
  const uint32_t sector_bytes = geometry->bytes_per_sector;
  // Offsets come in multiples of 512, but the device counts in the volume's own sectors. With
  // 1,024-byte sectors, a start at byte 32,256 (512-byte sector 63) falls halfway into one and has
  // no sector number.
  if (offset_bytes % sector_bytes != 0) {
    return fail(name + " does not start on a boundary of its " + std::to_string(sector_bytes) +
                "-byte sectors");
  }
  VolumeDevice found;
  // The offset divides exactly after the check above; the size is rounded down, so a tail shorter
  // than one sector is dropped.
  found.device = std::make_unique<PartitionDevice>(
      std::make_unique<ImageFileDevice>(std::move(file), sector_bytes), offset_bytes / sector_bytes,
      size_bytes / sector_bytes);
  return found;
}

Result<VolumeDevice> partition_volume(std::unique_ptr<ImageFile> file,
                                      const MbrPartition& partition) {
  // Built before the file is moved away, because the path is read from it.
  const std::string name = file->path() + ": partition " + std::to_string(partition.number);
  // Widened to 64 bits before multiplying: a start at sector 8,388,608 is byte 4,294,967,296,
  // which would wrap to 0 in 32 bits.
  Result<VolumeDevice> found = window_volume(
      std::move(file), name, static_cast<uint64_t>(partition.first_sector) * MBR_SECTOR_BYTES,
      static_cast<uint64_t>(partition.sector_count) * MBR_SECTOR_BYTES);
  if (found) found->partition_number = partition.number;
  return found;
}

// A byte count, or one with K, M or G (either case) for 1024, 1024^2, 1024^3,
// as image offsets are commonly written.
std::optional<uint64_t> parse_offset(std::string_view text) {
  unsigned shift = 0;
  if (!text.empty()) {
    switch (text.back()) {
      case 'k':
      case 'K':
        shift = 10;
        break;
      case 'm':
      case 'M':
        shift = 20;
        break;
      case 'g':
      case 'G':
        shift = 30;
        break;
      default:
        break;
    }
    // A lone "K" leaves empty text here, which is refused below.
    if (shift != 0) text.remove_suffix(1);
  }
  uint64_t value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The digits must use up the whole text. "1KB" ends in B, so no shift is set and from_chars
  // stops at the K; a sign or a leading blank fails as well.
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  // Refuses a value whose high bits the shift would push out: with G the largest count accepted is
  // 17,179,869,183.
  if (value > (UINT64_MAX >> shift)) return std::nullopt;
  return value << shift;
}

// The volume of the image file as place names it.
Result<VolumeDevice> find_volume(const std::string& path, const VolumePlace& place,
                                 std::unique_ptr<ImageFile> file);

}  // namespace

// "a@@b.img@@1M" gives the path "a@@b.img" and the offset 1,048,576. Once a mark is found, the
// text after it must be a valid offset, so a file name that itself contains "@@" needs an offset
// added.
ImagePlace split_image_offset(std::string_view argument) {
  ImagePlace place;
  const size_t mark = argument.rfind(IMAGE_OFFSET_MARK);
  if (mark == std::string_view::npos) {
    place.path = std::string(argument);
    return place;
  }
  place.path = std::string(argument.substr(0, mark));
  const std::string_view offset = argument.substr(mark + IMAGE_OFFSET_MARK.size());
  auto bytes = parse_offset(offset);
  // On a refusal path keeps the text before the mark and offset_bytes stays none, so callers must
  // look at error first.
  if (place.path.empty() || !bytes || *bytes % MBR_SECTOR_BYTES != 0) {
    place.error =
        "IMAGE@@OFFSET takes an offset in bytes (K, M or G for 1024, 1024^2, 1024^3) that is a "
        "multiple of 512, not '" +
        std::string(argument) + "'";
    return place;
  }
  place.offset_bytes = *bytes;
  return place;
}

Result<VolumeDevice> open_volume(const std::string& path, std::optional<int> partition_number,
                                 ImageAccess access) {
  return open_volume(path, VolumePlace{partition_number, std::nullopt}, access);
}

Result<VolumeDevice> open_volume(const std::string& path, const VolumePlace& place,
                                 ImageAccess access) {
  Result<std::unique_ptr<ImageFile>> opened = ImageFile::open(path, access);
  if (!opened) return opened.failure();
  std::unique_ptr<ImageFile> file = std::move(opened).value();
  // Copied now, since find_volume takes the file and may destroy it.
  const std::string notice = file->notice();
  Result<VolumeDevice> found = find_volume(path, place, std::move(file));
  if (found) found->notice = notice;
  return found;
}

namespace {

// An offset takes precedence over a partition number and skips the partition table altogether.
Result<VolumeDevice> find_volume(const std::string& path, const VolumePlace& place,
                                 std::unique_ptr<ImageFile> file) {
  const std::optional<int> partition_number = place.partition_number;
  if (place.offset_bytes) {
    const uint64_t offset = *place.offset_bytes;
    if (offset % MBR_SECTOR_BYTES != 0) {
      return fail(path + ": the offset " + std::to_string(offset) +
                  " is not a multiple of 512 bytes");
    }
    // An offset at or past the end gives size 0, which window_volume refuses; a plain subtraction
    // would wrap to a huge size.
    const uint64_t size = file->size_bytes() > offset ? file->size_bytes() - offset : 0;
    return window_volume(std::move(file), path + "@@" + std::to_string(offset), offset, size);
  }
  if (file->size_bytes() < MBR_SECTOR_BYTES) {
    return fail(path + ": " + IMAGE_SHORTER_THAN_A_SECTOR);
  }
  std::vector<uint8_t> first_sector(MBR_SECTOR_BYTES);
  DeviceStatus status = file->read_bytes(0, first_sector.size(), first_sector.data());
  if (status != DeviceStatus::OK) {
    return fail(path + ": cannot read sector 0: " + describe(status));
  }

  // Without a partition number, a valid boot sector wins over a partition table. With one, sector
  // 0 is read only as a table.
  if (!partition_number) {
    Result<Geometry> geometry = parse_boot_sector(first_sector.data());
    if (geometry) return whole_image(std::move(file), geometry.value());
    // A sector that begins with a jump is taken for a boot sector, so its own fault is reported
    // and its bytes are not tried as a partition table.
    if (starts_with_jump(first_sector.data())) return fail(path + ": " + geometry.error());
  }
  std::optional<std::array<MbrPartition, MBR_ENTRY_COUNT>> table = parse_mbr(first_sector.data());
  if (!table) {
    if (partition_number)
      return fail(path + ": no partition table, so no partition " +
                  std::to_string(*partition_number));
    return fail(path + ": " + NO_VOLUME_AT_SECTOR_ZERO);
  }
  // The reader works on the file while it is still owned here; the moves below happen only in
  // return statements.
  const std::vector<MbrPartition> partitions = all_partitions(image_file_reader(*file), *table);
  if (partition_number) {
    for (const MbrPartition& partition : partitions) {
      if (partition.number == *partition_number)
        return partition_volume(std::move(file), partition);
    }
    // Numbers 1 to 4 have an entry in the table, so one that is not listed is reported as empty;
    // other numbers, including 0 and below, get the count instead.
    if (*partition_number >= 1 && *partition_number <= static_cast<int>(MBR_ENTRY_COUNT)) {
      return fail(path + ": partition " + std::to_string(*partition_number) + " is empty");
    }
    return fail(path + ": no partition " + std::to_string(*partition_number) +
                " (the table holds " + std::to_string(partitions.size()) + ")");
  }
  std::string types_seen;
  for (const MbrPartition& partition : partitions) {
    // The first entry of a FAT type decides: if its boot sector is refused, that failure is
    // returned and later partitions are not tried.
    if (is_fat_partition_type(partition.type)) return partition_volume(std::move(file), partition);
    types_seen += (types_seen.empty() ? "" : ", ") + type_text(partition.type);
  }
  return fail(
      path +
      ": no FAT12/FAT16 partition (types 01h, 04h, 06h, 0Eh) in the partition table; found " +
      types_seen);
}

}  // namespace

}  // namespace machine::fat
