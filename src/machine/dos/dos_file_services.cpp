// The handle and find services of DosServices.

#include "machine/dos/dos_services.h"
#include "machine/dos/null_device.h"

namespace machine::dos {

using platform::DosError;
using platform::DosResult;

namespace {

constexpr uint8_t ACCESS_CODE_BITS = 0x07;
constexpr uint8_t ACCESS_RESERVED_BIT = 0x08;
constexpr uint8_t SHARING_SHIFT = 4;
constexpr uint8_t SHARING_BITS = 0x07;
constexpr uint8_t MAX_SHARING_MODE = 4;  // deny none
// The attributes that keep an entry out of a search unless the caller's mask names them. Read-only
// and archive are not among them, so they never hide a file.
constexpr uint8_t FIND_MASKED_ATTRIBUTES =
    ATTRIBUTE_HIDDEN | ATTRIBUTE_SYSTEM | ATTRIBUTE_DIRECTORY;

// DOS's access byte: bits 0-2 the access, bits 4-6 the sharing mode (only
// checked for range: one program runs at a time), bit 7 inheritance.
std::optional<FileAccess> access_of(uint8_t code) {
  // For example, 42h has sharing mode 4 and access 2, so it opens for reading and writing, while
  // 52h has sharing mode 5 and is refused. Bit 7 is not looked at.
  if ((code & ACCESS_RESERVED_BIT) || ((code >> SHARING_SHIFT) & SHARING_BITS) > MAX_SHARING_MODE) {
    return std::nullopt;
  }
  switch (code & ACCESS_CODE_BITS) {
    case 0:
      return FileAccess::READ;
    case 1:
      return FileAccess::WRITE;
    case 2:
      return FileAccess::READ_WRITE;
    default:
      return std::nullopt;
  }
}

}  // namespace

// Gives null for a handle below the first file handle, one past the table, or a slot with no open
// file, so callers need a single test for INVALID_HANDLE. The table keeps ownership of the file.
DriveFile* DosServices::file_of(uint16_t handle) {
  if (handle < FIRST_FILE_HANDLE || handle >= HANDLE_COUNT) return nullptr;
  return handles_[handle].get();
}

// Finds the lowest empty slot but does not reserve it; open_or_create fills the slot only once
// everything else has succeeded.
std::optional<uint16_t> DosServices::free_handle() const {
  for (uint16_t handle = FIRST_FILE_HANDLE; handle < HANDLE_COUNT; ++handle) {
    if (!handles_[handle]) return handle;
  }
  return std::nullopt;
}

size_t DosServices::open_handle_count() const {
  size_t count = 0;
  for (const auto& file : handles_) count += file ? 1 : 0;
  return count;
}

// Shared by open_file and create_file: an access value means open an existing file, and an empty
// one means create with the given attribute. The order of the checks decides which error the
// program sees when several apply.
DosResult<uint16_t> DosServices::open_or_create(const char* name, std::optional<FileAccess> access,
                                                uint8_t attribute) {
  using Result = DosResult<uint16_t>;
  if (!running()) return Result::failure(DosError::GENERAL_FAILURE);
  // A handle is found first, so that a create never truncates a file it
  // could not then hand out.
  const auto handle = free_handle();
  if (!handle) return Result::failure(DosError::TOO_MANY_OPEN_FILES);
  const auto path =
      resolve_path(name, config_.drive_letter, current_directory_, Wildcards::REFUSED);
  if (!path.ok()) return Result::failure(path.error);
  if (!path.value.has_name) return Result::failure(DosError::PATH_NOT_FOUND);

  DriveService service(drive_);
  Owned<DriveFile> opened;
  // Device names are dealt with before the drive is asked to open or create anything, so NUL never
  // becomes a file on the volume.
  if (is_device_name(path.value.name)) {
    // A device is found in every directory that exists; only NUL may be used.
    const DosError missing = drive_.check_directory(path.value.directory);
    if (missing != DosError::NONE) return Result::failure(missing);
    if (!is_null_device(path.value.name)) return Result::failure(DosError::ACCESS_DENIED);
    opened = owned<DriveFile>(std::make_unique<NullDevice>());
  } else if (access) {
    opened = drive_.open_file(path.value.directory, path.value.name, *access);
  } else {
    opened = drive_.create_file(path.value.directory, path.value.name, attribute);
  }
  // The service is ended before either result is examined, so this happens after a failed open as
  // well. The open's own error is reported first. If only the ending failed, the opened file is
  // discarded on return and its slot stays empty.
  const DosError handed_over = service.end();
  if (!opened.ok()) return Result::failure(opened.error);
  if (handed_over != DosError::NONE) return Result::failure(handed_over);
  handles_[*handle] = std::move(opened.value);
  return Result::success(*handle);
}

// Only the low byte of the attribute is used, so 0120h is taken as 20h.
DosResult<uint16_t> DosServices::create_file(const char* name, uint16_t attribute) {
  return open_or_create(name, std::nullopt, static_cast<uint8_t>(attribute));
}

DosResult<uint16_t> DosServices::open_file(const char* name, platform::OpenAccess access) {
  const auto file_access = access_of(static_cast<uint8_t>(access));
  if (!file_access) {
    // A machine that is off reports GENERAL_FAILURE even when the access code is also bad, as the
    // other services do.
    if (!running()) return DosResult<uint16_t>::failure(DosError::GENERAL_FAILURE);
    return DosResult<uint16_t>::failure(DosError::INVALID_ACCESS);
  }
  return open_or_create(name, file_access, 0);
}

DosResult<uint16_t> DosServices::read_file(uint16_t handle, uint16_t count, uint8_t* buffer) {
  using Result = DosResult<uint16_t>;
  if (!running()) return Result::failure(DosError::GENERAL_FAILURE);
  DriveFile* file = file_of(handle);
  if (file == nullptr) return Result::failure(DosError::INVALID_HANDLE);
  // Tested after the handle, so a zero count on a bad handle still fails.
  if (count == 0) return Result::success(0);
  const auto read = file->read(buffer, count);
  if (!read.ok()) return Result::failure(read.error);
  return Result::success(static_cast<uint16_t>(read.value));
}

DosResult<uint16_t> DosServices::write_file(uint16_t handle, uint16_t count,
                                            const uint8_t* buffer) {
  using Result = DosResult<uint16_t>;
  if (!running()) return Result::failure(DosError::GENERAL_FAILURE);
  DriveFile* file = file_of(handle);
  if (file == nullptr) return Result::failure(DosError::INVALID_HANDLE);
  // DOS would cut or stretch the file to the position here; a file reached
  // through a borrowed entry could then lose clusters, so nothing happens.
  if (count == 0) return Result::success(0);
  DriveService service(drive_);
  const auto written = file->write(buffer, count);
  const DosError handed_over = service.end();
  // The file must forget the write whenever ending the service fails, whatever the write itself
  // returned. This comes before the returns below, since either of them would otherwise skip it.
  if (handed_over != DosError::NONE) file->forget_last_write();
  if (!written.ok()) return Result::failure(written.error);
  if (handed_over != DosError::NONE) return Result::failure(handed_over);
  return Result::success(static_cast<uint16_t>(written.value));
}

DosResult<uint32_t> DosServices::move_file_pointer(uint16_t handle, platform::SeekMethod method,
                                                   int32_t distance) {
  using Result = DosResult<uint32_t>;
  if (!running()) return Result::failure(DosError::GENERAL_FAILURE);
  DriveFile* file = file_of(handle);
  if (file == nullptr) return Result::failure(DosError::INVALID_HANDLE);
  // The signed distance is added modulo 2^32: -10 becomes FFFFFFF6h, and from the end of a
  // 100-byte file that gives position 90.
  const auto step = static_cast<uint32_t>(distance);
  uint32_t position = 0;
  switch (method) {
    case platform::SeekMethod::FROM_START:
      position = step;
      break;
    case platform::SeekMethod::FROM_CURRENT:
      position = file->position() + step;
      break;
    case platform::SeekMethod::FROM_END:
      position = file->size_bytes() + step;
      break;
    default:
      return Result::failure(DosError::INVALID_FUNCTION);
  }
  // Reached only for a known method, so an unknown one leaves the position as it was. The position
  // may lie beyond the end of the file.
  file->set_position(position);
  return Result::success(position);
}

DosError DosServices::close_file(uint16_t handle) {
  if (!running()) return DosError::GENERAL_FAILURE;
  if (file_of(handle) == nullptr) return DosError::INVALID_HANDLE;
  // Taking the file out of the table first frees the handle even if closing then reports an error.
  // The local owner is declared before the service, so the file is destroyed after it.
  std::unique_ptr<DriveFile> closing = std::move(handles_[handle]);
  DriveService service(drive_);
  const DosError closed = closing->close();
  const DosError handed_over = service.end();
  // An error from the close itself takes precedence over one from ending the service.
  return closed != DosError::NONE ? closed : handed_over;
}

DosError DosServices::find_first(const char* pattern, uint8_t attribute_mask) {
  if (!running()) return DosError::GENERAL_FAILURE;
  // The previous search is dropped before the new pattern is checked, so after a failed
  // find_first, find_next answers NO_MORE_FILES instead of resuming the old search.
  search_.reset();
  const auto path =
      resolve_path(pattern, config_.drive_letter, current_directory_, Wildcards::ALLOWED);
  if (!path.ok()) return path.error;
  // A path that names only a directory has nothing to match: it gives NO_MORE_FILES if the
  // directory exists, and the directory's error if not.
  if (!path.value.has_name) {
    const DosError missing = drive_.check_directory(path.value.directory);
    return missing != DosError::NONE ? missing : DosError::NO_MORE_FILES;
  }
  auto search = drive_.search_directory(path.value.directory);
  if (!search.ok()) return search.error;
  search_ = std::move(search.value);
  // The pattern and mask are kept beside the search because later find_next calls receive neither.
  // The first match comes from the same loop as the rest.
  search_pattern_ = path.value.name;
  search_mask_ = attribute_mask;
  return find_next();
}

DosError DosServices::find_next() {
  if (!running()) return DosError::GENERAL_FAILURE;
  if (!search_) return DosError::NO_MORE_FILES;
  while (true) {
    const auto entry = search_->next();
    if (!entry.ok()) {
      // An error ends the search for good, so later calls return NO_MORE_FILES without reading the
      // directory again.
      search_.reset();
      return entry.error;
    }
    const EntryInfo& info = entry.value;
    // Hidden, system and directory entries are found only when the mask asks
    // for them; a volume label never is.
    if (info.attribute & ATTRIBUTE_VOLUME_LABEL) continue;
    // Every masked attribute the entry has must be allowed: a hidden directory is skipped when the
    // mask asks for directories alone. The mask only adds entries, so ordinary files are found
    // with any mask.
    if ((info.attribute & FIND_MASKED_ATTRIBUTES) & ~search_mask_) continue;
    if (!matches_pattern(info.name, search_pattern_)) continue;
    // Stored only on a match, so a failed search leaves the previous result in place.
    last_found_ = info;
    return DosError::NONE;
  }
}

}  // namespace machine::dos
