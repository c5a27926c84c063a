/*
 * Renders the change model as text, one block per run, then notes on the journal itself.
 * describe_changes gets the model from model_changes and passes on its failure; describe_run walks
 * a run's sectors in the order they were first written. Each sector's links and entries become
 * detail text first: a sector with details gets its own line, one without goes to a SectorRange
 * that may merge it with its neighbours. The range holds its line back until it is ended.
 */
#include "machine/journal/change_report.h"

#include <cstdio>
#include <ctime>
#include <optional>

#include "machine/journal/change_model.h"

namespace machine::journal {
namespace {

// A FAT sector names at most so many changed links; the rest are counted.
constexpr size_t MOST_LINKS_NAMED = 12;

// UTC rather than local time, so a journal reads the same on any machine: 0 gives "1970-01-01
// 00:00:00 UTC", 23 characters and a terminator in a buffer of 32.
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
    // A comma goes in where a multiple of three digits is still to come: 1234567 gets one at index
    // 1 (6 left) and index 4 (3 left), giving 1,234,567. The index test keeps 123456 from starting
    // with a comma.
    if (index > 0 && (digits.size() - index) % 3 == 0) text += ',';
    text += digits[index];
  }
  return text;
}

// Long name, attributes, start cluster, size.
std::string entry_text(const EntryState& entry) {
  char attributes[8];
  std::snprintf(attributes, sizeof attributes, "%02Xh", entry.attributes);
  return (entry.long_name.empty() ? std::string() : "\"" + entry.long_name + "\", ") +
         "attributes " + attributes + ", cluster " + std::to_string(entry.cluster) + ", " +
         grouped(entry.size) + " bytes";
}

std::string entry_name(const EntryState& entry) {
  return entry.long_name.empty() ? entry.short_name : "\"" + entry.long_name + "\"";
}

// Adds nothing when there are no links, which describe_run relies on to recognise a sector without
// details. Fifteen links give twelve named ones and " and 3 more".
void describe_links(std::string& out, const std::vector<LinkChange>& links) {
  if (links.empty()) return;
  std::string named;
  for (size_t index = 0; index < links.size() && index < MOST_LINKS_NAMED; ++index) {
    named += (named.empty() ? "" : ", ") + std::to_string(links[index].cluster) + " " +
             links[index].before + "->" + links[index].after;
  }
  out += "    clusters whose links changed: " + named;
  if (links.size() > MOST_LINKS_NAMED) {
    out += " and " + std::to_string(links.size() - MOST_LINKS_NAMED) + " more";
  }
  out += "\n";
}

void describe_entries(std::string& out, const std::vector<EntryChange>& entries) {
  for (const EntryChange& change : entries) {
    // An added entry has no before and a removed one no after, so at least one side must be set.
    // The line goes by the newer short name where there is one.
    const EntryState& named = change.after ? *change.after : *change.before;
    const std::string indent(named.short_name.size(), ' ');
    if (change.kind == EntryChangeKind::RENAMED) {
      out += "    " + named.short_name + "  renamed from " + entry_name(*change.before) + " to " +
             entry_name(*change.after) + "\n";
      continue;
    }
    out += "    " + named.short_name +
           "  before: " + (change.before ? entry_text(*change.before) : std::string("none")) + "\n";
    out += "    " + indent +
           "  after:  " + (change.after ? entry_text(*change.after) : std::string("none")) + "\n";
  }
}

// Each text begins with a space because describe_run appends it straight to the place; AS_WRITTEN
// adds nothing.
const char* state_text(SectorState state) {
  switch (state) {
    case SectorState::REFUSED:
      return " (the write was refused: it did not reach the image)";
    case SectorState::UNCHANGED:
      return " (unchanged: written with the bytes it held)";
    case SectorState::UNDONE:
      return " (holds what it held before: undone)";
    case SectorState::CHANGED_SINCE:
      return " (changed since by another program; decoded as it is now)";
    case SectorState::NOT_READ:
      return " (it has changed since)";
    case SectorState::AS_WRITTEN:
      break;
  }
  return "";
}

// Sectors side by side that say the same and nothing more, gathered into
// one line: "sectors 40-47: ...", or "clusters 9-12 of \FILE" where they are
// a file's or directory's clusters side by side.
class SectorRange {
 public:
  // Whether the change goes on the range as it stands, which it then takes.
  bool extends(const SectorChange& change, const std::string& text, const std::string& details) {
    if (!first_ || !details.empty() || change.sector != last_ + 1) return false;
    // Different text is accepted only within one owner, since places such as "cluster 9 of \FILE"
    // and "cluster 10 of \FILE" differ from cluster to cluster. Without an owner the text must
    // match exactly.
    if (text != text_ && (change.owner.empty() || change.owner != owner_)) return false;
    last_ = change.sector;
    last_cluster_ = change.cluster;
    return true;
  }
  void start(const SectorChange& change, const std::string& text) {
    first_ = last_ = change.sector;
    first_cluster_ = last_cluster_ = change.cluster;
    text_ = text;
    owner_ = change.owner;
  }
  // Writes the range's line, if it holds one, and empties it.
  void end(std::string& out) {
    if (!first_) return;
    out += *first_ == last_ ? "  sector " + std::to_string(last_)
                            : "  sectors " + std::to_string(*first_) + "-" + std::to_string(last_);
    // Sectors of a single cluster share one cluster number, so they keep the first sector's text
    // rather than reading "clusters 9-9".
    if (!owner_.empty() && first_cluster_ != last_cluster_) {
      out += ": clusters " + std::to_string(first_cluster_) + "-" + std::to_string(last_cluster_) +
             " of " + owner_ + "\n";
    } else {
      out += text_ + "\n";
    }
    first_.reset();
  }

 private:
  // Empty while no range is held; the other fields count only while it is set.
  std::optional<uint64_t> first_;
  uint64_t last_ = 0;
  uint32_t first_cluster_ = 0;
  uint32_t last_cluster_ = 0;
  std::string text_;
  std::string owner_;
};

void describe_run(std::string& out, const RunChanges& changes) {
  const JournalRun& run = *changes.run;
  out += "run " + std::to_string(changes.number) + ": " +
         (run.start_lost ? std::string("its start lies in the damaged part")
                         : time_text(run.time_seconds) + ", " + run.command_line) +
         (run.undone ? " (undone)" : "") + "\n";
  out += "  " + grouped(changes.sectors.size()) +
         (changes.sectors.size() == 1 ? " sector written\n" : " sectors written\n");
  SectorRange range;
  for (const SectorChange& change : changes.sectors) {
    const std::string text = ": " + change.place + state_text(change.state);
    std::string details;
    describe_links(details, change.links);
    describe_entries(details, change.entries);
    // A true result has already moved the range's end, so this is asked once per change. Sectors
    // written as 41 then 40 do not join: only the next higher number extends a range.
    if (range.extends(change, text, details)) continue;
    // The held line covers earlier sectors, so it must go out before this sector's line or the
    // output would lose its order.
    range.end(out);
    if (details.empty()) {
      range.start(change, text);
      continue;
    }
    out += "  sector " + std::to_string(change.sector) + text + "\n" + details;
  }
  // Without this, a run whose last sectors have no details would lose their line.
  range.end(out);
}

}  // namespace

fat::Result<std::string> describe_changes(const Journal& journal, fat::BlockDevice* image) {
  auto model = model_changes(journal, image);
  if (!model) return model.failure();
  std::string out;
  for (const RunChanges& changes : model->runs) describe_run(out, changes);
  for (const JournalDamage& damage : journal.damage) {
    out += "(the journal is " + damage_text(damage) + ": what bytes " +
           std::to_string(damage.offset) + "-" + std::to_string(damage.end) +
           " recorded is not shown)\n";
  }
  if (journal.torn) out += "(the journal ends in a record torn by a cut: ignored)\n";
  if (journal.change_set) {
    out += "(a change set: nothing of it is on the image until 'folioprep apply' writes it)\n";
  }
  return out;
}

}  // namespace machine::journal
