#pragma once
// A fake DOS with just enough of a volume for the disk layer and start-up:
// absolute sector transfers over an in-memory image (with injected errors and
// a log of every transfer), a \POINTER file whose contents the test gives,
// and a volume lock that answers as told. Header-only so that the shell
// tests can use it too.

#include <cstdint>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/fake_platform.h"

namespace fake {

constexpr char SIGNATURE_TEXT[] =
    "\"Folioglyphometer\" indirect access to a Sub-Dir.  <<<<<< DO NOT MODIFY >>>>>>";

// The boot-sector fields the program reads, and the two it uses to prove a cluster.
struct BootFields {
  uint16_t bytes_per_sector = 512;
  uint8_t sectors_per_cluster = 1;
  uint16_t reserved_sectors = 1;
  uint8_t fat_count = 2;
  uint16_t root_entries = 224;
  uint16_t total_sectors = 2880;
  uint16_t sectors_per_fat = 9;
};

class FakeVolumeDos : public FakeDos {
 public:
  static constexpr uint16_t POINTER_HANDLE = 7;

  FakeVolumeDos(FakeBios& bios, uint32_t sector_count, uint16_t bytes_per_sector = 512)
      : FakeDos(bios),
        sector_bytes(bytes_per_sector),
        image(size_t{sector_count} * bytes_per_sector) {}

  uint8_t* sector(uint32_t number) { return image.data() + size_t{number} * sector_bytes; }

  void write_boot_sector(const BootFields& boot) {
    uint8_t* s = sector(0);
    put16(s, 11, boot.bytes_per_sector);
    s[13] = boot.sectors_per_cluster;
    put16(s, 14, boot.reserved_sectors);
    s[16] = boot.fat_count;
    put16(s, 17, boot.root_entries);
    put16(s, 19, boot.total_sectors);
    put16(s, 22, boot.sectors_per_fat);
  }

  // Writes a 32-byte entry; name is 11 characters as stored.
  void put_entry(uint32_t sector_number, unsigned index, std::string_view name, uint8_t attribute,
                 uint16_t start_cluster, uint32_t size = 0, uint16_t saved_cluster = 0) {
    uint8_t* entry = sector(sector_number) + index * 32;
    std::memset(entry, 0, 32);
    std::memcpy(entry, name.data(), 11);
    entry[11] = attribute;
    put16(entry, 16, saved_cluster);
    put16(entry, 26, start_cluster);
    put16(entry, 28, static_cast<uint16_t>(size));
    put16(entry, 30, static_cast<uint16_t>(size >> 16));
  }

  static void put16(uint8_t* bytes, unsigned offset, uint16_t value) {
    bytes[offset] = static_cast<uint8_t>(value);
    bytes[offset + 1] = static_cast<uint8_t>(value >> 8);
  }
  static uint16_t get16(const uint8_t* bytes, unsigned offset) {
    return static_cast<uint16_t>(bytes[offset] | (bytes[offset + 1] << 8));
  }

  platform::AbsoluteDiskError absolute_read(uint8_t drive,
                                            const platform::SectorPacket& packet) override {
    transfers.push_back("R " + std::to_string(packet.first_sector) + " " +
                        std::to_string(packet.sector_count));
    if (platform::AbsoluteDiskError code = check(drive, packet, read_errors)) return code;
    std::memcpy(bios_.memory().at(packet.transfer_buffer), sector(packet.first_sector),
                size_t{packet.sector_count} * sector_bytes);
    return platform::ABSOLUTE_OK;
  }

  platform::AbsoluteDiskError absolute_write(uint8_t drive,
                                             const platform::SectorPacket& packet) override {
    transfers.push_back("W " + std::to_string(packet.first_sector) + " " +
                        std::to_string(packet.sector_count));
    if (platform::AbsoluteDiskError code = check(drive, packet, write_errors)) return code;
    std::memcpy(sector(packet.first_sector), bios_.memory().at(packet.transfer_buffer),
                size_t{packet.sector_count} * sector_bytes);
    return platform::ABSOLUTE_OK;
  }

  platform::DosResult<uint16_t> open_file(const char* name, platform::OpenAccess) override {
    opens.emplace_back(name);
    if (std::string_view(name) != "\\POINTER" || !pointer_contents) {
      return platform::DosResult<uint16_t>::failure(platform::DosError::FILE_NOT_FOUND);
    }
    pointer_position = 0;
    ++open_handles;
    return platform::DosResult<uint16_t>::success(POINTER_HANDLE);
  }

  platform::DosResult<uint16_t> read_file(uint16_t handle, uint16_t count,
                                          uint8_t* buffer) override {
    if (handle != POINTER_HANDLE || pointer_read_fails) {
      return platform::DosResult<uint16_t>::failure(platform::DosError::GENERAL_FAILURE);
    }
    size_t left = pointer_contents->size() - pointer_position;
    size_t taken = left < count ? left : count;
    std::memcpy(buffer, pointer_contents->data() + pointer_position, taken);
    pointer_position += taken;
    return platform::DosResult<uint16_t>::success(static_cast<uint16_t>(taken));
  }

  platform::DosError close_file(uint16_t handle) override {
    if (handle != POINTER_HANDLE) return platform::DosError::INVALID_HANDLE;
    --open_handles;
    return platform::DosError::NONE;
  }

  platform::DosError lock_logical_volume(uint8_t drive, uint8_t level,
                                         uint16_t permissions) override {
    volume_calls.push_back("lock " + std::to_string(drive) + " " + std::to_string(level) + " " +
                           std::to_string(permissions));
    transfers_before_lock = transfers.size();
    return lock_answer;
  }

  platform::DosError unlock_logical_volume(uint8_t drive) override {
    volume_calls.push_back("unlock " + std::to_string(drive));
    return unlock_answer;
  }

  // Transfers that wrote, e.g. "W 19 1".
  std::vector<std::string> writes() const {
    std::vector<std::string> found;
    for (const std::string& transfer : transfers) {
      if (transfer[0] == 'W') found.push_back(transfer);
    }
    return found;
  }

  uint16_t sector_bytes;
  std::vector<uint8_t> image;
  std::map<uint32_t, uint16_t> read_errors;              // sector -> code
  std::map<uint32_t, uint16_t> write_errors;             // sector -> code
  std::vector<std::string> transfers;                    // "R first count" / "W first count"
  std::optional<std::vector<uint8_t>> pointer_contents;  // none: \POINTER is missing
  bool pointer_read_fails = false;
  size_t pointer_position = 0;
  int open_handles = 0;
  std::vector<std::string> opens;
  platform::DosError lock_answer = platform::DosError::NONE;
  platform::DosError unlock_answer = platform::DosError::NONE;
  std::vector<std::string> volume_calls;  // "lock drive level permissions", "unlock drive"
  size_t transfers_before_lock = 0;

 private:
  platform::AbsoluteDiskError check(uint8_t drive, const platform::SectorPacket& packet,
                                    const std::map<uint32_t, uint16_t>& errors) const {
    if (drive != current_drive) return platform::ABSOLUTE_BAD_DRIVE;
    uint64_t end = uint64_t{packet.first_sector} + packet.sector_count;
    if (end * sector_bytes > image.size()) return platform::ABSOLUTE_SECTOR_NOT_FOUND;
    for (const auto& [failing, code] : errors) {
      if (failing >= packet.first_sector && failing < end) return code;
    }
    return platform::ABSOLUTE_OK;
  }
};

// The POINTER file's contents: the signature, then blanks up to size bytes.
inline std::vector<uint8_t> signature_contents(size_t size = 4096) {
  std::vector<uint8_t> contents(size, ' ');
  std::memcpy(contents.data(), SIGNATURE_TEXT, sizeof(SIGNATURE_TEXT) - 1);
  return contents;
}

// The PC with that DOS in place of the plain fake one.
struct FakeVolumePlatform {
  explicit FakeVolumePlatform(uint32_t sector_count = 2880, uint16_t bytes_per_sector = 512)
      : dos(bios, sector_count, bytes_per_sector) {}
  FakeVolumePlatform(const FakeVolumePlatform&) = delete;
  FakeVolumePlatform& operator=(const FakeVolumePlatform&) = delete;

  FakeBios bios;
  FakeVolumeDos dos;
  platform::Platform platform{dos, bios};
};

// A 1.44 MB diskette: root at sector 19 (14 sectors), data from sector 33
// (cluster 2). The POINTER entry is the fourth of the first root sector, its
// file at cluster 5 (sector 36) holding the signature, bytes 16-17 as given.
// By default they hold a creation date, as in a POINTER copied in by another
// tool, so that only start-up's copy of the start cluster puts 5 there.
constexpr uint16_t FLOPPY_ROOT_SECTOR = 19;
constexpr uint16_t FLOPPY_POINTER_CLUSTER = 5;
constexpr uint32_t FLOPPY_POINTER_DATA_SECTOR = 36;
constexpr uint16_t FLOPPY_POINTER_CREATION_DATE = 0x5A21;

inline void make_floppy_with_pointer(FakeVolumeDos& dos,
                                     uint16_t saved_cluster = FLOPPY_POINTER_CREATION_DATE) {
  dos.write_boot_sector(BootFields{});
  dos.put_entry(FLOPPY_ROOT_SECTOR, 0, "FOLIOVOL   ", 0x08, 0);
  dos.put_entry(FLOPPY_ROOT_SECTOR, 1, "AUTOEXECBAT", 0x20, 3, 100);
  dos.put_entry(FLOPPY_ROOT_SECTOR, 2, "WORK       ", 0x10, 4);
  dos.put_entry(FLOPPY_ROOT_SECTOR, 3, "POINTER    ", 0x20, FLOPPY_POINTER_CLUSTER, 65536,
                saved_cluster);
  std::vector<uint8_t> contents = signature_contents();
  std::memcpy(dos.sector(FLOPPY_POINTER_DATA_SECTOR), contents.data(), 512);
  dos.pointer_contents = contents;
}

}  // namespace fake
