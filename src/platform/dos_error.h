#pragma once
// DOS error codes as DOS itself numbers them, and the 16-bit codes of the
// absolute disk services.

#include <cstdint>

namespace platform {

enum class DosError : uint16_t {
  NONE = 0x00,
  INVALID_FUNCTION = 0x01,      // service or sub-function not supported
  FILE_NOT_FOUND = 0x02,        // no such file in an existing directory
  PATH_NOT_FOUND = 0x03,        // a directory of the path does not exist, or the path is malformed
  TOO_MANY_OPEN_FILES = 0x04,   // no free handle
  ACCESS_DENIED = 0x05,         // read-only file, directory, full root, device refused, write-protected drive
  INVALID_HANDLE = 0x06,        // handle not open
  INSUFFICIENT_MEMORY = 0x08,   // memory allocation or resize could not be granted
  INVALID_MEMORY_BLOCK = 0x09,  // segment is not the start of an allocated block
  INVALID_ACCESS = 0x0C,        // open with an access code DOS does not know
  INVALID_DRIVE = 0x0F,         // any drive letter but the volume's own
  NO_MORE_FILES = 0x12,         // find first / find next found nothing (more)
  WRITE_PROTECTED = 0x13,       // the image could not be opened for writing
  GENERAL_FAILURE = 0x1F,       // host I/O failure behind a file service
  LOCK_VIOLATION = 0x21,        // volume lock refused
  DISK_FULL = 0x27,             // no free cluster (file services report it as a short write)
};

// Error codes of INT 25h/26h (AH = BIOS status, AL = DOS status).
using AbsoluteDiskError = uint16_t;
constexpr AbsoluteDiskError ABSOLUTE_OK = 0x0000;
constexpr AbsoluteDiskError ABSOLUTE_SECTOR_NOT_FOUND = 0x0408;  // sector outside the volume
constexpr AbsoluteDiskError ABSOLUTE_WRITE_PROTECTED = 0x0300;   // read-only image
constexpr AbsoluteDiskError ABSOLUTE_HOST_IO_ERROR = 0x800C;     // the host read or write failed
constexpr AbsoluteDiskError ABSOLUTE_BAD_DRIVE = 0x0201;         // drive number other than the volume's

// A DOS service result that carries a value when it succeeded.
template <typename T>
struct DosResult {
  DosError error = DosError::NONE;
  T value{};

  bool ok() const { return error == DosError::NONE; }
  static DosResult success(T v) { return DosResult{DosError::NONE, v}; }
  static DosResult failure(DosError e) { return DosResult{e, T{}}; }
};

}  // namespace platform
