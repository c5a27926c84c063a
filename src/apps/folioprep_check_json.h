#pragma once
// folioprep check --json: the POINTER file's state, its clusters, the
// volume's geometry and the exit status as one JSON object on one line, for
// scripts.

#include <cstdint>
#include <string>
#include <vector>

#include "machine/fat/boot_sector.h"
#include "machine/prep/pointer_prep.h"

namespace apps {

// "ready", "missing", "left_diverted" or "unusable": words a script compares.
const char* json_state_name(machine::prep::PointerState state);

// clusters: the chain that holds the POINTER file's data (from its own start
// cluster, or from the saved one when it is left diverted), empty when it is
// missing.
std::string check_json(const std::string& image, const machine::prep::PointerReport& report,
                       const std::vector<uint32_t>& clusters,
                       const machine::fat::Geometry& geometry, int status);

// The text as a JSON string, quotes included.
std::string json_string(const std::string& text);

}  // namespace apps
