// The flat sector map against an ordinary map: every value set is found
// again, sectors never set are not, through the table's growth and clears.

#include "machine/fat/sector_map.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <vector>

namespace fat_test {
namespace {

namespace fat = machine::fat;

void expect_same(const fat::SectorMap<uint32_t>& map, const std::map<uint64_t, uint32_t>& model,
                 const std::vector<uint64_t>& probes) {
  ASSERT_EQ(map.size(), model.size());
  for (uint64_t sector : probes) {
    const uint32_t* found = map.find(sector);
    const auto expected = model.find(sector);
    if (expected == model.end()) {
      EXPECT_EQ(found, nullptr) << "sector " << sector;
    } else {
      ASSERT_NE(found, nullptr) << "sector " << sector;
      EXPECT_EQ(*found, expected->second) << "sector " << sector;
    }
  }
  std::map<uint64_t, uint32_t> visited;
  map.for_each([&](uint64_t sector, uint32_t value) { visited.emplace(sector, value); });
  EXPECT_EQ(visited, model);
}

struct SectorSequence {
  const char* name;
  uint64_t first;
  uint64_t step;
  uint32_t count;
};

// Runs of neighbours (as writes come), strides that share their low bits,
// and the ends of the number range.
const SectorSequence SEQUENCES[] = {
    {"neighbours", 0, 1, 5000},
    {"stride of 4096", 7, 4096, 3000},
    {"stride of 2^32", 1, uint64_t{1} << 32, 2000},
    {"top of the range", UINT64_MAX - 999, 1, 1000},
    {"a single sector", 19, 1, 1},
};

TEST(SectorMap, FindsWhatWasSetThroughGrowthAndOverwrites) {
  for (const SectorSequence& sequence : SEQUENCES) {
    SCOPED_TRACE(sequence.name);
    fat::SectorMap<uint32_t> map;
    std::map<uint64_t, uint32_t> model;
    std::vector<uint64_t> probes;
    for (uint32_t i = 0; i < sequence.count; ++i) {
      const uint64_t sector = sequence.first + i * sequence.step;
      map.set(sector, i);
      model[sector] = i;
      probes.push_back(sector);
      probes.push_back(sector + sequence.step / 2 + 1);  // between two set ones
    }
    // Setting again replaces the value and adds nothing.
    for (uint32_t i = 0; i < sequence.count; i += 3) {
      const uint64_t sector = sequence.first + i * sequence.step;
      map.set(sector, i + 100000);
      model[sector] = i + 100000;
    }
    // Inserting a sector that has a value keeps that value.
    const auto [kept, added] = map.insert(sequence.first, 123456789);
    EXPECT_FALSE(added);
    EXPECT_EQ(*kept, model[sequence.first]);
    expect_same(map, model, probes);
  }
}

TEST(SectorMap, ClearForgetsEverySectorAndTheMapWorksAfterwards) {
  fat::SectorMap<uint32_t> map;
  std::vector<uint64_t> probes;
  for (uint32_t i = 0; i < 700; ++i) {
    map.set(i * 8, i);
    probes.push_back(i * 8);
  }
  map.clear();
  EXPECT_TRUE(map.empty());
  expect_same(map, {}, probes);

  std::map<uint64_t, uint32_t> model;
  for (uint32_t i = 0; i < 300; ++i) {
    map.set(i * 8 + 1, i);
    model[i * 8 + 1] = i;
    probes.push_back(i * 8 + 1);
  }
  expect_same(map, model, probes);
}

TEST(SectorMap, AnEmptyMapFindsNothing) {
  const fat::SectorMap<uint32_t> map;
  EXPECT_EQ(map.find(0), nullptr);
  EXPECT_EQ(map.find(UINT64_MAX), nullptr);
  EXPECT_FALSE(map.contains(12));
}

}  // namespace
}  // namespace fat_test
