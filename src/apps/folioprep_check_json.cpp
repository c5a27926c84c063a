/*
 * Builds the JSON report by appending to one string, from facts the caller has already gathered;
 * it reads no image itself. The pointer object varies with the state, while the volume object has
 * the same fields in every report. Free text goes through json_text, and numbers go through
 * add_number.
 */
#include "apps/folioprep_check_json.h"

#include "machine/journal/change_report.h"

namespace apps {
namespace {

// Adds "name": value without a comma, so the caller puts the separator first. The name is not
// escaped and has to be a plain literal.
void add_number(std::string& json, const char* name, uint64_t value) {
  json += '"';
  json += name;
  json += "\": ";
  json += std::to_string(value);
}

}  // namespace

const char* json_state_name(machine::prep::PointerState state) {
  switch (state) {
    case machine::prep::PointerState::READY:
      return "ready";
    case machine::prep::PointerState::MISSING:
      return "missing";
    case machine::prep::PointerState::LEFT_DIVERTED:
      return "left_diverted";
    case machine::prep::PointerState::UNUSABLE:
      return "unusable";
  }
  // Reached only by a value outside the enumeration. Without a default case, a compiler can warn
  // when a new state has no word here.
  return "unknown";
}

std::string check_json(const std::string& image, const machine::prep::PointerReport& report,
                       const std::vector<uint32_t>& clusters,
                       const machine::fat::Geometry& geometry, int status) {
  std::string json = "{\"image\": " + machine::journal::json_text(image) + ", ";
  add_number(json, "status", static_cast<uint64_t>(status));
  json += ", \"pointer\": {\"state\": \"";
  json += json_state_name(report.state);
  json += '"';
  // A missing file has no entry to describe, so its object is just {"state": "missing"}; a script
  // has to read state before it looks for the other fields.
  if (report.state != machine::prep::PointerState::MISSING) {
    json += ", ";
    add_number(json, "start_cluster", report.start_cluster);
    json += ", ";
    add_number(json, "saved_cluster", report.saved_cluster);
    json += ", ";
    add_number(json, "size_bytes", report.size_bytes);
    json += ", \"clusters\": [";
    // Clusters 5, 6 and 9 give [5, 6, 9], and an empty chain gives [].
    for (size_t index = 0; index < clusters.size(); ++index) {
      if (index != 0) json += ", ";
      json += std::to_string(clusters[index]);
    }
    json += ']';
  }
  if (report.state == machine::prep::PointerState::UNUSABLE) {
    json += ", \"problem\": " + machine::journal::json_text(report.problem);
  }
  json += "}, \"volume\": {\"fat_type\": \"";
  json += machine::fat::fat_type_name(geometry.fat_type);
  json += "\"";
  // The rows are printed in this order under these names. Each value is widened to 64 bits so that
  // one loop can print them all.
  const struct {
    const char* name;
    uint64_t value;
  } fields[] = {
      {"bytes_per_sector", geometry.bytes_per_sector},
      {"sectors_per_cluster", geometry.sectors_per_cluster},
      {"reserved_sectors", geometry.reserved_sectors},
      {"fat_count", geometry.fat_count},
      {"sectors_per_fat", geometry.sectors_per_fat},
      {"root_entry_count", geometry.root_entry_count},
      {"total_sectors", geometry.total_sectors},
      {"hidden_sectors", geometry.hidden_sectors},
      {"first_root_sector", geometry.first_root_sector},
      {"first_data_sector", geometry.first_data_sector},
      {"cluster_count", geometry.cluster_count},
      {"cluster_size_bytes", geometry.cluster_size_bytes},
  };
  for (const auto& field : fields) {
    json += ", ";
    add_number(json, field.name, field.value);
  }
  // The first brace closes volume, the second the whole object, and the newline ends the line a
  // script reads.
  json += "}}\n";
  return json;
}

}  // namespace apps
