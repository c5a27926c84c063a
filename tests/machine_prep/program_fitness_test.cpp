// What folioprep refuses for folioglyph's sake, at each limit's edge: a
// volume the program would refuse at start-up is never called ready.

#include "machine/prep/program_fitness.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

// A geometry inside every limit tested here, with numbers that agree: 512 root entries of 32 bytes
// fill 32 sectors, and 100 + 32 puts the data area at sector 132. Each case then moves one
// property to its edge.
machine::fat::Geometry usable_geometry() {
  machine::fat::Geometry geometry;
  geometry.bytes_per_sector = 512;
  geometry.root_entry_count = 512;
  geometry.first_root_sector = 100;
  geometry.root_sector_count = 32;
  geometry.first_data_sector = 132;
  return geometry;
}

TEST(ProgramFitness, RefusesExactlyWhatTheProgramRefuses) {
  struct Case {
    const char* name;
    void (*change)(machine::fat::Geometry&);
    const char* refusal_part;  // nullptr: taken
  };
  const Case cases[] = {
      {"usable", [](machine::fat::Geometry&) {}, nullptr},
      {"1,024-byte sectors", [](machine::fat::Geometry& g) { g.bytes_per_sector = 1024; },
       "1024 bytes"},
      {"15 root entries", [](machine::fat::Geometry& g) { g.root_entry_count = 15; }, "15 entries"},
      {"16 root entries", [](machine::fat::Geometry& g) { g.root_entry_count = 16; }, nullptr},
      {"1,600 root entries", [](machine::fat::Geometry& g) { g.root_entry_count = 1600; }, nullptr},
      {"1,601 root entries", [](machine::fat::Geometry& g) { g.root_entry_count = 1601; },
       "1601 entries"},
      {"data area at sector 65,535",
       [](machine::fat::Geometry& g) {
         // The root area moves along with the data area: 65503 + 32 = 65535, the largest sector
         // number that 16 bits hold.
         g.first_root_sector = 65503;
         g.first_data_sector = 65535;
       },
       nullptr},
      {"data area at sector 65,536",
       [](machine::fat::Geometry& g) {
         // One sector further, 65504 + 32 = 65536 no longer fits in 16 bits and is refused.
         g.first_root_sector = 65504;
         g.first_data_sector = 65536;
       },
       "below sector 65536"},
  };
  for (const Case& c : cases) {
    // Each case changes its own copy, so no earlier change carries over.
    machine::fat::Geometry geometry = usable_geometry();
    c.change(geometry);
    const std::optional<std::string> refusal = machine::prep::program_refusal(geometry);
    if (c.refusal_part == nullptr) {
      EXPECT_FALSE(refusal.has_value()) << c.name << ": " << refusal.value_or("");
    } else {
      ASSERT_TRUE(refusal.has_value()) << c.name;
      // The part searched for holds the offending number or the limit, so a refusal for some other
      // reason does not pass.
      EXPECT_NE(refusal->find(c.refusal_part), std::string::npos) << c.name << ": " << *refusal;
    }
  }
}

}  // namespace
