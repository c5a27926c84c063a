#include "machine/journal/change_report.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <optional>
#include <vector>

#include "machine/fat/bytes.h"
#include "machine/fat/directory_entry.h"
#include "machine/fat/fat_entries.h"
#include "machine/fat/fat_volume.h"
#include "machine/fat/names.h"
#include "machine/image/long_names.h"
#include "machine/journal/sector_owners.h"
#include "machine/journal/undo.h"

namespace machine::journal {
namespace {

// A FAT sector names at most so many changed links; the rest are counted.
constexpr size_t MOST_LINKS_NAMED = 12;
constexpr uint32_t LFN_UNITS[] = {1, 3, 5, 7, 9, 14, 16, 18, 20, 22, 24, 28, 30};

std::string time_text(uint64_t seconds) {
  const std::time_t time = static_cast<std::time_t>(seconds);
  std::tm utc{};
  gmtime_r(&time, &utc);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S UTC", &utc);
  return text;
}

std::string grouped(uint64_t value) {
  const std::string digits = std::to_string(value);
  std::string text;
  for (size_t index = 0; index < digits.size(); ++index) {
    if (index > 0 && (digits.size() - index) % 3 == 0) text += ',';
    text += digits[index];
  }
  return text;
}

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

void describe_links(std::string& out, const fat::Geometry& geometry, uint64_t index_in_fat,
                    const uint8_t* before, const uint8_t* after) {
  const uint64_t bits = geometry.fat_type == fat::FatType::FAT16 ? 16 : 12;
  const uint64_t first = index_in_fat * geometry.bytes_per_sector * 8 / bits;
  const uint64_t last =
      std::min<uint64_t>(((index_in_fat + 1) * geometry.bytes_per_sector * 8 + bits - 1) / bits,
                         geometry.max_cluster() + 1);
  std::string named;
  size_t changed = 0;
  for (uint64_t cluster = std::max<uint64_t>(first, fat::FIRST_DATA_CLUSTER); cluster < last;
       ++cluster) {
    const auto old_link = fat_entry(geometry, before, index_in_fat, static_cast<uint32_t>(cluster));
    const auto new_link = fat_entry(geometry, after, index_in_fat, static_cast<uint32_t>(cluster));
    if (!old_link || !new_link || *old_link == *new_link) continue;
    if (++changed > MOST_LINKS_NAMED) continue;
    named += (named.empty() ? "" : ", ") + std::to_string(cluster) + " " +
             link_text(geometry, *old_link) + "->" + link_text(geometry, *new_link);
  }
  if (changed == 0) return;
  out += "    clusters whose links changed: " + named;
  if (changed > MOST_LINKS_NAMED) {
    out += " and " + std::to_string(changed - MOST_LINKS_NAMED) + " more";
  }
  out += "\n";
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

struct LiveEntry {
  uint32_t slot = 0;
  std::string short_name;
  std::string long_name;
  std::string details;  // attributes, start cluster, size
  std::string text() const {
    return (long_name.empty() ? std::string() : "\"" + long_name + "\", ") + details;
  }
  std::string name() const { return long_name.empty() ? short_name : "\"" + long_name + "\""; }
};

// The entries of a directory sector that name something (not deleted, not
// long-name parts), in slot order.
std::vector<LiveEntry> live_entries(const uint8_t* sector, uint32_t sector_bytes) {
  std::vector<LiveEntry> entries;
  for (uint32_t slot = 0; slot < sector_bytes / fat::DIR_ENTRY_BYTES; ++slot) {
    const uint8_t* entry = sector + slot * fat::DIR_ENTRY_BYTES;
    if (fat::is_end_entry(entry)) break;
    if (fat::is_deleted_entry(entry) || fat::is_long_name_entry(entry)) continue;
    LiveEntry live;
    live.slot = slot;
    live.short_name = fat::unpack_short_name(entry);
    live.long_name = long_name_before(sector, slot);
    char attributes[8];
    std::snprintf(attributes, sizeof attributes, "%02Xh", entry[fat::DIR_ATTRIBUTE]);
    live.details = std::string("attributes ") + attributes;
    live.details += ", cluster " + std::to_string(fat::entry_start_cluster(entry));
    live.details += ", " + grouped(fat::entry_file_size(entry)) + " bytes";
    entries.push_back(std::move(live));
  }
  return entries;
}

// Each entry whose name, attributes, start cluster or size the run changed,
// matched by short name within the sector; an entry that kept its slot, its
// attributes, cluster and size under another name is one change, a rename.
void describe_entries(std::string& out, uint32_t sector_bytes, const uint8_t* before,
                      const uint8_t* after) {
  const std::vector<LiveEntry> old_entries = live_entries(before, sector_bytes);
  const std::vector<LiveEntry> new_entries = live_entries(after, sector_bytes);
  const auto find = [](const std::vector<LiveEntry>& entries, const std::string& name) {
    return std::find_if(entries.begin(), entries.end(),
                        [&](const LiveEntry& entry) { return entry.short_name == name; });
  };
  const auto renamed_from = [&](const LiveEntry& entry) {
    return std::find_if(old_entries.begin(), old_entries.end(), [&](const LiveEntry& old_entry) {
      return old_entry.slot == entry.slot && old_entry.details == entry.details &&
             find(new_entries, old_entry.short_name) == new_entries.end();
    });
  };
  std::vector<std::string> renamed;  // old short names told as renames
  for (const LiveEntry& entry : new_entries) {
    const auto old_entry = find(old_entries, entry.short_name);
    if (old_entry != old_entries.end() && old_entry->text() == entry.text()) continue;
    if (old_entry == old_entries.end()) {
      const auto source = renamed_from(entry);
      if (source != old_entries.end()) {
        out += "    " + entry.short_name + "  renamed from " + source->name() + " to " +
               entry.name() + "\n";
        renamed.push_back(source->short_name);
        continue;
      }
    }
    out += "    " + entry.short_name +
           "  before: " + (old_entry != old_entries.end() ? old_entry->text() : std::string("none")) +
           "\n";
    out += "    " + std::string(entry.short_name.size(), ' ') + "  after:  " + entry.text() + "\n";
  }
  for (const LiveEntry& entry : old_entries) {
    if (find(new_entries, entry.short_name) != new_entries.end()) continue;
    if (std::find(renamed.begin(), renamed.end(), entry.short_name) != renamed.end()) continue;
    out += "    " + entry.short_name + "  before: " + entry.text() + "\n";
    out += "    " + std::string(entry.short_name.size(), ' ') + "  after:  none\n";
  }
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

}  // namespace

fat::Result<std::string> describe_changes(const Journal& journal, fat::BlockDevice* image) {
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

  std::string out;
  for (uint32_t number = 1; number <= journal.runs.size(); ++number) {
    const JournalRun& run = journal.runs[number - 1];
    const std::vector<SectorHistory> histories = sector_histories(journal, {number});
    out += "run " + std::to_string(number) + ": " +
           (run.start_lost ? std::string("its start lies in the damaged part")
                           : time_text(run.time_seconds) + ", " + run.command_line) +
           (run.undone ? " (undone)" : "") + "\n";
    out += "  " + grouped(histories.size()) +
           (histories.size() == 1 ? " sector written\n" : " sectors written\n");
    // Sectors side by side that say the same and nothing more share one line.
    std::optional<uint64_t> range_first;
    uint64_t range_last = 0;
    std::string range_text;
    std::string range_owner;  // a file's or directory's clusters side by side merge too
    const auto end_range = [&] {
      if (!range_first) return;
      out += *range_first == range_last
                 ? "  sector " + std::to_string(range_last)
                 : "  sectors " + std::to_string(*range_first) + "-" + std::to_string(range_last);
      const uint32_t first_cluster = place_of(owners->geometry(), *range_first).cluster;
      const uint32_t last_cluster = place_of(owners->geometry(), range_last).cluster;
      if (!range_owner.empty() && first_cluster != last_cluster) {
        out += ": clusters " + std::to_string(first_cluster) + "-" + std::to_string(last_cluster) +
               " of " + range_owner + "\n";
      } else {
        out += range_text + "\n";
      }
      range_first.reset();
    };
    for (const SectorHistory& history : histories) {
      std::string text = ": " + owners->describe(history.sector);
      // With the image, what it holds decides; without, the journal's marks.
      BytesLeft left;
      if (run.undone && image == nullptr) {
        left.bytes = history.before;
      } else {
        left = bytes_left(journal, number, history, image);
      }
      if (writes_refused(run, history.sector)) {
        text += " (the write was refused: it did not reach the image)";
      } else if (!left.changed && left.bytes == history.before && !(run.undone && !image)) {
        text += " (unchanged: written with the bytes it held)";
      } else if (left.changed && left.bytes == history.before) {
        text += " (holds what it held before: undone)";
        left.changed = false;
      } else if (left.changed) {
        text += " (changed since by another program; decoded as it is now)";
      } else if (!left.bytes && image != nullptr) {
        text += " (it has changed since)";
      }
      std::string details;
      if (left.bytes && left.bytes->size() == history.before.size()) {
        const SectorPlace place = place_of(owners->geometry(), history.sector);
        if (place.area == SectorArea::FAT) {
          describe_links(details, owners->geometry(), place.index_in_area, history.before.data(),
                         left.bytes->data());
        } else if (owners->is_directory_sector(history.sector)) {
          describe_entries(details, owners->geometry().bytes_per_sector, history.before.data(),
                           left.bytes->data());
        }
      }
      const std::string owner = owners->owner_of(history.sector);
      if (range_first && details.empty() && history.sector == range_last + 1 &&
          (text == range_text || (!owner.empty() && owner == range_owner))) {
        range_last = history.sector;
        continue;
      }
      end_range();
      if (details.empty()) {
        range_first = range_last = history.sector;
        range_text = text;
        range_owner = owner;
        continue;
      }
      out += "  sector " + std::to_string(history.sector) + text + "\n" + details;
    }
    end_range();
  }
  for (const JournalDamage& damage : journal.damage) {
    out += "(the journal is " + damage_text(damage) + ": what bytes " +
           std::to_string(damage.offset) + "-" + std::to_string(damage.end) +
           " recorded is not shown)\n";
  }
  if (journal.torn) out += "(the journal ends in a record torn by a cut: ignored)\n";
  return out;
}

}  // namespace machine::journal
