// The directory walk on a volume made by mkfs.fat and mtools, in the real
// machine: the path cases as one table, judged by the test's own reader of
// the image and by mdir.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "disk/walk_on_volume.h"

namespace walk_volume {
namespace {

using namespace std::string_literals;
using folioglyph::FLAG_CLEAR;
using folioglyph::FLAG_TRUE;
using Ended = WalkOnVolume::Ended;

enum class Outcome { ROOT, FOUND, NOT_FOUND, FORMAT_ERROR };
// The count DOS gives: that of mdir for the target, or none at all (a count
// taken on another drive, or a pattern DOS reads differently from the walk).
enum class Count { AS_MDIR, ZERO, NOT_TAKEN };

struct PathCase {
  std::string start_directory;
  std::string typed;
  std::string complete_path;  // empty: refused before it is shown
  std::string find_pattern;   // empty: no count
  Outcome outcome;
  std::string target = "";  // FOUND: the directory (or file) reached
  Count count = Count::NOT_TAKEN;
};

class DirWalkOnVolume : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(WalkImage::get().built()); }
};

void run_case(const PathCase& c) {
  SCOPED_TRACE("in "s + c.start_directory + ", typed \"" + c.typed + "\"");
  WalkOnVolume walk(c.start_directory);
  ASSERT_TRUE(walk.ready());
  folioglyph::Program& program = walk.program();
  fat_image::Image before = walk.image();
  uint16_t pointer_cluster = before.entry("\\", "POINTER")->start_cluster;

  Ended ended = walk.walk(c.typed);
  folioglyph::DirWalk& dir_walk = program.dir_walk;
  EXPECT_EQ(std::string(dir_walk.complete_path.data()), c.complete_path);
  EXPECT_EQ(std::string(dir_walk.find_pattern.data()), c.find_pattern);
  std::string screen = walk.screen_text();
  EXPECT_EQ(screen.find(" Complete Format: ") != std::string::npos, !c.complete_path.empty())
      << screen;
  fat_image::Image now = walk.image();
  uint16_t on_disk = now.entry("\\", "POINTER")->start_cluster;

  switch (c.outcome) {
    case Outcome::ROOT:
      ASSERT_EQ(ended, Ended::RETURNED) << screen;
      EXPECT_EQ(program.command_state.root_target, FLAG_TRUE);
      EXPECT_EQ(program.blocks.read_length, 224 * 32);
      EXPECT_EQ(std::memcmp(program.blocks.read_buffer, now.root_area().data(), 224 * 32), 0);
      EXPECT_EQ(walk.dos().absolute_writes, 0u) << "not diverted";
      break;
    case Outcome::FOUND: {
      ASSERT_EQ(ended, Ended::RETURNED) << screen;
      size_t split = c.target.find_last_of('\\');
      std::optional<fat_image::RawEntry> entry =
          now.entry(split == 0 ? "\\" : c.target.substr(0, split), c.target.substr(split + 1));
      ASSERT_TRUE(entry);
      EXPECT_EQ(dir_walk.found_cluster, entry->start_cluster);
      EXPECT_EQ(on_disk, entry->start_cluster) << "POINTER points at the target";
      EXPECT_EQ(program.pointer_file.pointer_open, FLAG_TRUE);
      std::vector<uint8_t> bytes = now.chain_bytes(entry->start_cluster);
      // A file's clusters too are read up to POINTER's size, not the file's.
      size_t first_block = std::min<size_t>(bytes.size(), folioglyph::POINTER_BLOCK_SIZE);
      EXPECT_EQ(program.blocks.read_length, first_block);
      EXPECT_EQ(std::memcmp(program.blocks.read_buffer, bytes.data(), first_block), 0);
      break;
    }
    case Outcome::NOT_FOUND:
      ASSERT_EQ(ended, Ended::ABANDONED);
      EXPECT_NE(screen.find("Did NOT located the directory you wanted"), std::string::npos)
          << screen;
      EXPECT_EQ(program.pointer_file.pointer_open, FLAG_CLEAR);
      break;
    case Outcome::FORMAT_ERROR:
      ASSERT_EQ(ended, Ended::ABANDONED);
      EXPECT_NE(screen.find("Error in the format"), std::string::npos) << screen;
      EXPECT_EQ(walk.dos().absolute_writes, 0u);
      break;
  }
  switch (c.count) {
    case Count::AS_MDIR:
      EXPECT_EQ(program.command_state.entry_count,
                outside::mdir_entries(WalkImage::get().path(), c.target).size());
      break;
    case Count::ZERO:
    case Count::NOT_TAKEN:
      EXPECT_EQ(program.command_state.entry_count, 0);
      break;
  }
  // The next pass's reset points POINTER home again.
  program.reset_command_state();
  EXPECT_EQ(walk.image().entry("\\", "POINTER")->start_cluster, pointer_cluster);
}

TEST_F(DirWalkOnVolume, TypedLinesReachTheDirectoriesOfTheImage) {
  const PathCase cases[] = {
      {"\\WORK", "\\", "C:\\", "", Outcome::ROOT},
      {"\\", "C:", "C:\\", "", Outcome::ROOT},
      {"\\WORK", "C:", "C:\\WORK\\", "C:*.*", Outcome::FOUND, "\\WORK", Count::AS_MDIR},
      {"\\WORK", "   ", "C:\\WORK\\", "*.*", Outcome::FOUND, "\\WORK", Count::AS_MDIR},
      // The count is taken on drive A, which this machine does not have.
      {"\\WORK", "a:\\dos", "C:\\DOS", "A:\\DOS\\*.*", Outcome::FOUND, "\\DOS", Count::ZERO},
      {"\\WORK", "docs", "C:\\WORK\\DOCS", "DOCS\\*.*", Outcome::FOUND, "\\WORK\\DOCS",
       Count::AS_MDIR},
      {"\\WORK", "my docs", "C:\\WORK\\MYDOCS", "MYDOCS\\*.*", Outcome::FOUND, "\\WORK\\MYDOCS",
       Count::AS_MDIR},
      {"\\", "sub\\", "C:\\SUB\\", "SUB\\*.*", Outcome::FOUND, "\\SUB", Count::AS_MDIR},
      {"\\", "\\SUB\\\\X", "C:\\SUB\\\\X", "", Outcome::NOT_FOUND},
      {"\\WORK", ".", "C:\\WORK\\.", "", Outcome::NOT_FOUND},
      {"\\WORK", "..", "C:\\WORK\\..", "", Outcome::NOT_FOUND},
      // DOS cuts the typed name to LONGDIRN and finds nothing to count.
      {"\\", "LONGDIRNAM", "C:\\LONGDIRNAM", "LONGDIRNAM\\*.*", Outcome::FOUND, "\\LONGDIRN.AM",
       Count::ZERO},
      {"\\", "\\work\\docs\\archive", "C:\\WORK\\DOCS\\ARCHIVE", "\\WORK\\DOCS\\ARCHIVE\\*.*",
       Outcome::FOUND, "\\WORK\\DOCS\\ARCHIVE", Count::AS_MDIR},
      {"\\", "\\BIG\\LEVEL2\\LEVEL3", "C:\\BIG\\LEVEL2\\LEVEL3", "\\BIG\\LEVEL2\\LEVEL3\\*.*",
       Outcome::FOUND, "\\BIG\\LEVEL2\\LEVEL3", Count::AS_MDIR},
      {"\\", "\\EDGE\\MISSING", "C:\\EDGE\\MISSING", "", Outcome::NOT_FOUND},
      {"\\", "\\WORK\\NOTES.TXT", "C:\\WORK\\NOTES.TXT", "\\WORK\\NOTES.TXT\\*.*", Outcome::FOUND,
       "\\WORK\\NOTES.TXT", Count::ZERO},
      {"\\", "\\" + std::string(74, 'A'), "C:\\" + std::string(74, 'A'), "", Outcome::NOT_FOUND},
      {"\\", "\\" + std::string(75, 'A'), "", "", Outcome::FORMAT_ERROR},
  };
  for (const PathCase& c : cases) run_case(c);
}

TEST_F(DirWalkOnVolume, EachLevelIsOneDivertAndAsManyBlocksAsItTakes) {
  struct Case {
    std::string typed;
    unsigned diverts;
    std::vector<uint16_t> pointer_reads;
  };
  const Case cases[] = {
      {"\\WORK\\DOCS\\ARCHIVE", 3, {512, 512, 512}},
      // The 700th of 800 entries lies in the second block at both levels.
      {"\\BIG\\LEVEL2\\LEVEL3", 3, {19200, 6400, 19200, 6400, 512}},
      // Two full blocks, then one more read that returns nothing.
      {"\\EDGE\\MISSING", 1, {19200, 19200, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    WalkOnVolume walk("\\");
    ASSERT_TRUE(walk.ready());
    walk.walk(c.typed);
    EXPECT_EQ(walk.dos().absolute_writes, c.diverts);
    EXPECT_EQ(walk.dos().pointer_reads, c.pointer_reads);
  }
}

}  // namespace
}  // namespace walk_volume
