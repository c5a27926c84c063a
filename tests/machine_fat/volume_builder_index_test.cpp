// The builder keeps what it knows of a directory from one addition to the
// next. Every sequence of steps must build the same bytes, and succeed or
// fail alike, as a builder that reads every directory afresh each time
// (asking for volume() makes it forget).

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "machine/fat/directory_entry.h"
#include "machine_fat/fat_fixtures.h"

namespace fat_test {
namespace {

using image::Floppy;
using image::VolumeBuilder;

using Step = std::function<fat::Status(VolumeBuilder&)>;

// Drops the value and keeps the outcome, so builder calls with different result types fit the one
// Step signature while the error text stays available for comparison.
template <typename T>
fat::Status status_of(const fat::Result<T>& result) {
  return result ? fat::success() : fat::Status(result.failure());
}

// Both strings are copied into the closure, because the step runs after the arguments are gone;
// the view is made at call time from the closure's own text.
Step add(std::string path, std::string text = "") {
  return [path, text](VolumeBuilder& builder) {
    return status_of(builder.add_file(path, std::string_view(text)));
  };
}

Step directory(std::string path) {
  return [path](VolumeBuilder& builder) { return status_of(builder.make_directory(path)); };
}

// A named entry written as a raw slot (no long name, no chain).
Step raw_entry(std::string directory_path, uint32_t slot, const char* name11) {
  // The bare pointer is read later for the full DIR_NAME_BYTES, so the name must outlive the step
  // and come blank-padded with no dot, as in "GHOST   TXT".
  return [directory_path, slot, name11](VolumeBuilder& builder) {
    image::DirectorySlot entry{};
    std::memcpy(entry.data() + fat::DIR_NAME, name11, fat::DIR_NAME_BYTES);
    entry[fat::DIR_ATTRIBUTE] = fat::ATTR_ARCHIVE;
    return builder.write_raw_slot(directory_path, slot, entry);
  };
}

// An empty folder puts the files in the root: stem "R" and index 3 give "\R3.TXT".
std::vector<Step> numbered_files(const std::string& folder, const std::string& stem, int count,
                                 bool long_names) {
  std::vector<Step> steps;
  for (int index = 0; index < count; ++index) {
    std::string name = long_names ? stem + " number " + std::to_string(index) + ".text"
                                  : stem + std::to_string(index) + ".TXT";
    // Indexes 0, 7, 14 and so on get four bytes and so a chain; the rest stay empty and own no
    // cluster.
    steps.push_back(add(folder + "\\" + name, index % 7 == 0 ? "data" : ""));
  }
  return steps;
}

// The parts run in order on the same pair of volumes; the split lets the lists from
// numbered_files() sit beside hand-written steps.
struct IndexCase {
  const char* name;
  Floppy floppy;
  std::vector<std::vector<Step>> parts;
};

TEST(VolumeBuilderIndex, BuildsWhatReadingEveryDirectoryAfreshBuilds) {
  // In "\H" the dot entries, ONE and TWO take slots 0 to 3, so GHOST in slot 6 lies past the end
  // entry at 4 until THREE and FOUR fill the gap. The last case asks a root of 112 entries for 120
  // files, so R112 to R119 must be refused alike.
  const IndexCase cases[] = {
      {"a directory over many clusters, aliases and refusals",
       Floppy::SIZE_1440K,
       {{directory("\\D")},
        numbered_files("\\D", "F", 40, false),
        numbered_files("\\D", "A long name", 15, true),
        {add("\\D\\F3.TXT"), add("\\D\\f3.txt"), add("\\D\\A LONG NAME NUMBER 4.TEXT"),
         add("\\D\\A long name number 4.text"), add("\\D\\ALONGN~1.TEX"), add("\\D\\NEW.TXT")}}},
      {"raw slots past the end and at it",
       Floppy::SIZE_1440K,
       {{directory("\\H"), add("\\H\\ONE.TXT"), add("\\H\\TWO.TXT"),
         raw_entry("\\H", 6, "GHOST   TXT"), add("\\H\\THREE.TXT"), add("\\H\\FOUR.TXT"),
         add("\\H\\GHOST.TXT"), add("\\H\\FIVE.TXT"), raw_entry("\\H", 9, "LATE    TXT"),
         add("\\H\\AT.END"), add("\\H\\SIX.TXT"), raw_entry("\\H", 11, "EDGE    TXT"),
         add("\\H\\SEVEN.TXT")}}},
      {"deletions, attributes and the label",
       Floppy::SIZE_720K,
       {{add("\\A.TXT", "a"), add("\\B.TXT", "b"), add("\\A long one.txt"),
         [](VolumeBuilder& b) { return b.delete_entry("\\A.TXT"); }, add("\\A.TXT", "again"),
         [](VolumeBuilder& b) { return b.delete_entry("\\A long one.txt"); },
         add("\\A long one.txt"), add("\\A LONG ONE.TXT"),
         [](VolumeBuilder& b) { return b.set_attributes("\\B.TXT", fat::ATTR_READ_ONLY); },
         add("\\B.TXT"), add("\\L.TXT"),
         [](VolumeBuilder& b) { return b.set_attributes("\\L.TXT", fat::ATTR_VOLUME_LABEL); },
         add("\\L.TXT"), [](VolumeBuilder& b) { return status_of(b.add_volume_label("DEMO")); },
         add("\\C.TXT"), directory("\\SUB"), add("\\SUB\\C.TXT"), add("\\SUB\\C.TXT")}}},
      {"the root fills up", Floppy::SIZE_360K, {numbered_files("", "R", 120, false)}},
  };
  for (const IndexCase& c : cases) {
    SCOPED_TRACE(c.name);
    MemoryVolume keeping = format_floppy(c.floppy);
    MemoryVolume afresh = format_floppy(c.floppy);
    unsigned number = 0;
    for (const std::vector<Step>& part : c.parts) {
      for (const Step& step : part) {
        SCOPED_TRACE("step " + std::to_string(number++));
        // This builder is not asked for volume() between steps, so what it has learned carries
        // over.
        fat::Status kept = step(*keeping.builder);
        (void)afresh.builder->volume();
        fat::Status fresh = step(*afresh.builder);
        // Stops at the first disagreement, since later steps would start from different volumes.
        // The message is taken from whichever side failed.
        ASSERT_EQ(kept.ok(), fresh.ok()) << (kept.ok() ? fresh.error() : kept.error());
        if (!kept.ok()) {
          EXPECT_EQ(kept.error(), fresh.error());
        }
      }
    }
    EXPECT_TRUE(keeping.device->bytes() == afresh.device->bytes()) << "the volumes differ";
    // Two builders making the same mistake would also agree byte for byte, so the outside checker
    // is asked too.
    EXPECT_TRUE(fsck_clean(*keeping.device));
  }
}

}  // namespace
}  // namespace fat_test
