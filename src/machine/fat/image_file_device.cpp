/*
 * Opens a disk image or host block device, refuses one it finds in use by another run, a mount or
 * a loop device, and then serves reads and writes on it. Opening keeps a fixed order: open the
 * descriptor, check its kind, look for loop devices, take the size, lock. Until an ImageFile is
 * built the raw descriptor has no owner, so each step that fails closes it before returning. From
 * then on ImageFile owns descriptor and lock and transfers bytes, while ImageFileDevice on top
 * turns runs of sectors into byte ranges.
 */
#include "machine/fat/image_file_device.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <utility>
#include <vector>

#include "machine/fat/loop_devices.h"

namespace machine::fat {
namespace {

std::string reason(int error_number) {
  return std::strerror(error_number);
}

// The errors after which open tries again read-only. Any other error, such as ENOENT or EBUSY, is
// final.
bool cannot_write(int error_number) {
  return error_number == EACCES || error_number == EROFS || error_number == EPERM;
}

// Size of a regular file or a host block device.
bool size_of(int descriptor, const struct stat& info, uint64_t& size_bytes) {
  if (S_ISREG(info.st_mode)) {
    size_bytes = static_cast<uint64_t>(info.st_size);
    return true;
  }
  // st_size does not give the size of a block device, so the kernel is asked. A failed ioctl
  // leaves errno for the caller's message.
  uint64_t block_device_bytes = 0;
  if (::ioctl(descriptor, BLKGETSIZE64, &block_device_bytes) != 0) return false;
  size_bytes = block_device_bytes;
  return true;
}

// Takes the run lock; on failure closes the descriptor and says why.
Result<Done> lock_image(int descriptor, const std::string& path) {
  // LOCK_NB makes a held lock fail at once with EWOULDBLOCK instead of waiting. The lock lasts
  // until the descriptor is closed.
  if (::flock(descriptor, LOCK_EX | LOCK_NB) == 0) return Done{};
  // Kept before close, which may overwrite errno.
  int error_number = errno;
  ::close(descriptor);
  if (error_number == EWOULDBLOCK) {
    return fail(path + ": the image is in use by another run");
  }
  return fail(path + ": cannot lock the image: " + reason(error_number));
}

// A block device is opened with O_EXCL, so that the kernel refuses one that
// is mounted or held by another program; an ordinary file never is.
int exclusive_flag(const std::string& path) {
  // A path that stat cannot reach gives 0 here, and the open that follows reports the error.
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISBLK(info.st_mode) ? O_EXCL : 0;
}

// The names loop0 and loop3 become "/dev/loop0, /dev/loop3".
std::string loop_names(const std::vector<std::string>& names) {
  std::string text;
  for (const std::string& name : names) text += (text.empty() ? "/dev/" : ", /dev/") + name;
  return text;
}

// Refuses an image that a loop device reads from: whatever goes through that
// device (a mount, another tool) would change the volume behind the run.
// Otherwise says, in notice, when some loop device could not be asked.
Result<Done> refuse_attached(int descriptor, const struct stat& info, const std::string& path,
                             std::string& notice) {
  const LoopSurvey survey = survey_loop_devices();
  // The match is on the identity of the opened file, not on its path, so an image reached through
  // a symbolic or hard link is still recognised.
  std::optional<std::string> loop = loop_attached_to(FileIdentity::of(info), survey.loops);
  if (loop) {
    ::close(descriptor);
    return fail(path + ": the image is attached to /dev/" + *loop +
                ", which can mount or write it behind this run: detach it first (losetup -d "
                "/dev/" +
                *loop + ")");
  }
  // A deleted file can no longer be found by its path, so only its folder is compared, and sharing
  // the image's folder is enough to refuse.
  if (auto deleted = deleted_backing_beside(path, survey.deleted)) {
    ::close(descriptor);
    return fail(path + ": /dev/" + deleted->loop_name + " reads from a deleted file beside it (" +
                deleted->path +
                "), which may be this image under another name, and cannot be opened to tell: "
                "detach it first (losetup -d /dev/" +
                deleted->loop_name + ")");
  }
  // Not a refusal: the open goes on, and the text ends up in the ImageFile's notice.
  if (!survey.unknown.empty()) {
    const bool one = survey.unknown.size() == 1;
    notice = "the loop-device check of " + path + " was partial: " +
             loop_names(survey.unknown) +
             (one ? " could not be opened, and the name of its backing file finds no file here"
                  : " could not be opened, and the names of their backing files find no file "
                    "here");
  }
  return Done{};
}

}  // namespace

ImageFile::ImageFile(std::string path, int descriptor, uint64_t size_bytes, bool read_only)
    : path_(std::move(path)),
      descriptor_(descriptor),
      size_bytes_(size_bytes),
      read_only_(read_only) {}

ImageFile::~ImageFile() {
  ::close(descriptor_);
}

Result<std::unique_ptr<ImageFile>> ImageFile::open(const std::string& path, ImageAccess access) {
  bool read_only = access == ImageAccess::READ_ONLY;
  int descriptor = -1;
  const int exclusive = exclusive_flag(path);
  if (!read_only) {
    descriptor = ::open(path.c_str(), O_RDWR | O_CLOEXEC | exclusive);
    // Only a failure to get write access leads to the second open below.
    if (descriptor < 0 && cannot_write(errno)) read_only = true;
  }
  if (read_only) descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | exclusive);
  // errno comes from whichever open ran last. O_EXCL gives EBUSY for a block device in use, and
  // since cannot_write does not list it, a busy device is not tried again read-only.
  if (descriptor < 0 && errno == EBUSY) {
    return fail(path +
                ": the device is busy (mounted, or held by another program): "
                "unmount or release it first");
  }
  if (descriptor < 0) return fail(path + ": cannot open the image: " + reason(errno));

  struct stat info {};
  if (::fstat(descriptor, &info) != 0) {
    int error_number = errno;
    ::close(descriptor);
    return fail(path + ": cannot open the image: " + reason(error_number));
  }
  if (!S_ISREG(info.st_mode) && !S_ISBLK(info.st_mode)) {
    ::close(descriptor);
    return fail(path + ": not a disk image (neither a file nor a block device)");
  }
  std::string notice;
  Result<Done> not_attached = refuse_attached(descriptor, info, path, notice);
  // The descriptor is already closed here, as it is after a failed lock_image, so closing it again
  // would be an error.
  if (!not_attached) return not_attached.failure();
  uint64_t size_bytes = 0;
  if (!size_of(descriptor, info, size_bytes)) {
    int error_number = errno;
    ::close(descriptor);
    return fail(path + ": cannot tell the size of the device: " + reason(error_number));
  }
  Result<Done> locked = lock_image(descriptor, path);
  if (!locked) return locked.failure();
  // The constructor is private, so make_unique cannot call it. From here the destructor closes the
  // descriptor.
  std::unique_ptr<ImageFile> file(new ImageFile(path, descriptor, size_bytes, read_only));
  file->notice_ = std::move(notice);
  return file;
}

Result<std::unique_ptr<ImageFile>> ImageFile::create(const std::string& path, uint64_t size_bytes) {
  int descriptor = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (descriptor < 0) return fail(path + ": cannot create the image: " + reason(errno));
  // Lock before truncating, so that an image another run holds is left alone.
  Result<Done> locked = lock_image(descriptor, path);
  if (!locked) return locked.failure();
  // Cutting to 0 first drops the old contents, and growing again then reads as zeros. Sizing
  // straight to 512 would keep the first 512 bytes of an older, longer file.
  if (::ftruncate(descriptor, 0) != 0 ||
      ::ftruncate(descriptor, static_cast<off_t>(size_bytes)) != 0) {
    int error_number = errno;
    ::close(descriptor);
    return fail(path + ": cannot size the image: " + reason(error_number));
  }
  return std::unique_ptr<ImageFile>(new ImageFile(path, descriptor, size_bytes, false));
}

DeviceStatus ImageFile::read_bytes(uint64_t offset, size_t count, uint8_t* out) {
  // Subtracting avoids the overflow that offset + count could have. With a size of 1000, offset
  // 900 and count 200 fail because 200 > 100; offset 1000 with count 0 passes.
  if (offset > size_bytes_ || count > size_bytes_ - offset) return DeviceStatus::OUT_OF_RANGE;
  size_t done = 0;
  while (done < count) {
    ssize_t got = ::pread(descriptor_, out + done, count - done, static_cast<off_t>(offset + done));
    // A signal arrived before anything was read: ask again for the same bytes.
    if (got < 0 && errno == EINTR) continue;
    // A result of 0 is the end of the file, reached when the file has become shorter than
    // size_bytes_. After an error, out may already be partly filled.
    if (got <= 0) return DeviceStatus::IO_ERROR;
    done += static_cast<size_t>(got);
  }
  return DeviceStatus::OK;
}

DeviceStatus ImageFile::write_bytes(uint64_t offset, size_t count, const uint8_t* in) {
  if (offset > size_bytes_ || count > size_bytes_ - offset) return DeviceStatus::OUT_OF_RANGE;
  // The range is checked first, so a write past the end of a read-only image returns OUT_OF_RANGE.
  if (read_only_) return DeviceStatus::READ_ONLY;
  size_t done = 0;
  while (done < count) {
    ssize_t put = ::pwrite(descriptor_, in + done, count - done, static_cast<off_t>(offset + done));
    if (put < 0 && errno == EINTR) continue;
    // Chunks written before the failure stay in the file; nothing is rolled back.
    if (put <= 0) return DeviceStatus::IO_ERROR;
    done += static_cast<size_t>(put);
  }
  return DeviceStatus::OK;
}

DeviceStatus ImageFile::make_durable() {
  // Nothing can have been written through this object, so there is nothing to flush.
  if (read_only_) return DeviceStatus::OK;
  return ::fdatasync(descriptor_) == 0 ? DeviceStatus::OK : DeviceStatus::IO_ERROR;
}

// file_ is declared first and so is set before sector_count_ reads its size. The division rounds
// down: 1474660 bytes in sectors of 512 give 2880, and the last 100 bytes are left out. A sector
// size of 0 gives an empty device instead of a division by zero.
ImageFileDevice::ImageFileDevice(std::unique_ptr<ImageFile> file, uint32_t sector_size_bytes)
    : file_(std::move(file)),
      sector_size_bytes_(sector_size_bytes),
      sector_count_(sector_size_bytes == 0 ? 0 : file_->size_bytes() / sector_size_bytes) {}

DeviceStatus ImageFileDevice::read_sectors(uint64_t first, uint32_t count, uint8_t* out) {
  if (!contains(first, count)) return DeviceStatus::OUT_OF_RANGE;
  // count is widened before multiplying, since 8388608 sectors of 512 bytes are 2^32 bytes, which
  // would wrap to 0 in 32 bits.
  return file_->read_bytes(first * sector_size_bytes_,
                           static_cast<size_t>(count) * sector_size_bytes_, out);
}

DeviceStatus ImageFileDevice::read_sector_bytes(uint64_t first, uint32_t count, uint32_t skip_bytes,
                                                uint32_t length, uint8_t* out) {
  if (!contains(first, count)) return DeviceStatus::OUT_OF_RANGE;
  // With 512-byte sectors, first 3 and skip_bytes 100 read from byte 1536 + 100 = 1636.
  return file_->read_bytes(first * sector_size_bytes_ + skip_bytes, length, out);
}

DeviceStatus ImageFileDevice::write_sectors(uint64_t first, uint32_t count, const uint8_t* in) {
  if (!contains(first, count)) return DeviceStatus::OUT_OF_RANGE;
  return file_->write_bytes(first * sector_size_bytes_,
                            static_cast<size_t>(count) * sector_size_bytes_, in);
}

}  // namespace machine::fat
