#pragma once
// What the DOS services need of the one drive they serve: files opened by
// directory and 8.3 name, directory searches, and absolute sectors. Two
// drives implement it: a FAT volume, and a read-only host folder.
//
// Names reach a drive already resolved (machine/dos/dos_path.h): the
// directory part holds no "." or "..", and every name is a packed 8.3 name.

#include <cstdint>
#include <memory>

#include "machine/dos/dos_path.h"
#include "machine/dos/short_name.h"
#include "platform/dos_error.h"

namespace machine::dos {

// Directory-entry attribute bits.
constexpr uint8_t ATTRIBUTE_READ_ONLY = 0x01;
constexpr uint8_t ATTRIBUTE_HIDDEN = 0x02;
constexpr uint8_t ATTRIBUTE_SYSTEM = 0x04;
constexpr uint8_t ATTRIBUTE_VOLUME_LABEL = 0x08;
constexpr uint8_t ATTRIBUTE_DIRECTORY = 0x10;
constexpr uint8_t ATTRIBUTE_ARCHIVE = 0x20;
constexpr uint8_t ATTRIBUTE_LONG_NAME = 0x0F;

// What find and open see of one directory entry.
struct EntryInfo {
  ShortName name{};
  uint8_t attribute = 0;
  uint16_t time = 0;  // DOS packed time
  uint16_t date = 0;  // DOS packed date
  uint32_t size_bytes = 0;
};

enum class FileAccess { READ, WRITE, READ_WRITE };

// Rules every drive applies at open: a directory is never opened as a file,
// and a read-only file never for writing. Returns NONE or ACCESS_DENIED.
inline platform::DosError check_open_rules(uint8_t attribute, FileAccess access) {
  if (attribute & ATTRIBUTE_DIRECTORY) return platform::DosError::ACCESS_DENIED;
  if ((attribute & ATTRIBUTE_READ_ONLY) && access != FileAccess::READ) {
    return platform::DosError::ACCESS_DENIED;
  }
  return platform::DosError::NONE;
}

// One open file. Its position is in bytes from the start and may lie past
// the end. Destroying it writes nothing: only close() does.
class DriveFile {
 public:
  virtual ~DriveFile() = default;
  // Reads up to count bytes at the position into buffer and advances by what
  // was read: fewer at the end of the file, 0 at or past it.
  virtual platform::DosResult<uint32_t> read(uint8_t* buffer, uint32_t count) = 0;
  // Writes count bytes at the position and advances; fewer when the drive
  // is full. A position past the end leaves zero bytes in the gap.
  virtual platform::DosResult<uint32_t> write(const uint8_t* buffer, uint32_t count) = 0;
  virtual uint32_t position() const = 0;
  virtual void set_position(uint32_t position_bytes) = 0;
  virtual uint32_t size_bytes() const = 0;
  // The drive could not put the last write() on the volume after all (its
  // service ended in a failure): the handle goes back to how it was before
  // it, so that close() records none of it.
  virtual void forget_last_write() {}
  // Puts what the handle changed on the drive; the file is not used after.
  virtual platform::DosError close() = 0;
};

// The entries of one directory in order. Deleted and long-name entries are
// left out; volume labels are not (find's mask rules see them); the search
// ends at the first never-used entry.
class DirectorySearch {
 public:
  virtual ~DirectorySearch() = default;
  // The next entry, or NO_MORE_FILES.
  virtual platform::DosResult<EntryInfo> next() = 0;
};

template <typename T>
using Owned = platform::DosResult<std::unique_ptr<T>>;

template <typename T>
Owned<T> owned(std::unique_ptr<T> object) {
  Owned<T> result;
  result.value = std::move(object);
  return result;
}

class Drive {
 public:
  virtual ~Drive() = default;

  // NONE when the directory exists, else PATH_NOT_FOUND (or the error of a
  // failed read).
  virtual platform::DosError check_directory(const DirectoryPath& directory) = 0;
  // Errors: PATH_NOT_FOUND, FILE_NOT_FOUND, ACCESS_DENIED (check_open_rules,
  // or a drive that is never written).
  virtual Owned<DriveFile> open_file(const DirectoryPath& directory, const ShortName& name,
                                     FileAccess access) = 0;
  // Creates the file, or truncates an existing one (its clusters freed), with
  // the given attribute; the file is open for reading and writing. Errors:
  // PATH_NOT_FOUND, ACCESS_DENIED (read-only file, directory, no free entry,
  // a drive that is never written), WRITE_PROTECTED.
  virtual Owned<DriveFile> create_file(const DirectoryPath& directory, const ShortName& name,
                                       uint8_t attribute) = 0;
  // Error: PATH_NOT_FOUND.
  virtual Owned<DirectorySearch> search_directory(const DirectoryPath& directory) = 0;

  // Absolute sectors counted from the start of the volume, into or from
  // count * sector_bytes() bytes. Returns ABSOLUTE_OK or the 16-bit code.
  virtual platform::AbsoluteDiskError read_sectors(uint32_t first_sector, uint32_t count,
                                                   uint8_t* data) = 0;
  virtual platform::AbsoluteDiskError write_sectors(uint32_t first_sector, uint32_t count,
                                                    const uint8_t* data) = 0;
  // 0 for a drive without sectors (every absolute transfer then fails).
  virtual uint32_t sector_bytes() const = 0;

  // Called once the program is about to run: from here on the testing knobs
  // and the sector log apply (what the machine read to get ready is not the
  // program's doing).
  virtual void program_starts() {}

  // A file service that may write begins and ends (DriveService brackets it):
  // a drive may collect the writes in between and put them on the volume
  // together at the end. end_service() says whether they all got there
  // (also when some failed on the way, before the end).
  virtual void begin_service() {}
  virtual platform::DosError end_service() { return platform::DosError::NONE; }
};

// Brackets one file service on a drive; end() gives the drive's verdict,
// otherwise the destructor ends the service quietly.
class DriveService {
 public:
  explicit DriveService(Drive& drive) : drive_(drive) { drive_.begin_service(); }
  ~DriveService() {
    if (!ended_) (void)drive_.end_service();
  }
  platform::DosError end() {
    ended_ = true;
    return drive_.end_service();
  }
  DriveService(const DriveService&) = delete;
  DriveService& operator=(const DriveService&) = delete;

 private:
  Drive& drive_;
  bool ended_ = false;
};

}  // namespace machine::dos
