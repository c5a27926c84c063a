// The journal fuzzer's body on chosen inputs: every choice of runs, image
// and --force on the sound journal gives the truth back, and mutations of
// each kind (a flipped byte, checksums remade after it, a cut, a changed
// image) leave undo exact or a refusal.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "reliability/journal_fuzz_body.h"

namespace reliability {
namespace {

std::string joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

constexpr uint8_t REMAKE_CHECKSUMS = 0x20;
constexpr uint8_t CUT = 0x40;
constexpr uint8_t CHANGED_IMAGE = 3 << 3;
constexpr uint8_t IN_IMAGE = 1;

TEST(JournalFuzzBody, EveryChoiceOnTheSoundJournalGivesTheVolumeBack) {
  for (unsigned choice = 0; choice < 0x20; ++choice) {
    const uint8_t input[] = {static_cast<uint8_t>(choice)};
    EXPECT_EQ(joined(fuzz::run_journal_input(input, sizeof input)), "") << "choice " << choice;
  }
}

TEST(JournalFuzzBody, MutatedJournalsAndImagesLeaveUndoExactOrRefused) {
  std::vector<std::vector<uint8_t>> inputs;
  // The header's layout fields, with its checksum remade.
  for (unsigned place = 8; place < 112; place += 3) {
    for (uint8_t mask : {uint8_t{0x01}, uint8_t{0x10}, uint8_t{0xFF}}) {
      inputs.push_back({REMAKE_CHECKSUMS, 0, 0, static_cast<uint8_t>(place), 0, mask, 0});
    }
  }
  for (unsigned place = 0; place < 6000; place += 97) {
    const auto low = static_cast<uint8_t>(place), high = static_cast<uint8_t>(place >> 8);
    for (uint8_t choice : {uint8_t{0}, uint8_t{3}, uint8_t{3 | 4}}) {
      inputs.push_back({choice, 0, 0, low, high, 0x10, 0});
      inputs.push_back({static_cast<uint8_t>(choice | REMAKE_CHECKSUMS), 0, 0, low, high, 0x01, 0});
      inputs.push_back({static_cast<uint8_t>(choice | CUT), low, high});
      inputs.push_back({static_cast<uint8_t>(choice | CUT | REMAKE_CHECKSUMS), low, high, low,
                        high, 0x80, 0});
      inputs.push_back({static_cast<uint8_t>(choice | CHANGED_IMAGE), 0, 0, low, high, 0x04,
                        IN_IMAGE});
    }
  }
  for (const auto& input : inputs) {
    const std::vector<std::string> harm = fuzz::run_journal_input(input.data(), input.size());
    ASSERT_TRUE(harm.empty()) << "input " << ::testing::PrintToString(input) << "\n"
                              << joined(harm);
  }
}

}  // namespace
}  // namespace reliability
