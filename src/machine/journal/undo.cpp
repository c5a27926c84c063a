#include "machine/journal/undo.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include "machine/fat/fat_volume.h"
#include "machine/journal/journal_writer.h"
#include "machine/journal/sector_owners.h"

namespace machine::journal {
namespace {

// At most so many changed sectors are named in a refusal.
constexpr size_t MOST_SECTORS_NAMED = 5;

// Newest first.
std::vector<uint32_t> chosen_runs(const Journal& journal, const UndoRequest& request,
                                  std::string& error) {
  std::vector<uint32_t> runs;
  const auto count = static_cast<uint32_t>(journal.runs.size());
  if (count == 0) {
    error = "the journal holds no run";
    return runs;
  }
  if (request.all_runs) {
    for (uint32_t number = count; number >= 1; --number) runs.push_back(number);
    return runs;
  }
  const uint32_t number = request.run_number.value_or(count);
  if (number == 0 || number > count) {
    error = "the journal has no run " + std::to_string(number) + " (runs 1 to " +
            std::to_string(count) + ")";
    return runs;
  }
  runs.push_back(number);
  return runs;
}

// A run's sectors against the volume as undoing the newer runs leaves it.
struct RunCheck {
  std::vector<SectorHistory> histories;
  size_t holding_old = 0;          // sectors that hold what they held before
  std::vector<uint64_t> changed;   // sectors that hold neither
};

// The image's sectors as the undo of the newer runs leaves them, read once.
class VolumeState {
 public:
  explicit VolumeState(fat::BlockDevice& device) : device_(device) {}
  fat::Result<const std::vector<uint8_t>*> bytes(uint64_t sector) {
    auto found = sectors_.find(sector);
    if (found != sectors_.end()) return &found->second;
    std::vector<uint8_t> now(device_.sector_size_bytes());
    if (sector >= device_.sector_count() ||
        device_.read_sectors(sector, 1, now.data()) != fat::DeviceStatus::OK) {
      return fat::fail("cannot read sector " + std::to_string(sector));
    }
    image_.emplace(sector, now);
    return &sectors_.emplace(sector, std::move(now)).first->second;
  }
  void put(uint64_t sector, const std::vector<uint8_t>& bytes) { sectors_[sector] = bytes; }
  // The sectors whose bytes differ from the image's, by number.
  std::vector<std::pair<uint64_t, const std::vector<uint8_t>*>> to_write() const {
    std::vector<std::pair<uint64_t, const std::vector<uint8_t>*>> sectors;
    for (const auto& [sector, bytes] : sectors_) {
      if (bytes != image_.at(sector)) sectors.emplace_back(sector, &bytes);
    }
    std::sort(sectors.begin(), sectors.end());
    return sectors;
  }

 private:
  fat::BlockDevice& device_;
  std::unordered_map<uint64_t, std::vector<uint8_t>> sectors_;
  std::unordered_map<uint64_t, std::vector<uint8_t>> image_;
};

bool holds_known(const SectorHistory& history, const std::vector<uint8_t>& bytes) {
  const uint64_t hash = hash_bytes(bytes.data(), bytes.size());
  return std::find(history.known_hashes.begin(), history.known_hashes.end(), hash) !=
         history.known_hashes.end();
}

// The newer run, not among the chosen ones, that wrote the sector's bytes
// over others (so that undoing it first would take them away).
std::optional<uint32_t> newer_run_holding(const Journal& journal,
                                          const std::vector<uint32_t>& chosen, uint32_t run_number,
                                          uint64_t sector, const std::vector<uint8_t>& bytes) {
  const uint64_t hash = hash_bytes(bytes.data(), bytes.size());
  for (auto number = static_cast<uint32_t>(journal.runs.size()); number > run_number; --number) {
    if (std::find(chosen.begin(), chosen.end(), number) != chosen.end()) continue;
    std::optional<uint64_t> found_hash;  // what the run found there
    bool left_it = false;
    for (const SectorRecord& record : journal.runs[number - 1].records) {
      if (record.sector != sector) continue;
      if (!found_hash && !record.old_bytes.empty()) {
        found_hash = hash_bytes(record.old_bytes.data(), record.old_bytes.size());
      }
      if (record.written && record.new_hash == hash) left_it = true;
    }
    if (left_it && found_hash != hash) return number;
  }
  return std::nullopt;
}

std::string changed_message(const Journal& journal, const std::vector<uint32_t>& chosen,
                            uint32_t run_number,
                            const std::vector<uint64_t>& changed, VolumeState& state,
                            fat::BlockDevice& device) {
  std::optional<SectorOwners> owners;
  if (auto volume = fat::FatVolume::mount(device)) owners = SectorOwners::walk(*volume);
  const std::string run = "run " + std::to_string(run_number);
  std::string message;
  std::optional<uint32_t> newer;
  for (size_t index = 0; index < changed.size() && index < MOST_SECTORS_NAMED; ++index) {
    if (!message.empty()) message += "; ";
    message += "sector " + std::to_string(changed[index]);
    if (owners) message += " (" + owners->describe(changed[index]) + ")";
    if (auto bytes = state.bytes(changed[index]); bytes && !newer) {
      newer = newer_run_holding(journal, chosen, run_number, changed[index], **bytes);
    }
  }
  if (changed.size() > MOST_SECTORS_NAMED) {
    message += " and " + std::to_string(changed.size() - MOST_SECTORS_NAMED) + " more";
  }
  std::string advice = "--force puts the old bytes back anyway";
  if (newer) advice = "run " + std::to_string(*newer) + " wrote there since: undo it first";
  return "the volume changed since " + run + ": " + message + " holds neither what " + run +
         " wrote nor what it held before; nothing written (" + advice + ")";
}

// Sectors that the torn tail says were written, holding those very bytes:
// the tail reached the image, so it was synced, and it is damage, not a cut.
std::vector<uint64_t> torn_but_written(const Journal& journal, VolumeState& state) {
  std::vector<uint64_t> sectors;
  for (const SectorRecord& record : journal.torn_records) {
    auto bytes = state.bytes(record.sector);
    if (!bytes) continue;
    const auto& now = **bytes;
    const uint64_t hash = hash_bytes(now.data(), now.size());
    if (hash != record.new_hash) continue;
    if (!record.old_bytes.empty() && record.old_bytes == now) continue;  // the write changed nothing
    // Bytes a sound record already says the sector held are no evidence.
    bool known = false;
    for (const JournalRun& run : journal.runs) {
      for (const SectorRecord& sound : run.records) {
        if (sound.sector != record.sector) continue;
        known = known || (sound.written && sound.new_hash == hash) ||
                (!sound.old_bytes.empty() && sound.old_bytes == now);
      }
    }
    if (!known) sectors.push_back(record.sector);
  }
  return sectors;
}

}  // namespace

// The oldest record gives the bytes to restore; later ones add hashes the sector may rightly hold.
// Say sector 7 held A, run 1 wrote B and run 2 wrote C. Undoing both restores A and accepts A, B
// or C on the disk. Undoing run 1 alone knows only A and B, so a disk holding C counts as changed.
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
        // A sector that was only kept ahead gets no history until a write record shows that it was
        // changed.
        if (!record.written) {
          if (!record.old_bytes.empty()) kept_only.try_emplace(record.sector, record.old_bytes);
          continue;
        }
        SectorHistory history;
        history.sector = record.sector;
        auto kept = kept_only.find(record.sector);
        // Bytes kept ahead come first, since the same run's later write of the sector carries no
        // old bytes of its own.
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
      // A kept-ahead record does not say what was written, so its new_hash is left out.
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
  if (journal->change_set) {
    return fat::fail(journal_path + ": " + CHANGE_SET_NOT_UNDONE + "; nothing written");
  }
  auto identity = identify_volume(device);
  if (!identity) return identity.failure();
  if (!journal_belongs_to(*journal, *identity)) {
    return fat::fail(journal_path + " is the journal of another volume; nothing written");
  }
  std::string error;
  const std::vector<uint32_t> runs = chosen_runs(*journal, request, error);
  if (!error.empty()) return fat::fail(journal_path + ": " + error);

  UndoOutcome outcome;
  for (uint32_t number : runs) {
    const JournalDamage* damage = journal->damage_touching(number);
    if (damage == nullptr) continue;
    if (!request.force) {
      return fat::fail(journal_path + ": the journal is " + damage_text(*damage) +
                       ": run " + std::to_string(number) +
                       " cannot be undone exactly; nothing written (--force puts back what "
                       "is intact)");
    }
    outcome.not_put_back.push_back("run " + std::to_string(number) +
                                   ": what bytes " + std::to_string(damage->offset) + "-" +
                                   std::to_string(damage->end) + " of the journal recorded");
  }
  VolumeState state(device);
  bool damaged = journal->damaged();  // then nothing cuts or marks it
  if (!journal->torn_records.empty() && runs.front() == journal->runs.size()) {
    const std::vector<uint64_t> written = torn_but_written(*journal, state);
    if (!written.empty()) {
      const std::string text = "the journal's last batch has no commit, yet sector " +
                               std::to_string(written.front()) + " holds what it records";
      if (!request.force) {
        return fat::fail(journal_path + ": " + text + ": the journal is damaged; nothing written "
                         "(--force puts back what is intact)");
      }
      outcome.not_put_back.push_back(text);
      damaged = true;
    }
  }

  // A sector already holding what the oldest chosen run found there is put
  // back (by a cut undo, say): it counts as done for every run.
  std::unordered_set<uint64_t> done;
  for (const SectorHistory& history : sector_histories(*journal, runs)) {
    auto bytes = state.bytes(history.sector);
    if (!bytes) return bytes.failure();
    if (**bytes == history.before) done.insert(history.sector);
  }
  std::unordered_set<uint64_t> forced;
  for (uint32_t number : runs) {
    RunCheck check;
    check.histories = sector_histories(*journal, {number});
    for (const SectorHistory& history : check.histories) {
      auto bytes = state.bytes(history.sector);
      if (!bytes) return bytes.failure();
      if (done.contains(history.sector) || **bytes == history.before) {
        ++check.holding_old;
      } else if (!holds_known(history, **bytes)) {
        check.changed.push_back(history.sector);
      }
    }
    if (!check.changed.empty() && !request.force) {
      return fat::fail(changed_message(*journal, runs, number, check.changed, state, device));
    }
    if (check.histories.empty()) {
      // A run whose records lie in damage is listed among what was not put back.
      if (journal->damage_touching(number) == nullptr) outcome.wrote_nothing.push_back(number);
      continue;
    }
    if (check.holding_old == check.histories.size()) {
      outcome.already_undone.push_back(number);
      continue;
    }
    for (const SectorHistory& history : check.histories) {
      if (!done.contains(history.sector)) state.put(history.sector, history.before);
    }
    forced.insert(check.changed.begin(), check.changed.end());
    outcome.runs.push_back(number);
  }
  const auto writes = state.to_write();
  for (const auto& [sector, bytes] : writes) {
    if (device.write_sectors(sector, 1, bytes->data()) != fat::DeviceStatus::OK) {
      return fat::fail("cannot write sector " + std::to_string(sector) +
                       "; run the undo again to finish it");
    }
  }
  // The journal may say "undone" only once the old bytes are on the disk:
  // after a host crash, an undo the record calls done could not be run again.
  // Bytes found put back may be those of an undo whose sync failed: synced too.
  if (device.make_durable() != fat::DeviceStatus::OK) {
    return fat::fail("cannot make the put-back sectors durable; run the undo again to finish it");
  }
  outcome.sectors_restored = writes.size();
  outcome.sectors_forced = forced.size();
  if (damaged) return outcome;
  // Marked: the runs undone now, and those found undone with no mark naming this volume.
  auto now = identify_volume(device);
  if (!now) return now.failure();
  std::vector<uint32_t> to_mark = outcome.runs;
  for (uint32_t number : outcome.already_undone) {
    const auto& marks = journal->runs[number - 1].undone_marks;
    if (std::none_of(marks.begin(), marks.end(), [&](const UndoneMark& mark) {
          return !mark.names_volume ||
                 (mark.boot_hash == now->boot_hash && mark.serial == now->serial &&
                  mark.sector_count == now->sector_count);
        })) {
      to_mark.push_back(number);
    }
  }
  if (to_mark.empty()) return outcome;
  auto recorded = append_undone(*held, *journal, to_mark, time_seconds, *now);
  if (!recorded) return recorded.failure();
  return outcome;
}

}  // namespace machine::journal
