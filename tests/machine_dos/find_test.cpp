// find first / find next: DOS's attribute-mask rules, patterns, and the
// stop at a directory's first never-used entry.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dos_machine.h"
#include "machine/fat/directory_entry.h"

namespace machine::dos {
namespace {

using platform::DosError;
using testing::DosMachine;
using testing::with_attributes;

// A volume whose root holds one entry of each kind the mask rules tell apart. The builder is open
// until start(), so a test can still change raw entries before DOS mounts the volume.
class Find : public ::testing::Test {
 protected:
  // The order matters: found() returns directory order, and the expected lists below are written
  // in it.
  void SetUp() override {
    volume_ = testing::memory_floppy();
    image::VolumeBuilder& builder = *volume_.builder;
    ASSERT_TRUE(builder.add_volume_label("LABEL"));
    ASSERT_TRUE(builder.add_file("\\PLAIN.TXT", "p"));
    ASSERT_TRUE(builder.add_file("\\FIXED.TXT", "f", with_attributes(fat::ATTR_READ_ONLY)));
    ASSERT_TRUE(builder.add_file("\\SECRET.TXT", "s", with_attributes(fat::ATTR_HIDDEN)));
    ASSERT_TRUE(builder.add_file("\\KERNEL.SYS", "k", with_attributes(fat::ATTR_SYSTEM)));
    ASSERT_TRUE(builder.add_file("\\GONE.TXT", "g"));
    // Leaves an erased entry in the middle of the root, which a search has to step over rather
    // than stop at.
    ASSERT_TRUE(builder.delete_entry("\\GONE.TXT").ok());
    ASSERT_TRUE(builder.make_directory("\\DOCS"));
    ASSERT_TRUE(builder.make_directory("\\HIDDIR", with_attributes(fat::ATTR_HIDDEN)));
    ASSERT_TRUE(builder.add_file("\\A long name.text", "l"));  // ALONGN~1.TEX, with long entries
    ASSERT_TRUE(builder.add_file("\\NOEXT", "n"));
    // Behind "." and ".." these three files take slots 2, 3 and 4 of DOCS; the test of the end
    // entry counts on that.
    ASSERT_TRUE(builder.add_file("\\DOCS\\ONE.DOC", "1"));
    ASSERT_TRUE(builder.add_file("\\DOCS\\TWO.DOC", "2"));
    ASSERT_TRUE(builder.add_file("\\DOCS\\THREE.TXT", "3"));
  }

  // Drops the builder and then mounts, so no test may use volume_.builder after this call.
  void start(MachineConfig config = testing::test_config()) {
    volume_.builder.reset();
    machine_ = DosMachine::on_device(*volume_.device, config);
    ASSERT_TRUE(machine_);
  }

  // Every name find gives for the pattern and mask, in order.
  std::vector<std::string> found(const char* pattern, uint8_t mask) {
    std::vector<std::string> names;
    DosServices& dos = machine_->dos();
    // Any error ends the loop, so a missing path gives an empty list just as a search without
    // matches does.
    for (DosError error = dos.find_first(pattern, mask); error == DosError::NONE;
         error = dos.find_next()) {
      names.push_back(display_name(dos.last_found()->name));
    }
    return names;
  }

  // Declared before machine_, so it is destroyed after it: the machine works on this volume's
  // device.
  testing::MemoryVolume volume_;
  std::unique_ptr<DosMachine> machine_;
};

using Names = std::vector<std::string>;

TEST_F(Find, AttributeMaskRules) {
  start();
  // The hidden, system and directory bits each add entries to the ordinary ones; 0x01 and 0x20
  // change nothing, and FIXED.TXT is found without the read-only bit. HIDDIR carries two
  // attributes, so it needs both bits: 0x02 or 0x10 alone leaves it out, 0x12 finds it.
  const std::pair<uint8_t, Names> cases[] = {
      {0x00, {"PLAIN.TXT", "FIXED.TXT", "ALONGN~1.TEX", "NOEXT"}},
      {0x01, {"PLAIN.TXT", "FIXED.TXT", "ALONGN~1.TEX", "NOEXT"}},
      {0x20, {"PLAIN.TXT", "FIXED.TXT", "ALONGN~1.TEX", "NOEXT"}},
      {0x02, {"PLAIN.TXT", "FIXED.TXT", "SECRET.TXT", "ALONGN~1.TEX", "NOEXT"}},
      {0x04, {"PLAIN.TXT", "FIXED.TXT", "KERNEL.SYS", "ALONGN~1.TEX", "NOEXT"}},
      {0x10, {"PLAIN.TXT", "FIXED.TXT", "DOCS", "ALONGN~1.TEX", "NOEXT"}},
      {0x12, {"PLAIN.TXT", "FIXED.TXT", "SECRET.TXT", "DOCS", "HIDDIR", "ALONGN~1.TEX", "NOEXT"}},
      {0x16,
       {"PLAIN.TXT", "FIXED.TXT", "SECRET.TXT", "KERNEL.SYS", "DOCS", "HIDDIR", "ALONGN~1.TEX",
        "NOEXT"}},
      // A volume label is never found, whatever the mask.
      {0x08, {"PLAIN.TXT", "FIXED.TXT", "ALONGN~1.TEX", "NOEXT"}},
  };
  for (const auto& [mask, expected] : cases) {
    // The cast matters, since a uint8_t would be printed as a character.
    EXPECT_EQ(found("*.*", mask), expected) << "mask " << std::hex << int(mask);
  }
}

TEST_F(Find, PatternsAndDirectories) {
  MachineConfig config = testing::test_config();
  // Patterns without a leading backslash are searched from here.
  config.start_directory = "\\DOCS";
  start(config);
  const std::pair<const char*, Names> cases[] = {
      {"*.*", {".", "..", "ONE.DOC", "TWO.DOC", "THREE.TXT"}},
      {"*.DOC", {"ONE.DOC", "TWO.DOC"}},
      {"T*.*", {"TWO.DOC", "THREE.TXT"}},
      {"???.*", {".", "..", "ONE.DOC", "TWO.DOC"}},
      {"two.doc", {"TWO.DOC"}},
      {"..", {".."}},
      {"..\\*", {"DOCS", "HIDDIR", "NOEXT"}},
      {"C:\\DOCS", {"DOCS"}},
      {"\\DOCS\\ONE.DOCUMENT", {"ONE.DOC"}},
      {"\\*.SYS", {"KERNEL.SYS"}},
      {"\\LABEL", {}},
      {"\\GONE.TXT", {}},
      {"\\NOPE\\*.*", {}},
  };
  for (const auto& [pattern, expected] : cases) {
    // 0x16 lets hidden, system and directory entries through, so a list that comes out empty is
    // not the mask's doing.
    EXPECT_EQ(found(pattern, 0x16), expected) << "pattern \"" << pattern << "\"";
  }
}

TEST_F(Find, ErrorsAndTheEndOfASearch) {
  start();
  DosServices& dos = machine_->dos();
  // No search has been started yet, and the answer is the same as at the end of one.
  EXPECT_EQ(dos.find_next(), DosError::NO_MORE_FILES);
  EXPECT_EQ(dos.find_first("\\NOPE\\*.*", 0x16), DosError::PATH_NOT_FOUND);
  // A file in the place of a directory counts as a missing path.
  EXPECT_EQ(dos.find_first("\\PLAIN.TXT\\*.*", 0x16), DosError::PATH_NOT_FOUND);
  EXPECT_EQ(dos.find_first("D:*.*", 0x16), DosError::INVALID_DRIVE);
  // "+" is not allowed in an 8.3 name; the search fails as a bad path, not as one without matches.
  EXPECT_EQ(dos.find_first("\\A+B", 0x16), DosError::PATH_NOT_FOUND);
  EXPECT_EQ(dos.find_first("\\NOSUCH.*", 0x16), DosError::NO_MORE_FILES);
  EXPECT_EQ(dos.find_first("\\DOCS\\", 0x16), DosError::NO_MORE_FILES);
  ASSERT_EQ(dos.find_first("\\DOCS\\ONE.DOC", 0), DosError::NONE);
  EXPECT_EQ(dos.last_found()->size_bytes, 1u);
  EXPECT_EQ(dos.find_next(), DosError::NO_MORE_FILES);
  // The end of a search stays the end, however often it is asked for.
  EXPECT_EQ(dos.find_next(), DosError::NO_MORE_FILES);
}

TEST_F(Find, TheSearchStopsAtTheFirstNeverUsedEntry) {
  // An entry that lies after an end entry is not in the directory for DOS.
  image::DirectorySlot end{};
  // Counting from 0, slot 3 is TWO.DOC. The zeroed entry replaces it, and a first byte of 0 marks
  // the end of the directory.
  ASSERT_TRUE(volume_.builder->write_raw_slot("\\DOCS", 3, end).ok());
  auto stray = volume_.builder->read_raw_slot("\\DOCS", 4);
  // Makes sure that THREE.TXT still lies behind the end entry; otherwise the test would pass
  // without showing anything. Names on the disk are 11 bytes, padded with spaces and without a
  // dot.
  ASSERT_TRUE(stray && std::string(stray->begin(), stray->begin() + 11) == "THREE   TXT");
  start();
  EXPECT_EQ(found("\\DOCS\\*.*", 0x16), (Names{".", "..", "ONE.DOC"}));
  EXPECT_EQ(machine_->dos().open_file("\\DOCS\\THREE.TXT", platform::OpenAccess::READ).error,
            DosError::FILE_NOT_FOUND);
  // A new entry takes the end entry's slot.
  EXPECT_EQ(machine_->write_all("\\DOCS\\NEW.TXT", {'x'}), DosError::NONE);
  // With the end entry overwritten, the old entry in slot 4 is part of the directory again.
  EXPECT_EQ(found("\\DOCS\\*.*", 0x16), (Names{".", "..", "ONE.DOC", "NEW.TXT", "THREE.TXT"}));
}

TEST_F(Find, FindNextSeesAnAbsoluteWriteMadeDuringTheSearch) {
  start();
  DosServices& dos = machine_->dos();
  ASSERT_EQ(dos.find_first("\\*.TXT", 0), DosError::NONE);
  EXPECT_EQ(display_name(dos.last_found()->name), "PLAIN.TXT");
  const uint32_t root = machine_->drive().volume().geometry().first_root_sector;
  platform::SectorPacket packet;
  packet.first_sector = root;
  packet.transfer_buffer = {0, 0x3000};
  ASSERT_EQ(dos.absolute_read(2, packet), platform::ABSOLUTE_OK);
  uint8_t* sector = machine_->memory().at(0x3000, 0);
  // Byte 64 is the third 32-byte entry: the volume label comes first, PLAIN.TXT second.
  ASSERT_EQ(std::string(sector + 64, sector + 75), "FIXED   TXT");
  std::copy_n("FIXES   TXT", 11, sector + 64);
  ASSERT_EQ(dos.absolute_write(2, packet), platform::ABSOLUTE_OK);
  // The search must read the sector again here; an entry kept from find_first would still say
  // FIXED.TXT.
  ASSERT_EQ(dos.find_next(), DosError::NONE);
  EXPECT_EQ(display_name(dos.last_found()->name), "FIXES.TXT");
}

}  // namespace
}  // namespace machine::dos
