// The fuzzers' two bodies, run here on sound volumes (so that a seed really
// goes the whole way: a body that stopped early would fuzz nothing) and on
// the kept inputs in tests/fuzz/kept_inputs: hostile volumes made from the
// demo volume, and every input a fuzzer ever found a fault with.

#include <gtest/gtest.h>

#include <filesystem>

#include "reliability/fixture_images.h"
#include "reliability/fuzz_bodies.h"
#include "reliability/volume_facts.h"
#include "support/outside_tools.h"

namespace reliability {
namespace {

const std::string KEPT_INPUTS = std::string(FOLIO_SOURCE_DIR) + "/tests/fuzz/kept_inputs";

TEST(FuzzBodies, SoundVolumesGoTheWholeWay) {
  for (ImageKind kind : {ImageKind::DEMO, ImageKind::FAT16}) {
    Bytes image = outside::read_file_bytes(fixture_path(kind));
    ASSERT_FALSE(image.empty()) << fixture_name(kind);
    fuzz::BodyOutcome walked = fuzz::walk_volume_through_dos(image.data(), image.size());
    EXPECT_TRUE(walked.mounted) << fixture_name(kind);
    EXPECT_GT(walked.entries_found, 600u) << fixture_name(kind);
    EXPECT_FALSE(walked.power_cut) << fixture_name(kind);

    // The demo volume has no \SUB: its D and C fail at the path and come back to the menu.
    fuzz::BodyOutcome ran = fuzz::run_folioglyph_on_volume(image.data(), image.size());
    EXPECT_TRUE(ran.mounted) << fixture_name(kind);
    EXPECT_FALSE(ran.power_cut) << fixture_name(kind) << ": the script ended at X";
    EXPECT_EQ(ran.exit_code, 0) << fixture_name(kind);
  }
}

// Trailing zeros are given back from the boot sector's size, as the seeds rely on.
TEST(FuzzBodies, ATrimmedImageIsTheWholeVolume) {
  Bytes image = outside::read_file_bytes(fixture_path(ImageKind::FAT16));
  size_t end = image.size();
  while (end > 512 && image[end - 1] == 0) --end;
  ASSERT_LT(end, image.size());
  fuzz::BodyOutcome ran = fuzz::run_folioglyph_on_volume(image.data(), end);
  EXPECT_TRUE(ran.mounted);
  EXPECT_EQ(ran.exit_code, 0);
}

TEST(FuzzBodies, KeptInputsRunClean) {
  // A missing folder is a fault of the test, not a pass.
  ASSERT_TRUE(std::filesystem::is_directory(KEPT_INPUTS)) << KEPT_INPUTS;
  size_t inputs = 0;
  for (const auto& entry : std::filesystem::directory_iterator(KEPT_INPUTS)) {
    if (entry.path().extension() != ".img") continue;
    ++inputs;
    SCOPED_TRACE(entry.path().filename().string());
    Bytes input = outside::read_file_bytes(entry.path().string());
    fuzz::walk_volume_through_dos(input.data(), input.size());
    fuzz::BodyOutcome ran = fuzz::run_folioglyph_on_volume(input.data(), input.size());
    EXPECT_FALSE(ran.mounted && ran.power_cut) << "the program did not end at X";
  }
  EXPECT_GT(inputs, 0u) << "no .img in " << KEPT_INPUTS;
}

}  // namespace
}  // namespace reliability
