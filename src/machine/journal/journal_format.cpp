/*
 * Turns a volume's identity, runs and sector writes into the journal's bytes, and checks and reads
 * back a header. Items take one path: begin_item grows the buffer and writes the framing, the
 * caller fills the payload, and seal_item hashes both into the item's last eight bytes.
 * append_commit then closes a batch with an item that hashes the batch's bytes before it. Nothing
 * is kept between calls, so the caller's buffer and the start offsets it hands over are the whole
 * state.
 */
#include "machine/journal/journal_format.h"

#include <xxhash.h>

#include <algorithm>
#include <cstring>

#include "machine/fat/boot_sector.h"
#include "machine/fat/bytes.h"

namespace machine::journal {

uint64_t hash_bytes(const uint8_t* bytes, size_t length) {
  // The seed is part of the format: with another one, checksums and sector hashes already in a
  // journal would no longer match.
  return XXH64(bytes, length, 0);
}

void append_u32(std::vector<uint8_t>& out, uint32_t value) {
  // Low byte first whatever the host's byte order: 0x01020304 is appended as 04 03 02 01.
  for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<uint8_t>(value >> shift));
}

void append_u64(std::vector<uint8_t>& out, uint64_t value) {
  for (int shift = 0; shift < 64; shift += 8) out.push_back(static_cast<uint8_t>(value >> shift));
}

fat::Result<VolumeIdentity> identify_volume(fat::BlockDevice& device) {
  std::vector<uint8_t> boot(device.sector_size_bytes());
  if (device.read_sectors(0, 1, boot.data()) != fat::DeviceStatus::OK) {
    return fat::fail("cannot read the boot sector");
  }
  VolumeIdentity identity;
  identity.sector_bytes = device.sector_size_bytes();
  identity.sector_count = device.sector_count();
  if (boot[fat::BPB_BOOT_SIGNATURE] == fat::EXTENDED_BOOT_SIGNATURE) {
    identity.serial = fat::load_u32(boot.data(), fat::BPB_VOLUME_ID);
  }
  // The hash covers the whole sector, not just the fields copied below, so a change outside those
  // fields also changes the identity.
  identity.boot_hash = hash_bytes(boot.data(), boot.size());
  std::copy_n(boot.begin(), fat::BPB_BYTES, identity.boot_fields.begin());
  return identity;
}

fat::Result<VolumeIdentity> identify_named_volume(fat::BlockDevice& device,
                                                  const std::string& volume_name) {
  auto identity = identify_volume(device);
  if (!identity && !volume_name.empty()) return fat::fail(volume_name + ": " + identity.error());
  return identity;
}

std::vector<uint8_t> encode_header(const VolumeIdentity& volume, FileKind file_kind) {
  std::vector<uint8_t> header(HEADER_BYTES, 0);
  std::memcpy(header.data() + HEADER_MAGIC, JOURNAL_MAGIC, sizeof JOURNAL_MAGIC);
  fat::store_u32(header.data(), HEADER_VERSION, JOURNAL_FORMAT_VERSION);
  fat::store_u32(header.data(), HEADER_SECTOR_BYTES, volume.sector_bytes);
  store_u64(header.data(), HEADER_SECTOR_COUNT, volume.sector_count);
  fat::store_u32(header.data(), HEADER_SERIAL, volume.serial);
  fat::store_u32(header.data(), HEADER_FILE_KIND, static_cast<uint32_t>(file_kind));
  store_u64(header.data(), HEADER_BOOT_HASH, volume.boot_hash);
  std::copy(volume.boot_fields.begin(), volume.boot_fields.end(),
            header.begin() + HEADER_BOOT_FIELDS);
  // Comes last, since it covers the 104 bytes before it: a field changed later would make
  // decode_header refuse the header.
  store_u64(header.data(), HEADER_CHECKSUM, hash_bytes(header.data(), HEADER_CHECKSUM));
  return header;
}

fat::Result<JournalHeader> decode_header(const uint8_t* bytes, size_t length) {
  // The length is tested first, so that the magic and the checksum are read only from a full 112
  // bytes. A foreign file and a damaged header give the same failure.
  if (length < HEADER_BYTES || std::memcmp(bytes, JOURNAL_MAGIC, sizeof JOURNAL_MAGIC) != 0 ||
      load_u64(bytes, HEADER_CHECKSUM) != hash_bytes(bytes, HEADER_CHECKSUM)) {
    return fat::fail("not an undo journal");
  }
  const uint32_t version = fat::load_u32(bytes, HEADER_VERSION);
  if (version != JOURNAL_FORMAT_VERSION && version != JOURNAL_FIRST_FORMAT_VERSION) {
    return fat::fail("an undo journal of another format version");
  }
  const uint32_t file_kind = fat::load_u32(bytes, HEADER_FILE_KIND);
  // A change set is always of the second version; other kinds are of a later format.
  if (file_kind > static_cast<uint32_t>(FileKind::CHANGE_SET) ||
      (file_kind != 0 && version != JOURNAL_FORMAT_VERSION)) {
    return fat::fail("an undo journal of another format version");
  }
  JournalHeader header;
  header.format_version = version;
  header.file_kind = static_cast<FileKind>(file_kind);
  VolumeIdentity& identity = header.volume;
  identity.sector_bytes = fat::load_u32(bytes, HEADER_SECTOR_BYTES);
  identity.sector_count = load_u64(bytes, HEADER_SECTOR_COUNT);
  identity.serial = fat::load_u32(bytes, HEADER_SERIAL);
  identity.boot_hash = load_u64(bytes, HEADER_BOOT_HASH);
  std::copy_n(bytes + HEADER_BOOT_FIELDS, fat::BPB_BYTES, identity.boot_fields.begin());
  return header;
}

uint8_t* begin_item(std::vector<uint8_t>& out, ItemKind kind, uint32_t payload_bytes) {
  const size_t start = out.size();
  // May move the buffer, so pointers taken into out earlier no longer hold and the returned one is
  // worked out afterwards. The new bytes are zero, so a payload field left unset reads as 0. A
  // 24-byte payload adds 8 + 24 + 8 = 40 bytes.
  out.resize(start + ITEM_PAYLOAD + payload_bytes + ITEM_CHECKSUM_BYTES);
  fat::store_u32(out.data(), start + ITEM_KIND, static_cast<uint32_t>(kind));
  fat::store_u32(out.data(), start + ITEM_PAYLOAD_BYTES, payload_bytes);
  return out.data() + start + ITEM_PAYLOAD;
}

void seal_item(std::vector<uint8_t>& out, size_t item_start) {
  // The item must be the last thing in out, as its end is taken from out's size. Of a 40-byte
  // item, 32 bytes are hashed and the checksum fills the last 8.
  const size_t checked = out.size() - item_start - ITEM_CHECKSUM_BYTES;
  store_u64(out.data(), out.size() - ITEM_CHECKSUM_BYTES,
            hash_bytes(out.data() + item_start, checked));
}

std::vector<uint8_t> encode_item(ItemKind kind, const std::vector<uint8_t>& payload) {
  std::vector<uint8_t> item;
  uint8_t* into = begin_item(item, kind, static_cast<uint32_t>(payload.size()));
  // An empty vector may give a null pointer, which memcpy must not get even for zero bytes.
  if (!payload.empty()) std::memcpy(into, payload.data(), payload.size());
  seal_item(item, 0);
  return item;
}

void append_sector_write(std::vector<uint8_t>& out, ItemKind kind, uint64_t sector,
                         const uint8_t* old_bytes, uint64_t new_hash, uint32_t sector_bytes) {
  // Taken before begin_item grows out, as seal_item needs it. With 512-byte sectors the item is 8
  // + 16 + 512 + 8 = 544 bytes with old bytes and 32 without. old_bytes must not point into out,
  // which may move.
  const size_t start = out.size();
  const uint32_t old_bytes_held = old_bytes != nullptr ? sector_bytes : 0;
  uint8_t* payload = begin_item(out, kind, SECTOR_OLD_BYTES + old_bytes_held);
  store_u64(payload, SECTOR_NUMBER, sector);
  store_u64(payload, SECTOR_NEW_HASH, new_hash);
  if (old_bytes != nullptr) std::memcpy(payload + SECTOR_OLD_BYTES, old_bytes, sector_bytes);
  seal_item(out, start);
}

namespace {

void append_text(std::vector<uint8_t>& out, const std::string& text) {
  append_u32(out, static_cast<uint32_t>(text.size()));
  out.insert(out.end(), text.begin(), text.end());
}

}  // namespace

std::vector<uint8_t> encode_run(const RunInfo& run) {
  std::vector<uint8_t> payload;
  append_u64(payload, run.time_seconds);
  append_text(payload, run.program);
  append_text(payload, run.command_line);
  return encode_item(ItemKind::RUN, payload);
}

std::vector<uint8_t> encode_sector_write(uint64_t sector, const uint8_t* old_bytes,
                                         const uint8_t* new_bytes, uint32_t sector_bytes) {
  std::vector<uint8_t> item;
  // The new bytes go in as a hash alone. A null old_bytes decides both the kind and the shorter
  // payload.
  append_sector_write(item, old_bytes != nullptr ? ItemKind::SECTOR : ItemKind::REWRITTEN, sector,
                      old_bytes, hash_bytes(new_bytes, sector_bytes), sector_bytes);
  return item;
}

void append_commit(std::vector<uint8_t>& out, uint32_t run_number, size_t batch_start) {
  const uint64_t batch_bytes = out.size() - batch_start;
  // Hashed before begin_item grows out, or the commit would count in its own batch. With
  // batch_start 112 and two 40-byte items, batch_bytes is 80 and the commit takes bytes 192-231.
  const uint64_t batch_hash = hash_bytes(out.data() + batch_start, batch_bytes);
  const size_t commit_start = out.size();
  uint8_t* payload = begin_item(out, ItemKind::COMMIT, COMMIT_PAYLOAD_BYTES);
  fat::store_u32(payload, COMMIT_RUN, run_number);
  store_u64(payload, COMMIT_BATCH_BYTES, batch_bytes);
  store_u64(payload, COMMIT_BATCH_HASH, batch_hash);
  seal_item(out, commit_start);
}

std::vector<uint8_t> encode_undone(uint32_t run_number, uint64_t time_seconds,
                                   const VolumeIdentity& volume) {
  std::vector<uint8_t> payload(UNDONE_BYTES, 0);
  fat::store_u32(payload.data(), UNDONE_RUN, run_number);
  store_u64(payload.data(), UNDONE_TIME, time_seconds);
  store_u64(payload.data(), UNDONE_SECTOR_COUNT, volume.sector_count);
  fat::store_u32(payload.data(), UNDONE_SERIAL, volume.serial);
  store_u64(payload.data(), UNDONE_BOOT_HASH, volume.boot_hash);
  return encode_item(ItemKind::UNDONE, payload);
}

}  // namespace machine::journal
