#pragma once
// The commands whose every step the power-cut tests cut: each a complete key
// script from the main menu back to the main menu, on a fixture volume, with
// what the command may change and how a half-done run may leave it.

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "reliability/fixture_images.h"
#include "support/outside_tools.h"

namespace reliability {

// One step that prepares the volume before the baseline is taken: a
// folioglyph run on these keys (ending with X), or an outside command whose
// "IMAGE" argument is replaced by the image's path.
struct SetupStep {
  std::string folioglyph_keys;
  std::vector<std::string> command;
};

enum class EntryPlaces : uint8_t {
  KEPT,     // the back-up's entries lie where the live ones do
  SHIFTED,  // it holds long names the live copy lacks: its entries lie further on
};

struct CutCase {
  const char* name;  // letters, digits and underscores: part of the test's name
  ImageKind image;
  std::vector<SetupStep> setup;
  std::string command_keys;             // from the main menu back to it; X is added after
  std::vector<std::string> may_change;  // tree paths (see SoundnessRules)
  std::string output_file;              // tree path of the file it writes, if any
  std::string overwritten_directory;    // DOS path of a directory written over in place, if any
  // Clusters that a write past the end of a chain allocates: a cut may leave
  // them in no file, or the FAT copies differing, as DOS would.
  uint32_t allocated_clusters = 0;
  EntryPlaces entry_places = EntryPlaces::KEPT;
  // A FAT12 entry of the overwritten directory's chain that straddles two
  // FAT sectors and is extended (see SoundnessRules).
  std::optional<uint32_t> straddling_cluster = std::nullopt;
};

const std::vector<CutCase>& cut_cases();
// The case of that name; a test failure (and the first case) when none is.
const CutCase& cut_case_named(const std::string& name);

// For test names and messages: the case's name.
void PrintTo(const CutCase& cut_case, std::ostream* out);

// Runs the setup steps on the image; false (with a test failure) when one fails.
bool run_setup(const std::vector<SetupStep>& steps, const std::string& image,
               const outside::TempDir& dir);

}  // namespace reliability
