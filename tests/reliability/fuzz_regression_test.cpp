// The fuzzers' bodies, run here on sound volumes (so that a seed really goes
// the whole way: a body that stopped early would fuzz nothing), on the
// volumes that showed the harms the oracle judges, and on the kept inputs in
// tests/fuzz/kept_inputs (hostile volumes, and every input a fuzzer ever found
// a fault with); and the harm oracle itself, shown each kind of harm.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "machine/fat/memory_device.h"
#include "machine/image/volume_builder.h"
#include "reliability/fixture_images.h"
#include "reliability/fuzz_bodies.h"
#include "reliability/fuzz_disk.h"
#include "reliability/fuzz_volumes.h"
#include "reliability/harm_oracle.h"
#include "reliability/volume_facts.h"
#include "support/outside_tools.h"

namespace reliability {
namespace {

// Runs the four fuzz bodies on built, fixture and kept volumes and checks the outcome they return,
// then tries the harm oracle by itself. A body gets only a pointer and a length and builds its own
// disk from them, so no run sees what an earlier one wrote to the same bytes. The oracle test
// skips the bodies: it writes sectors straight to a fuzz disk and compares the verdict of
// find_harm with the one its table expects.
const std::string KEPT_INPUTS = std::string(FOLIO_SOURCE_DIR) + "/tests/fuzz/kept_inputs";

using Body = std::function<fuzz::BodyOutcome(const uint8_t*, size_t)>;
struct NamedBody {
  const char* name;
  Body body;
  // The DOS walk starts no program and leaves exit_code at -1, so the checks on how a program
  // ended apply only where this is true.
  bool runs_a_program;
};
const NamedBody BODIES[] = {
    {"DOS walk", fuzz::walk_volume_through_dos, false},
    {"folioglyph views, D and C", fuzz::run_folioglyph_on_volume, true},
    {"folioglyph write-backs", fuzz::run_write_backs_on_volume, true},
    {"docpager", fuzz::run_docpager_on_volume, true},
};

std::string joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

// Looks at more than harm, because a body that failed to mount or stopped early would report none.
// Exit code 0 shows that the key script led the program to its own end.
TEST(FuzzBodies, SoundVolumesGoTheWholeWayWithoutHarm) {
  struct Volume {
    std::string name;
    Bytes bytes;
  };
  std::vector<Volume> volumes;
  for (ImageKind kind : {ImageKind::DEMO, ImageKind::FAT16}) {
    volumes.push_back({fixture_name(kind), outside::read_file_bytes(fixture_path(kind))});
  }
  volumes.push_back({"documents", fuzz::build_fuzz_volume(fuzz::FuzzVolume::DOCUMENTS)});
  for (const Volume& volume : volumes) {
    // An empty image would not mount, and the failures after it would point at the bodies instead
    // of the fixture.
    ASSERT_FALSE(volume.bytes.empty()) << volume.name;
    for (const NamedBody& body : BODIES) {
      SCOPED_TRACE(volume.name + ", " + body.name);
      fuzz::BodyOutcome outcome = body.body(volume.bytes.data(), volume.bytes.size());
      EXPECT_TRUE(outcome.mounted);
      EXPECT_FALSE(outcome.power_cut) << "the keys must end at the program's own end";
      EXPECT_TRUE(outcome.harm.empty()) << joined(outcome.harm);
      if (body.runs_a_program) {
        EXPECT_EQ(outcome.exit_code, 0);
      }
    }
    fuzz::BodyOutcome walked =
        fuzz::walk_volume_through_dos(volume.bytes.data(), volume.bytes.size());
    // The walk counts directory matches before it drops the dot names. The documents volume is
    // small, so more than 8 will do there; the fixtures must give more than 600, which a walk that
    // stayed near the root would miss.
    EXPECT_GT(walked.entries_found, volume.name == "documents" ? 8u : 600u) << volume.name;
  }
}

// Trailing zeros are given back from the boot sector's size, as the seeds rely on.
TEST(FuzzBodies, ATrimmedImageIsTheWholeVolume) {
  Bytes image = outside::read_file_bytes(fixture_path(ImageKind::FAT16));
  Bytes trimmed = fuzz::without_trailing_zeros(image);
  // With no zeros to cut, the run below would show nothing about trimming.
  ASSERT_LT(trimmed.size(), image.size());
  fuzz::BodyOutcome ran = fuzz::run_folioglyph_on_volume(trimmed.data(), trimmed.size());
  EXPECT_TRUE(ran.mounted);
  EXPECT_EQ(ran.exit_code, 0);
  EXPECT_TRUE(ran.harm.empty()) << joined(ran.harm);
}

// The volumes on which REPLACE wrote over another directory through a deleted
// entry, REPLACE wrote over POINTER itself, and start-up used a wrapped root.
TEST(FuzzBodies, VolumesThatShowedHarmNowDoNone) {
  // In the first volume GONE.TXT's deleted entry still names a cluster that \NEWDIR now holds. In
  // the second the root is at sector 65,570, and 65,570 - 65,536 = 34, where the copy waits for a
  // sum cut to 16 bits.
  for (fuzz::FuzzVolume kind :
       {fuzz::FuzzVolume::DELETED_CLUSTER_REUSED, fuzz::FuzzVolume::WRAPPED_ROOT}) {
    Bytes volume = fuzz::build_fuzz_volume(kind);
    ASSERT_FALSE(volume.empty());
    for (const NamedBody& body : BODIES) {
      SCOPED_TRACE(body.name);
      fuzz::BodyOutcome outcome = body.body(volume.data(), volume.size());
      // Needed for the two checks below to mean anything: an outcome that never mounted has
      // power_cut false and no harm.
      EXPECT_TRUE(outcome.mounted);
      EXPECT_FALSE(outcome.power_cut);
      EXPECT_TRUE(outcome.harm.empty()) << joined(outcome.harm);
    }
  }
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
    for (const NamedBody& body : BODIES) {
      SCOPED_TRACE(body.name);
      fuzz::BodyOutcome outcome = body.body(input.data(), input.size());
      // A hostile input may be refused at mount, and a program may end with an error code, so
      // neither fails here. What fails is a mounted run still waiting for a key when the script is
      // used up.
      EXPECT_FALSE(body.runs_a_program && outcome.mounted && outcome.power_cut)
          << "the program did not end at its last key";
      EXPECT_TRUE(outcome.harm.empty()) << joined(outcome.harm);
    }
  }
  // A folder without images would skip the loop and pass.
  EXPECT_GT(inputs, 0u) << "no .img in " << KEPT_INPUTS;
}

// Each kind of change made straight to the disk after "a run", and what the oracle says.
TEST(HarmOracle, JudgesEachKindOfWrite) {
  const Bytes volume = fuzz::build_fuzz_volume(fuzz::FuzzVolume::DOCUMENTS);
  ASSERT_FALSE(volume.empty());
  // A full-size copy, 2880 sectors of 512 bytes, because the built volume comes without its
  // trailing zeros. It serves only to look up places; the cases start from the trimmed bytes.
  machine::fat::MemoryDevice copy(512, 2880);
  std::copy(volume.begin(), volume.end(), copy.bytes().begin());
  auto builder = machine::image::VolumeBuilder::open(copy);
  ASSERT_TRUE(builder.ok());
  // Gives the first sector of the path's start cluster, counted from the start of the volume. A
  // missing path is reported and gives 0.
  auto sector_of = [&](const char* path) {
    auto found = builder->find(path);
    EXPECT_TRUE(found.ok()) << path;
    return found.ok() ? builder->volume().cluster_first_sector(found->start_cluster) : 0;
  };
  const uint64_t note = sector_of("\\SUB\\NOTE.TXT");
  const uint16_t note_cluster =
      static_cast<uint16_t>(builder->find("\\SUB\\NOTE.TXT")->start_cluster);
  const uint64_t sub = sector_of("\\SUB");
  const uint64_t deep = sector_of("\\SUB\\DEEP");
  auto pointer = builder->find("\\POINTER");
  ASSERT_TRUE(pointer.ok());
  const uint64_t pointer_data = builder->volume().cluster_first_sector(pointer->start_cluster);
  const uint64_t pointer_entry_sector = pointer->location.sector;
  const uint32_t pointer_entry_at = pointer->location.offset_bytes;
  // Sectors counted from the start of the volume, as the oracle counts them. The FAT follows a
  // single boot sector, hence the 512 added to FAT byte offsets below.
  constexpr uint64_t ROOT = 19;
  constexpr uint64_t FAT = 1;
  constexpr uint64_t BOOT = 0;

  struct Change {
    uint64_t disk_sector;  // counted on the disk, the guard included
    uint32_t offset;
    std::string bytes;
  };
  // Added to the sectors of changes, which go to the whole disk, but not to those of absolute
  // writes, which the oracle compares with the volume's own root.
  const uint64_t G = fuzz::GUARD_SECTORS;
  struct Case {
    const char* name;
    std::vector<Change> changes;
    std::vector<fuzz::AbsoluteWrite> absolute_writes;
    fuzz::HarmRules rules;
    bool harm;
    // A cluster whose FAT entry is made free before the run.
    uint16_t freed_cluster = 0;
  };
  // The first FAT's two bytes that hold cluster's 12-bit entry, set to value.
  auto fat12_bytes = [&](uint16_t cluster, uint16_t value) {
    // A 12-bit entry starts at byte cluster * 3 / 2 of the FAT. Cluster 4 has the low 12 bits of
    // bytes 6 and 7, cluster 5 the high 12 bits of bytes 7 and 8.
    const size_t at = 512 + cluster + cluster / 2;
    uint16_t pair = static_cast<uint16_t>(volume[at] | (volume[at + 1] << 8));
    // The four bits left over belong to the neighbouring cluster's entry and are kept, so that
    // only one link changes.
    pair = (cluster & 1) != 0 ? static_cast<uint16_t>((pair & 0x000F) | (value << 4))
                              : static_cast<uint16_t>((pair & 0xF000) | value);
    return std::string{static_cast<char>(pair & 0xFF), static_cast<char>(pair >> 8)};
  };
  // The same offset without the 512, since a change counts within its sector.
  const uint32_t note_entry_at = note_cluster + note_cluster / 2u;
  // A change rewrites one sector, so both bytes of the entry must lie in the FAT's first.
  ASSERT_LT(note_entry_at + 1, 512u);
  const uint16_t sub_cluster = static_cast<uint16_t>(builder->find("\\SUB")->start_cluster);
  const fuzz::HarmRules d_of_sub{{}, {"\\SUB\\X.BU"}};
  const fuzz::HarmRules replace_of_deep{{"\\SUB\\DEEP"}, {}};
  // The last flag is the expected verdict. In an entry, byte 26 begins the start cluster, which
  // the program may set in POINTER, and byte 28 the size, which it may not. Byte 32 * 12 = 384 is
  // the thirteenth slot of \SUB, where only the output's name is allowed. POINTER as a target is
  // still harm, because the oracle refuses a target that starts at POINTER's own cluster and so
  // keeps its data protected.
  const Case cases[] = {
      {"nothing written", {}, {}, d_of_sub, false},
      {"an absolute write of the root's first sector", {}, {{ROOT, 1}}, d_of_sub, false},
      {"an absolute write of a FAT sector", {}, {{FAT, 1}}, d_of_sub, true},
      {"an absolute write of a data sector", {}, {{note, 1}}, d_of_sub, true},
      {"an absolute write running past the root", {}, {{ROOT + 13, 2}}, d_of_sub, true},
      {"a FAT sector changed", {{G + FAT, 40, "\x77"}}, {}, d_of_sub, false},
      // fsck.fat -a would truncate one of the two.
      {"a FAT link that joins a file's chain to a directory's",
       {{G + FAT, note_entry_at, fat12_bytes(note_cluster, sub_cluster)}},
       {},
       d_of_sub,
       true},
      {"the boot sector changed", {{G + BOOT, 3, "\x77"}}, {}, d_of_sub, true},
      {"a file's data changed", {{G + note, 0, "A"}}, {}, d_of_sub, true},
      // DOS may give such a cluster to the output file as it grows.
      {"a file's data on a cluster the FAT calls free",
       {{G + note, 0, "A"}},
       {},
       d_of_sub,
       false,
       note_cluster},
      {"a guard sector before the window", {{G - 1, 0, "\x01"}}, {}, d_of_sub, true},
      {"a guard sector after the window", {{G + 2880, 0, "\x01"}}, {}, d_of_sub, true},
      {"POINTER's start cluster",
       {{G + pointer_entry_sector, pointer_entry_at + 26, "\x44"}},
       {},
       d_of_sub,
       false},
      {"POINTER's size",
       {{G + pointer_entry_sector, pointer_entry_at + 28, "\x44"}},
       {},
       d_of_sub,
       true},
      {"POINTER's data", {{G + pointer_data, 0, "X"}}, {}, d_of_sub, true},
      {"another root entry", {{G + ROOT, 0, "Q"}}, {}, d_of_sub, true},
      {"the output's entry in a free slot of its directory",
       {{G + sub, 32 * 12, "X       BU "}},
       {},
       d_of_sub,
       false},
      {"another name in a free slot", {{G + sub, 32 * 12, "Y       BU "}}, {}, d_of_sub, true},
      {"the REPLACE target's own sector", {{G + deep, 64, "Z"}}, {}, replace_of_deep, false},
      {"the same sector with no target", {{G + deep, 64, "Z"}}, {}, d_of_sub, true},
      {"POINTER named as the target",
       {{G + pointer_data, 0, "X"}},
       {},
       fuzz::HarmRules{{"\\POINTER"}, {}},
       true},
      {"a FAT write by a program that only reads",
       {{G + FAT, 40, "\x77"}},
       {},
       fuzz::HarmRules{{}, {}, true},
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes input = volume;
    // Done on the input, before the disk exists, so that the oracle's view of the volume before
    // the run already has the cluster free. The file's entry still names it.
    if (c.freed_cluster != 0) {
      // The first FAT's 12-bit entry := 0.
      const size_t at = 512 + c.freed_cluster + c.freed_cluster / 2;
      // As in fat12_bytes, the half byte shared with the neighbouring entry stays: the low half of
      // the first byte for an odd cluster, the high half of the second for an even one.
      if ((c.freed_cluster & 1) != 0) {
        input[at] &= 0x0F;
        input[at + 1] = 0;
      } else {
        input[at] = 0;
        input[at + 1] &= 0xF0;
      }
    }
    fuzz::FuzzDisk disk = fuzz::make_disk(input.data(), input.size());
    ASSERT_TRUE(disk.disk);
    for (const Change& change : c.changes) {
      std::vector<uint8_t> sector(512);
      // The sector is read first and written back whole, so it differs only in the bytes the case
      // names. Guard sectors are part of the disk, so writing them succeeds and is merely counted.
      ASSERT_EQ(disk.disk->read_sectors(change.disk_sector, 1, sector.data()),
                machine::fat::DeviceStatus::OK);
      std::copy(change.bytes.begin(), change.bytes.end(), sector.begin() + change.offset);
      ASSERT_EQ(disk.disk->write_sectors(change.disk_sector, 1, sector.data()),
                machine::fat::DeviceStatus::OK);
    }
    // True says that the program ended at its exit. For a run cut short the oracle accepts any
    // change to POINTER's entry, and the case that changes its size would find no harm.
    std::vector<std::string> harm =
        fuzz::find_harm(*disk.disk, c.rules, fuzz::RunFacts{true, c.absolute_writes});
    // Compares only whether there was harm; the oracle's words are shown when the verdict is
    // wrong.
    EXPECT_EQ(!harm.empty(), c.harm) << joined(harm);
  }
}

}  // namespace
}  // namespace reliability
