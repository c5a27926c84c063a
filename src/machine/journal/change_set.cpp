/*
 * Judges whether a parsed change set may be written to a device, and only reads while doing so.
 * change_set_writes() narrows the journal to the records of its single whole run, and
 * compare_with_change_set() reduces those to one pair of old and new bytes per sector and holds
 * the device against them. Both work through pointers into the Journal, so it must outlive the
 * list of writes and stay unchanged meanwhile.
 */
#include "machine/journal/change_set.h"

#include <map>
#include <optional>
#include <string>

#include "machine/fat/fat_volume.h"
#include "machine/journal/sector_owners.h"

namespace machine::journal {
namespace {

// At most so many differing sectors are named in a refusal.
constexpr size_t MOST_SECTORS_NAMED = 8;

}  // namespace

fat::Result<std::vector<const SectorRecord*>> change_set_writes(const Journal& change_set) {
  if (!change_set.change_set) return fat::fail("an undo journal, not a change set");
  if (change_set.damaged()) {
    return fat::fail("the change set is " + damage_text(change_set.damage.front()));
  }
  // A change set is written whole at once: a torn one was never finished.
  if (change_set.torn || change_set.runs.size() != 1 || change_set.runs[0].start_lost) {
    return fat::fail("not a whole change set");
  }
  std::vector<const SectorRecord*> writes;
  for (const SectorRecord& record : change_set.runs[0].records) {
    // A kept record that was no write, or a write without its new bytes, cannot be replayed, so
    // one such record refuses the whole set.
    if (!record.written || record.new_bytes.empty()) return fat::fail("not a whole change set");
    writes.push_back(&record);
  }
  return writes;
}

fat::Result<ImageAgainstChangeSet> compare_with_change_set(
    const Journal& change_set, const std::vector<const SectorRecord*>& writes,
    fat::BlockDevice& device) {
  auto identity = identify_volume(device);
  if (!identity) return identity.failure();
  // Checked before any sector is compared: sector numbers mean nothing on another volume.
  if (!journal_belongs_to(change_set, *identity)) {
    return fat::fail("the change set of another volume; nothing written");
  }
  // Per sector, in the order first written: what the run found and left there.
  std::vector<uint64_t> order;
  std::map<uint64_t, std::pair<const std::vector<uint8_t>*, const std::vector<uint8_t>*>> ends;
  for (const SectorRecord* record : writes) {
    // try_emplace leaves an existing entry alone, so the old bytes stay those of the first write
    // while the new bytes are replaced each time. A sector written A to B and later to C ends as
    // the pair A, C; B is never looked for.
    auto [found, first] = ends.try_emplace(record->sector, &record->old_bytes, nullptr);
    if (first) order.push_back(record->sector);
    found->second.second = &record->new_bytes;
  }
  std::vector<uint8_t> now(device.sector_size_bytes());
  std::vector<uint64_t> other;  // not as the run found them
  bool all_left = true;
  for (uint64_t sector : order) {
    if (device.read_sectors(sector, 1, now.data()) != fat::DeviceStatus::OK) {
      return fat::fail("cannot read sector " + std::to_string(sector) + "; nothing written");
    }
    if (now != *ends[sector].first) other.push_back(sector);
    // Both ends are tested for every sector, since the verdict is on the whole set: an image with
    // some sectors as found and others as left is neither, and is refused.
    all_left = all_left && now == *ends[sector].second;
  }
  // Tested first, so a run that put every sector back to its old bytes, or wrote nothing, counts
  // as AS_FOUND although APPLIED would hold too.
  if (other.empty()) return ImageAgainstChangeSet::AS_FOUND;
  if (all_left) return ImageAgainstChangeSet::APPLIED;
  std::optional<SectorOwners> owners;
  // Owners only enrich the message: when the volume does not mount, the sectors are named by
  // number alone.
  if (auto volume = fat::FatVolume::mount(device)) owners = SectorOwners::walk(*volume);
  std::string named;
  for (size_t index = 0; index < other.size() && index < MOST_SECTORS_NAMED; ++index) {
    if (!named.empty()) named += "; ";
    named += "sector " + std::to_string(other[index]);
    if (owners) named += " (" + owners->describe(other[index]) + ")";
  }
  // With 11 differing sectors, 8 are named and the text ends in "and 3 more".
  if (other.size() > MOST_SECTORS_NAMED) {
    named += " and " + std::to_string(other.size() - MOST_SECTORS_NAMED) + " more";
  }
  return fat::fail("the volume changed since the change set was made: " + named +
                   (other.size() == 1 ? " holds" : " hold") +
                   " other bytes than the run found there; nothing written");
}

}  // namespace machine::journal
