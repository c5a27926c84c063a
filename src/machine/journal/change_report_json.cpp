/*
 * Renders the change model as JSON Lines, one object per run and a closing one for the journal.
 * describe_changes_json takes the model from model_changes, returns its failure before writing
 * anything, and joins the strings its helpers build: sector_json for a sector, which calls
 * entry_json for both sides of an entry change. Sectors are listed one by one, not gathered into
 * ranges as in the text report.
 */
#include <cstdio>

#include "machine/journal/change_model.h"
#include "machine/journal/change_report.h"

namespace machine::journal {

std::string json_text(const std::string& text) {
  std::string out(1, '"');
  // Unsigned matters: where char is signed, bytes from 0x80 up would be negative, pass the 0x20
  // test and be escaped as control bytes.
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
      out += escaped;
    } else {
      out += static_cast<char>(c);
    }
  }
  out += '"';
  return out;
}

namespace {

// Scripts read these words, so changing one changes the output format. AS_WRITTEN is named here,
// though the text report leaves it blank.
const char* state_name(SectorState state) {
  switch (state) {
    case SectorState::AS_WRITTEN:
      return "as written";
    case SectorState::REFUSED:
      return "refused";
    case SectorState::UNCHANGED:
      return "unchanged";
    case SectorState::UNDONE:
      return "undone";
    case SectorState::CHANGED_SINCE:
      return "changed since";
    case SectorState::NOT_READ:
      return "not read";
  }
  return "";
}

const char* change_name(EntryChangeKind kind) {
  switch (kind) {
    case EntryChangeKind::ADDED:
      return "added";
    case EntryChangeKind::REMOVED:
      return "removed";
    case EntryChangeKind::CHANGED:
      return "changed";
    case EntryChangeKind::RENAMED:
      return "renamed";
  }
  return "";
}

// null stands for the missing side: before of an added entry, after of a removed one. Attributes
// are decimal here, so 20h comes out as 32.
std::string entry_json(const std::optional<EntryState>& entry) {
  if (!entry) return "null";
  return "{\"short_name\":" + json_text(entry->short_name) +
         ",\"long_name\":" + json_text(entry->long_name) +
         ",\"attributes\":" + std::to_string(entry->attributes) +
         ",\"cluster\":" + std::to_string(entry->cluster) +
         ",\"size\":" + std::to_string(entry->size) + "}";
}

// When "decoded" is false, both arrays are empty because the bytes left are not known, not because
// nothing changed.
std::string sector_json(const SectorChange& change) {
  std::string out = "{\"sector\":" + std::to_string(change.sector) +
                    ",\"place\":" + json_text(change.place) +
                    ",\"owner\":" + json_text(change.owner) +
                    ",\"state\":" + json_text(state_name(change.state)) +
                    ",\"decoded\":" + (change.decoded ? "true" : "false") + ",\"links\":[";
  for (size_t index = 0; index < change.links.size(); ++index) {
    const LinkChange& link = change.links[index];
    if (index > 0) out += ',';
    // Both sides stay strings even for a cluster number ("57"), as the same field can hold "free",
    // "end" or "bad".
    out += "{\"cluster\":" + std::to_string(link.cluster) +
           ",\"before\":" + json_text(link.before) + ",\"after\":" + json_text(link.after) + "}";
  }
  out += "],\"entries\":[";
  for (size_t index = 0; index < change.entries.size(); ++index) {
    const EntryChange& entry = change.entries[index];
    if (index > 0) out += ',';
    out += "{\"change\":" + json_text(change_name(entry.kind)) +
           ",\"before\":" + entry_json(entry.before) + ",\"after\":" + entry_json(entry.after) +
           "}";
  }
  return out + "]}";
}

}  // namespace

fat::Result<std::string> describe_changes_json(const Journal& journal, fat::BlockDevice* image) {
  auto model = model_changes(journal, image);
  if (!model) return model.failure();
  std::string out;
  for (const RunChanges& changes : model->runs) {
    const JournalRun& run = *changes.run;
    // The time and command line are written even when "start_lost" is true, where the text report
    // leaves them out. "marked_undone" is the journal's own mark, separate from each sector's
    // state.
    out += "{\"run\":" + std::to_string(changes.number) +
           ",\"time\":" + std::to_string(run.time_seconds) +
           ",\"program\":" + json_text(run.program) +
           ",\"command_line\":" + json_text(run.command_line) +
           ",\"start_lost\":" + (run.start_lost ? "true" : "false") +
           ",\"marked_undone\":" + (run.undone ? "true" : "false") + ",\"sectors\":[";
    for (size_t index = 0; index < changes.sectors.size(); ++index) {
      if (index > 0) out += ',';
      out += sector_json(changes.sectors[index]);
    }
    // json_text escapes line breaks inside strings, so this newline is the only one in a run's
    // object and each line parses alone.
    out += "]}\n";
  }
  // "change_set" appears only when true; its absence means false.
  out += "{\"journal\":{\"format_version\":" + std::to_string(journal.format_version) +
         (journal.change_set ? ",\"change_set\":true" : "") +
         ",\"torn\":" + (journal.torn ? "true" : "false") + ",\"damage\":[";
  for (size_t index = 0; index < journal.damage.size(); ++index) {
    const JournalDamage& damage = journal.damage[index];
    if (index > 0) out += ',';
    out += "{\"offset\":" + std::to_string(damage.offset) +
           ",\"end\":" + std::to_string(damage.end) +
           ",\"first_run\":" + std::to_string(damage.first_run) +
           ",\"last_run\":" + std::to_string(damage.last_run) + "}";
  }
  return out + "]}}\n";
}

}  // namespace machine::journal
