#include "machine/journal/change_model.h"

#include <algorithm>

#include "machine/fat/bytes.h"
#include "machine/fat/boot_sector.h"
#include "machine/fat/directory_entry.h"
#include "machine/fat/fat_entries.h"
#include "machine/fat/fat_volume.h"
#include "machine/fat/names.h"
#include "machine/image/long_names.h"
#include "machine/journal/sector_owners.h"
#include "machine/journal/undo.h"

namespace machine::journal {
namespace {

constexpr uint32_t LFN_UNITS[] = {1, 3, 5, 7, 9, 14, 16, 18, 20, 22, 24, 28, 30};

std::string link_text(const fat::Geometry& geometry, uint32_t value) {
  if (value == 0) return "free";
  if (value >= fat::chain_end_min(geometry.fat_type)) return "end";
  if (value == fat::bad_cluster_value(geometry.fat_type)) return "bad";
  return std::to_string(value);
}

// The FAT entry of cluster from a FAT sector's bytes, when the entry lies
// wholly in the sector at index_in_fat.
std::optional<uint32_t> fat_entry(const fat::Geometry& geometry, const uint8_t* sector,
                                  uint64_t index_in_fat, uint32_t cluster) {
  const uint64_t sector_start = index_in_fat * geometry.bytes_per_sector;
  const uint64_t at = fat::fat_entry_offset(geometry.fat_type, cluster);
  if (at < sector_start || at + 2 > sector_start + geometry.bytes_per_sector) return {};
  return fat::decode_fat_entry(geometry.fat_type, sector + (at - sector_start), cluster);
}

std::vector<LinkChange> link_changes(const fat::Geometry& geometry, uint64_t index_in_fat,
                                     const uint8_t* before, const uint8_t* after) {
  const uint64_t bits = geometry.fat_type == fat::FatType::FAT16 ? 16 : 12;
  const uint64_t first = index_in_fat * geometry.bytes_per_sector * 8 / bits;
  const uint64_t last =
      std::min<uint64_t>(((index_in_fat + 1) * geometry.bytes_per_sector * 8 + bits - 1) / bits,
                         geometry.max_cluster() + 1);
  std::vector<LinkChange> changes;
  for (uint64_t cluster = std::max<uint64_t>(first, fat::FIRST_DATA_CLUSTER); cluster < last;
       ++cluster) {
    const auto old_link = fat_entry(geometry, before, index_in_fat, static_cast<uint32_t>(cluster));
    const auto new_link = fat_entry(geometry, after, index_in_fat, static_cast<uint32_t>(cluster));
    if (!old_link || !new_link || *old_link == *new_link) continue;
    changes.push_back({static_cast<uint32_t>(cluster), link_text(geometry, *old_link),
                       link_text(geometry, *new_link)});
  }
  return changes;
}

// The long name spelled by the long-name slots just before slot in the sector.
std::string long_name_before(const uint8_t* sector, uint32_t slot) {
  std::u16string name;
  for (uint32_t at = slot; at > 0; --at) {
    const uint8_t* entry = sector + (at - 1) * fat::DIR_ENTRY_BYTES;
    if (!fat::is_long_name_entry(entry) || fat::is_deleted_entry(entry)) break;
    for (uint32_t offset : LFN_UNITS) {
      const char16_t unit = static_cast<char16_t>(fat::load_u16(entry, offset));
      if (unit == 0 || unit == 0xFFFF) break;
      name += unit;
    }
    if (entry[fat::LFN_ORDER] & fat::LFN_LAST_FLAG) break;
  }
  return name.empty() ? std::string() : image::utf8_from_utf16(name);
}

// The entries of a directory sector that name something (not deleted, not
// long-name parts), in slot order. previous: the directory's sector before
// it, or empty: a long name whose slots begin there is read whole.
std::vector<EntryState> live_entries(const uint8_t* sector, uint32_t sector_bytes,
                                     const std::vector<uint8_t>& previous) {
  std::vector<uint8_t> joined;
  uint32_t first_slot = 0;
  if (previous.size() == sector_bytes) {
    joined = previous;
    first_slot = sector_bytes / fat::DIR_ENTRY_BYTES;
  }
  joined.insert(joined.end(), sector, sector + sector_bytes);
  std::vector<EntryState> entries;
  for (uint32_t slot = 0; slot < sector_bytes / fat::DIR_ENTRY_BYTES; ++slot) {
    const uint8_t* entry = sector + slot * fat::DIR_ENTRY_BYTES;
    if (fat::is_end_entry(entry)) break;
    if (fat::is_deleted_entry(entry) || fat::is_long_name_entry(entry)) continue;
    entries.push_back({slot, fat::unpack_short_name(entry),
                       long_name_before(joined.data(), first_slot + slot),
                       entry[fat::DIR_ATTRIBUTE], fat::entry_start_cluster(entry),
                       fat::entry_file_size(entry)});
  }
  return entries;
}

// The directory's sector before a directory sector, before and after the run
// (empty where not known), for long names that cross into it.
struct PreviousSector {
  std::vector<uint8_t> before;
  std::vector<uint8_t> after;
};

bool same_details(const EntryState& one, const EntryState& other) {
  return one.attributes == other.attributes && one.cluster == other.cluster &&
         one.size == other.size;
}

// Each entry whose name, attributes, start cluster or size the run changed,
// matched by short name within the sector; an entry that kept its slot, its
// attributes, cluster and size under another short name is one change, a rename.
std::vector<EntryChange> entry_changes(uint32_t sector_bytes, const uint8_t* before,
                                       const uint8_t* after, const PreviousSector& previous) {
  const std::vector<EntryState> old_entries = live_entries(before, sector_bytes, previous.before);
  const std::vector<EntryState> new_entries = live_entries(after, sector_bytes, previous.after);
  const auto find = [](const std::vector<EntryState>& entries, const std::string& name) {
    return std::find_if(entries.begin(), entries.end(),
                        [&](const EntryState& entry) { return entry.short_name == name; });
  };
  std::vector<EntryChange> changes;
  std::vector<std::string> renamed;  // old short names told as renames
  for (const EntryState& entry : new_entries) {
    const auto old_entry = find(old_entries, entry.short_name);
    if (old_entry != old_entries.end()) {
      if (same_details(*old_entry, entry) && old_entry->long_name == entry.long_name) continue;
      changes.push_back({EntryChangeKind::CHANGED, *old_entry, entry});
      continue;
    }
    const auto source =
        std::find_if(old_entries.begin(), old_entries.end(), [&](const EntryState& old_one) {
          return old_one.slot == entry.slot && same_details(old_one, entry) &&
                 find(new_entries, old_one.short_name) == new_entries.end();
        });
    if (source != old_entries.end()) {
      changes.push_back({EntryChangeKind::RENAMED, *source, entry});
      renamed.push_back(source->short_name);
    } else {
      changes.push_back({EntryChangeKind::ADDED, std::nullopt, entry});
    }
  }
  for (const EntryState& entry : old_entries) {
    if (find(new_entries, entry.short_name) != new_entries.end()) continue;
    if (std::find(renamed.begin(), renamed.end(), entry.short_name) != renamed.end()) continue;
    changes.push_back({EntryChangeKind::REMOVED, entry, std::nullopt});
  }
  return changes;
}

// What the run left in the sector, when some later record or the image still
// shows it: the next run's old bytes, or the image's bytes. `changed` says the
// bytes shown are another program's (they are not the run's): what the next
// run found there, or what the image holds now.
struct BytesLeft {
  std::optional<std::vector<uint8_t>> bytes;
  bool changed = false;
};

BytesLeft bytes_left(const Journal& journal, uint32_t run_number, const SectorHistory& history,
                     fat::BlockDevice* image) {
  BytesLeft left;
  for (size_t later = run_number; later < journal.runs.size(); ++later) {
    for (const SectorRecord& record : journal.runs[later].records) {
      if (record.sector != history.sector || record.old_bytes.empty()) continue;
      left.bytes = record.old_bytes;
      left.changed = hash_bytes(record.old_bytes.data(), record.old_bytes.size()) !=
                     history.last_written_hash;
      return left;
    }
  }
  if (image == nullptr) return left;
  std::vector<uint8_t> now(image->sector_size_bytes());
  if (history.sector >= image->sector_count() ||
      image->read_sectors(history.sector, 1, now.data()) != fat::DeviceStatus::OK) {
    return left;
  }
  left.changed = hash_bytes(now.data(), now.size()) != history.last_written_hash;
  left.bytes = std::move(now);
  return left;
}

// Whether every write the run made of the sector was refused (it never reached the image).
bool writes_refused(const JournalRun& run, uint64_t sector) {
  bool any = false;
  for (const SectorRecord& record : run.records) {
    if (record.sector != sector || !record.written) continue;
    if (record.outcome != BatchOutcome::REFUSED) return false;
    any = true;
  }
  return any;
}

// The layout the journal's header gives, when it is one that can be decoded
// against the records' sectors.
fat::Result<fat::Geometry> journal_geometry(const Journal& journal) {
  auto geometry = fat::parse_boot_sector(journal.volume.boot_fields.data());
  if (!geometry) return fat::fail("the journal's volume cannot be decoded: " + geometry.error());
  if (geometry->bytes_per_sector != journal.volume.sector_bytes) {
    return fat::fail("the journal's volume cannot be decoded: its boot sector says " +
                     std::to_string(geometry->bytes_per_sector) + " bytes per sector, its records " +
                     std::to_string(journal.volume.sector_bytes));
  }
  if (geometry->total_sectors > journal.volume.sector_count) {
    return fat::fail("the journal's volume cannot be decoded: its boot sector says " +
                     std::to_string(geometry->total_sectors) + " sectors, the volume has " +
                     std::to_string(journal.volume.sector_count));
  }
  return geometry;
}

// The sectors of one directory side by side: the root's, or one directory's
// clusters (consecutive clusters are taken to follow in its chain).
bool same_directory(const SectorOwners& owners, uint64_t sector, uint64_t next) {
  const SectorPlace place = place_of(owners.geometry(), sector);
  const SectorPlace next_place = place_of(owners.geometry(), next);
  if (place.area == SectorArea::ROOT_DIRECTORY) return next_place.area == place.area;
  return place.area == SectorArea::DATA && next_place.area == SectorArea::DATA &&
         owners.is_directory_sector(sector) && !owners.owner_of(sector).empty() &&
         owners.owner_of(sector) == owners.owner_of(next);
}

PreviousSector previous_sector(const Journal& journal, uint32_t run_number,
                               const std::vector<SectorHistory>& histories,
                               const SectorOwners& owners, uint64_t sector,
                               fat::BlockDevice* image) {
  PreviousSector previous;
  if (sector == 0 || !same_directory(owners, sector - 1, sector)) return previous;
  for (const SectorHistory& history : histories) {
    if (history.sector != sector - 1) continue;
    previous.before = history.before;
    BytesLeft left = bytes_left(journal, run_number, history, image);
    if (left.bytes) previous.after = std::move(*left.bytes);
    return previous;
  }
  // Not written by the run: as the image holds it.
  if (image == nullptr) return previous;
  std::vector<uint8_t> now(image->sector_size_bytes());
  if (image->read_sectors(sector - 1, 1, now.data()) != fat::DeviceStatus::OK) return previous;
  previous.before = previous.after = std::move(now);
  return previous;
}

}  // namespace

fat::Result<ChangeModel> model_changes(const Journal& journal, fat::BlockDevice* image) {
  auto geometry = journal_geometry(journal);
  if (!geometry) return geometry.failure();
  std::optional<SectorOwners> owners;
  if (image != nullptr && image->sector_size_bytes() == geometry->bytes_per_sector) {
    auto volume = fat::FatVolume::mount(*image);
    if (volume && volume->geometry().bytes_per_sector == geometry->bytes_per_sector &&
        volume->geometry().total_sectors == geometry->total_sectors) {
      owners = SectorOwners::walk(*volume);
    }
  }
  if (!owners) owners.emplace(*geometry);

  ChangeModel model;
  for (uint32_t number = 1; number <= journal.runs.size(); ++number) {
    RunChanges changes;
    changes.number = number;
    changes.run = &journal.runs[number - 1];
    const JournalRun& run = *changes.run;
    const std::vector<SectorHistory> histories = sector_histories(journal, {number});
    for (const SectorHistory& history : histories) {
      SectorChange change;
      change.sector = history.sector;
      change.place = owners->describe(history.sector);
      change.owner = owners->owner_of(history.sector);
      const SectorPlace place = place_of(owners->geometry(), history.sector);
      change.cluster = place.cluster;
      // With the image, what it holds decides; without, the journal's marks.
      BytesLeft left;
      if (run.undone && image == nullptr) {
        left.bytes = history.before;
      } else {
        left = bytes_left(journal, number, history, image);
      }
      if (writes_refused(run, history.sector)) {
        change.state = SectorState::REFUSED;
      } else if (left.bytes == history.before && !(run.undone && image == nullptr)) {
        change.state = left.changed ? SectorState::UNDONE : SectorState::UNCHANGED;
      } else if (left.changed) {
        change.state = SectorState::CHANGED_SINCE;
      } else if (!left.bytes && image != nullptr) {
        change.state = SectorState::NOT_READ;
      }
      if (left.bytes && left.bytes->size() == history.before.size()) {
        change.decoded = true;
        if (place.area == SectorArea::FAT) {
          change.links = link_changes(owners->geometry(), place.index_in_area,
                                      history.before.data(), left.bytes->data());
        } else if (owners->is_directory_sector(history.sector)) {
          change.entries = entry_changes(
              owners->geometry().bytes_per_sector, history.before.data(), left.bytes->data(),
              previous_sector(journal, number, histories, *owners, history.sector, image));
        }
      }
      changes.sectors.push_back(std::move(change));
    }
    model.runs.push_back(std::move(changes));
  }
  return model;
}

}  // namespace machine::journal
