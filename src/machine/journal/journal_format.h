#pragma once
// The undo journal's file: a header naming the volume, then items, each
// framed as kind, payload length, payload and a checksum of all three. Each
// append (a batch) ends with a commit item that checksums the whole batch, so
// that a batch torn by a cut (no commit) is told from a committed batch that
// was damaged since. docs/JOURNAL.md describes the bytes; this file names
// them once.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "machine/fat/block_device.h"
#include "machine/fat/boot_sector.h"
#include "machine/fat/bytes.h"
#include "machine/fat/result.h"

namespace machine::journal {

constexpr char JOURNAL_MAGIC[8] = {'F', 'O', 'L', 'I', 'O', 'J', 'N', 'L'};
// Version 1 had no commit items: its reader stops at the first bad item.
constexpr uint32_t JOURNAL_FORMAT_VERSION = 2;
constexpr uint32_t JOURNAL_FIRST_FORMAT_VERSION = 1;

// Header fields (little-endian) and its size.
constexpr uint32_t HEADER_MAGIC = 0;  // 8 bytes
constexpr uint32_t HEADER_VERSION = 8;
constexpr uint32_t HEADER_SECTOR_BYTES = 12;
constexpr uint32_t HEADER_SECTOR_COUNT = 16;  // u64
constexpr uint32_t HEADER_SERIAL = 24;
constexpr uint32_t HEADER_FILE_KIND = 28;  // FileKind
constexpr uint32_t HEADER_BOOT_HASH = 32;    // u64
constexpr uint32_t HEADER_BOOT_FIELDS = 40;  // the boot sector's first fat::BPB_BYTES bytes
constexpr uint32_t HEADER_CHECKSUM = 104;    // u64 over bytes 0-103
constexpr uint32_t HEADER_BYTES = 112;

// Item framing: kind, payload length, payload, then a u64 checksum of all before it.
constexpr uint32_t ITEM_KIND = 0;
constexpr uint32_t ITEM_PAYLOAD_BYTES = 4;
constexpr uint32_t ITEM_PAYLOAD = 8;
constexpr uint32_t ITEM_CHECKSUM_BYTES = 8;
constexpr uint32_t MAX_ITEM_PAYLOAD_BYTES = 1u << 20;

// What the file is: an undo journal of runs that happened, or the change set
// of a scratch run, whose writes are still to be applied.
enum class FileKind : uint32_t {
  JOURNAL = 0,
  CHANGE_SET = 1,
};

enum class ItemKind : uint32_t {
  RUN = 1,     // u64 time (seconds since 1970), u32 + program, u32 + command line
  SECTOR = 2,  // u64 sector number, u64 hash of the new bytes, the old bytes
  UNDONE = 3,  // u32 run number (from 1), u64 time
  // A sector the run wrote before: u64 sector number, u64 hash of the new
  // bytes (its old bytes are in the run's first record of it).
  REWRITTEN = 4,
  // Old bytes kept ahead of a write that may come (the new hash field is 0):
  // the sector counts as the run's only once a later record writes it.
  KEPT = 5,
  // Ends every batch: u32 the run the batch belongs to (0: undone marks
  // alone), u32 0, u64 the batch's bytes before this item, u64 their hash.
  COMMIT = 6,
  // After a batch was handed over: u32 BatchOutcome. It is written with the
  // next batch (or the run's last), under that batch's commit.
  OUTCOME = 7,
  // A change set's new bytes of one write: u64 sector number, the bytes. It
  // follows the sector or rewritten record of the same write, in the same
  // batch, whose hash it must match; a journal holds none.
  NEW_BYTES = 8,
};
constexpr uint32_t COMMIT_RUN = 0;
constexpr uint32_t COMMIT_BATCH_BYTES = 8;
constexpr uint32_t COMMIT_BATCH_HASH = 16;
constexpr uint32_t COMMIT_PAYLOAD_BYTES = 24;
constexpr uint32_t COMMIT_ITEM_BYTES = ITEM_PAYLOAD + COMMIT_PAYLOAD_BYTES + ITEM_CHECKSUM_BYTES;

enum class BatchOutcome : uint32_t {
  UNKNOWN = 0,  // no outcome item (a run that ended in a crash, or a version-1 journal)
  REACHED_IMAGE = 1,
  REFUSED = 2,  // the journal or the image could not be written: none or part of it reached it
};

// The undone item: u32 run number, u64 time; from version 2 also the
// volume it was done on (u64 sectors, u32 serial number, u64 boot sector hash).
constexpr uint32_t UNDONE_RUN = 0;
constexpr uint32_t UNDONE_TIME = 4;
constexpr uint32_t UNDONE_FIRST_VERSION_BYTES = 12;
constexpr uint32_t UNDONE_SECTOR_COUNT = 12;
constexpr uint32_t UNDONE_SERIAL = 20;
constexpr uint32_t UNDONE_BOOT_HASH = 24;
constexpr uint32_t UNDONE_BYTES = 32;
constexpr uint32_t SECTOR_NUMBER = 0;
constexpr uint32_t SECTOR_NEW_HASH = 8;
constexpr uint32_t SECTOR_OLD_BYTES = 16;
constexpr uint32_t NEW_BYTES_SECTOR = 0;
constexpr uint32_t NEW_BYTES_BYTES = 8;

// What the run item holds.
struct RunInfo {
  uint64_t time_seconds = 0;
  std::string program;
  std::string command_line;
};

// What names a volume: its size, its boot sector's hash and its serial number.
struct VolumeIdentity {
  uint32_t sector_bytes = 0;
  uint64_t sector_count = 0;
  uint32_t serial = 0;  // 0 when the boot sector has no extended fields
  uint64_t boot_hash = 0;
  // The layout fields of the boot sector, so a journal can be read without its image.
  std::array<uint8_t, fat::BPB_BYTES> boot_fields{};
};

// The identity of the volume on device (sector 0 is its boot sector).
fat::Result<VolumeIdentity> identify_volume(fat::BlockDevice& device);
// The same, a failure said after "VOLUME_NAME: " where a name is given.
fat::Result<VolumeIdentity> identify_named_volume(fat::BlockDevice& device,
                                                  const std::string& volume_name);

// The journal's hash of a run of bytes (sectors and checksums alike).
uint64_t hash_bytes(const uint8_t* bytes, size_t length);

struct JournalHeader {
  uint32_t format_version = JOURNAL_FORMAT_VERSION;
  FileKind file_kind = FileKind::JOURNAL;
  VolumeIdentity volume;
};

std::vector<uint8_t> encode_header(const VolumeIdentity& volume,
                                   FileKind file_kind = FileKind::JOURNAL);
// What a header holds, or a failure when the bytes are no journal header.
fat::Result<JournalHeader> decode_header(const uint8_t* bytes, size_t length);

// One framed item with its checksum.
std::vector<uint8_t> encode_item(ItemKind kind, const std::vector<uint8_t>& payload);
// The same framed in place: begin_item appends an item's framing and room
// for payload_bytes to out and returns where the payload goes; once it is
// filled (and before out grows again), seal_item writes the checksum of the
// item that starts at item_start and ends out.
uint8_t* begin_item(std::vector<uint8_t>& out, ItemKind kind, uint32_t payload_bytes);
void seal_item(std::vector<uint8_t>& out, size_t item_start);
// A sector, kept or rewritten record appended to out: with old_bytes (a
// sector's length) unless it is null.
void append_sector_write(std::vector<uint8_t>& out, ItemKind kind, uint64_t sector,
                         const uint8_t* old_bytes, uint64_t new_hash, uint32_t sector_bytes);
// The run item of a run.
std::vector<uint8_t> encode_run(const RunInfo& run);
// The record of one sector write: with the old bytes at the run's first
// write of the sector (a sector item), else a rewritten item.
std::vector<uint8_t> encode_sector_write(uint64_t sector, const uint8_t* old_bytes,
                                         const uint8_t* new_bytes, uint32_t sector_bytes);
// Closes the batch of out's bytes from batch_start on with its commit item.
void append_commit(std::vector<uint8_t>& out, uint32_t run_number, size_t batch_start);
// The undone item of a run, undone on the volume named by `volume`.
std::vector<uint8_t> encode_undone(uint32_t run_number, uint64_t time_seconds,
                                   const VolumeIdentity& volume);

// Little-endian appends for payloads.
void append_u32(std::vector<uint8_t>& out, uint32_t value);
void append_u64(std::vector<uint8_t>& out, uint64_t value);
// Little-endian u64 at an offset, as fat::load_u32 and store_u32 are for u32.
inline uint64_t load_u64(const uint8_t* bytes, size_t offset) {
  return fat::load_u32(bytes, offset) | (uint64_t{fat::load_u32(bytes, offset + 4)} << 32);
}
inline void store_u64(uint8_t* bytes, size_t offset, uint64_t value) {
  fat::store_u32(bytes, offset, static_cast<uint32_t>(value));
  fat::store_u32(bytes, offset + 4, static_cast<uint32_t>(value >> 32));
}

}  // namespace machine::journal
