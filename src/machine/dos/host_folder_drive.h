#pragma once
// A host folder seen as a read-only drive. Only names that already are 8.3
// are seen (matched without regard to case), only regular files and
// folders, and only what lies inside the folder once every symbolic link is
// followed. Every write and create is refused with ACCESS_DENIED; it has no
// sectors, so absolute transfers fail.

#include <filesystem>
#include <memory>
#include <string>

#include "machine/dos/drive.h"

namespace machine::dos {

class HostFolderDrive;

struct HostFolderOpening {
  std::unique_ptr<HostFolderDrive> drive;  // null on failure
  std::string error;                       // one line for the user on failure
};

class HostFolderDrive : public Drive {
 public:
  // Fails when folder is not a folder that can be listed.
  static HostFolderOpening open(const std::filesystem::path& folder);

  platform::DosError check_directory(const DirectoryPath& directory) override;
  Owned<DriveFile> open_file(const DirectoryPath& directory, const ShortName& name,
                             FileAccess access) override;
  Owned<DriveFile> create_file(const DirectoryPath& directory, const ShortName& name,
                               uint8_t attribute) override;
  Owned<DirectorySearch> search_directory(const DirectoryPath& directory) override;
  platform::AbsoluteDiskError read_sectors(uint32_t first_sector, uint32_t count,
                                           uint8_t* data) override;
  platform::AbsoluteDiskError write_sectors(uint32_t first_sector, uint32_t count,
                                            const uint8_t* data) override;
  uint32_t sector_bytes() const override { return 0; }

  const std::filesystem::path& root() const { return root_; }

 private:
  explicit HostFolderDrive(std::filesystem::path canonical_root);

  // The host folder of a drive directory, if every level exists inside root.
  std::optional<std::filesystem::path> host_directory(const DirectoryPath& directory) const;

  std::filesystem::path root_;
};

}  // namespace machine::dos
