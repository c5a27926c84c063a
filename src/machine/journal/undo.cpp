#include "machine/journal/undo.h"

#include <algorithm>
#include <unordered_map>

#include "machine/fat/fat_volume.h"
#include "machine/journal/journal_writer.h"
#include "machine/journal/sector_owners.h"

namespace machine::journal {
namespace {

// At most so many changed sectors are named in a refusal.
constexpr size_t MOST_SECTORS_NAMED = 5;

std::vector<uint32_t> chosen_runs(const Journal& journal, const UndoRequest& request,
                                  std::string& note, std::string& error) {
  std::vector<uint32_t> runs;
  const auto count = static_cast<uint32_t>(journal.runs.size());
  if (count == 0) {
    error = "the journal holds no run";
    return runs;
  }
  if (request.all_runs) {
    for (uint32_t number = 1; number <= count; ++number) {
      if (!journal.runs[number - 1].undone) runs.push_back(number);
    }
    if (runs.empty()) note = "every run of the journal was undone already";
    return runs;
  }
  const uint32_t number = request.run_number.value_or(count);
  if (number == 0 || number > count) {
    error = "the journal has no run " + std::to_string(number) + " (runs 1 to " +
            std::to_string(count) + ")";
    return runs;
  }
  if (journal.runs[number - 1].undone) {
    note = "run " + std::to_string(number) + " was undone already";
    return runs;
  }
  runs.push_back(number);
  return runs;
}

}  // namespace

std::vector<SectorHistory> sector_histories(const Journal& journal,
                                            const std::vector<uint32_t>& run_numbers) {
  std::vector<uint32_t> ordered = run_numbers;
  std::sort(ordered.begin(), ordered.end());
  std::vector<SectorHistory> histories;
  std::unordered_map<uint64_t, size_t> index_of;
  std::unordered_map<uint64_t, std::vector<uint8_t>> kept_only;  // kept ahead, not yet written
  for (uint32_t number : ordered) {
    for (const SectorRecord& record : journal.runs[number - 1].records) {
      auto found = index_of.find(record.sector);
      if (found == index_of.end()) {
        if (!record.written) {
          if (!record.old_bytes.empty()) kept_only.try_emplace(record.sector, record.old_bytes);
          continue;
        }
        SectorHistory history;
        history.sector = record.sector;
        auto kept = kept_only.find(record.sector);
        if (kept != kept_only.end()) {
          history.before = std::move(kept->second);
          kept_only.erase(kept);
        } else {
          history.before = record.old_bytes;
        }
        if (history.before.empty()) continue;  // its first record is lost: nothing to put back
        history.known_hashes.push_back(hash_bytes(history.before.data(), history.before.size()));
        found = index_of.emplace(record.sector, histories.size()).first;
        histories.push_back(std::move(history));
      }
      SectorHistory& history = histories[found->second];
      if (!record.old_bytes.empty()) {
        history.known_hashes.push_back(
            hash_bytes(record.old_bytes.data(), record.old_bytes.size()));
      }
      if (record.written) {
        history.known_hashes.push_back(record.new_hash);
        history.last_run = number;
        history.last_written_hash = record.new_hash;
      }
    }
  }
  return histories;
}

fat::Result<UndoOutcome> undo_runs(const std::string& journal_path, fat::BlockDevice& device,
                                   const UndoRequest& request, uint64_t time_seconds) {
  auto held = HeldJournal::hold(journal_path, JournalUse::UNDO);
  if (!held) return held.failure();
  auto journal = read_journal(*held);
  if (!journal) return journal.failure();
  auto identity = identify_volume(device);
  if (!identity) return identity.failure();
  if (!journal_belongs_to(*journal, *identity)) {
    return fat::fail(journal_path + " is the journal of another volume; nothing written");
  }
  UndoOutcome outcome;
  std::string error;
  const std::vector<uint32_t> runs = chosen_runs(*journal, request, outcome.note, error);
  if (!error.empty()) return fat::fail(journal_path + ": " + error);
  if (runs.empty()) return outcome;

  const std::vector<SectorHistory> histories = sector_histories(*journal, runs);
  const uint32_t sector_bytes = device.sector_size_bytes();
  std::vector<uint8_t> now(sector_bytes);
  std::vector<const SectorHistory*> to_write;
  std::vector<const SectorHistory*> changed;
  for (const SectorHistory& history : histories) {
    if (device.read_sectors(history.sector, 1, now.data()) != fat::DeviceStatus::OK) {
      return fat::fail("cannot read sector " + std::to_string(history.sector));
    }
    if (std::equal(now.begin(), now.end(), history.before.begin())) continue;
    const uint64_t hash = hash_bytes(now.data(), now.size());
    if (std::find(history.known_hashes.begin(), history.known_hashes.end(), hash) ==
        history.known_hashes.end()) {
      changed.push_back(&history);
    }
    to_write.push_back(&history);
  }
  if (!changed.empty() && !request.force) {
    std::optional<SectorOwners> owners;
    if (auto volume = fat::FatVolume::mount(device)) owners = SectorOwners::walk(*volume);
    std::string message;
    for (size_t index = 0; index < changed.size() && index < MOST_SECTORS_NAMED; ++index) {
      const SectorHistory& history = *changed[index];
      if (!message.empty()) message += "; ";
      message += "sector " + std::to_string(history.sector);
      if (owners) message += " (" + owners->describe(history.sector) + ")";
    }
    if (changed.size() > MOST_SECTORS_NAMED) {
      message += " and " + std::to_string(changed.size() - MOST_SECTORS_NAMED) + " more";
    }
    return fat::fail("the volume changed since the run: " + message +
                     " holds neither what the run wrote nor what it held before; nothing "
                     "written (--force puts the old bytes back anyway)");
  }
  // Newest first, as the runs wrote them.
  for (auto history = to_write.rbegin(); history != to_write.rend(); ++history) {
    if (device.write_sectors((*history)->sector, 1, (*history)->before.data()) !=
        fat::DeviceStatus::OK) {
      return fat::fail("cannot write sector " + std::to_string((*history)->sector) +
                       "; run the undo again to finish it");
    }
  }
  // The journal may say "undone" only once the old bytes are on the disk:
  // after a host crash, an undo the record calls done could not be run again.
  if (device.make_durable() != fat::DeviceStatus::OK) {
    return fat::fail("cannot make the put-back sectors durable; run the undo again to finish it");
  }
  outcome.sectors_restored = to_write.size();
  outcome.sectors_forced = changed.size();
  outcome.runs.assign(runs.rbegin(), runs.rend());
  auto recorded = append_undone(*held, *journal, outcome.runs, time_seconds);
  if (!recorded) return recorded.failure();
  return outcome;
}

}  // namespace machine::journal
