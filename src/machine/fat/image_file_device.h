#pragma once
// A disk image file (or a host block device) as a BlockDevice. The file is
// read and written with plain pread/pwrite (never mapped), every write has
// reached the file when it returns, and an exclusive flock is held on it from
// open to destruction so that two runs can never share one image. A block
// device that is mounted or held, and a file that a loop device is attached
// to, are refused.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "machine/fat/block_device.h"
#include "machine/fat/result.h"

namespace machine::fat {

enum class ImageAccess : uint8_t {
  READ_WRITE_IF_POSSIBLE,  // falls back to read-only when the file cannot be written
  READ_ONLY,
};

// The open, locked image file, addressed in bytes (the sector size is not
// known until its boot sector has been read).
class ImageFile {
 public:
  // Fails with a one-line message naming the path: no such file, not a regular
  // file or block device, "in use by another run" when the lock is held, a block
  // device that is busy (mounted or held), a file that a loop device is attached to.
  static Result<std::unique_ptr<ImageFile>> open(
      const std::string& path, ImageAccess access = ImageAccess::READ_WRITE_IF_POSSIBLE);
  // Creates (or truncates) a file of size_bytes zero bytes, open read/write and locked.
  static Result<std::unique_ptr<ImageFile>> create(const std::string& path, uint64_t size_bytes);

  ~ImageFile();
  ImageFile(const ImageFile&) = delete;
  ImageFile& operator=(const ImageFile&) = delete;

  const std::string& path() const { return path_; }
  uint64_t size_bytes() const { return size_bytes_; }
  bool is_read_only() const { return read_only_; }
  // One line for standard error when the image opened but could be checked
  // only in part (a loop device that could not be asked); empty otherwise.
  const std::string& notice() const { return notice_; }

  // Whole transfers only: a short read or write is an IO_ERROR; bytes past the
  // end are OUT_OF_RANGE.
  DeviceStatus read_bytes(uint64_t offset, size_t count, uint8_t* out);
  DeviceStatus write_bytes(uint64_t offset, size_t count, const uint8_t* in);
  // fdatasync: what was written has reached the disk.
  DeviceStatus make_durable();

 private:
  ImageFile(std::string path, int descriptor, uint64_t size_bytes, bool read_only);

  std::string path_;
  int descriptor_;
  uint64_t size_bytes_;
  bool read_only_;
  std::string notice_;
};

// The image file in sectors of one size; a partial last sector is not part of it.
class ImageFileDevice final : public BlockDevice {
 public:
  ImageFileDevice(std::unique_ptr<ImageFile> file, uint32_t sector_size_bytes);

  uint32_t sector_size_bytes() const override { return sector_size_bytes_; }
  uint64_t sector_count() const override { return sector_count_; }
  bool is_read_only() const override { return file_->is_read_only(); }
  DeviceStatus read_sectors(uint64_t first, uint32_t count, uint8_t* out) override;
  DeviceStatus write_sectors(uint64_t first, uint32_t count, const uint8_t* in) override;
  // One read of just the bytes wanted, straight into out.
  DeviceStatus read_sector_bytes(uint64_t first, uint32_t count, uint32_t skip_bytes,
                                 uint32_t length, uint8_t* out) override;
  DeviceStatus make_durable() override { return file_->make_durable(); }

  ImageFile& file() { return *file_; }

 private:
  std::unique_ptr<ImageFile> file_;
  uint32_t sector_size_bytes_;
  uint64_t sector_count_;
};

}  // namespace machine::fat
