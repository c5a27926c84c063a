#pragma once
// A program on the walking fake volume, its POINTER entry located, with a
// small tree behind the root:
//
//   \AUTOEXEC.BAT          cluster 3 (not read)
//   \WORK                  4: DOCS 40 (ARCHIVE 43), MYDOCS 41, NOTES.TXT 42 (a file)
//   \DOS 10, \LONGDIRN.AM 11, \SUB 12 (X 13)
//   \BIG 20                800 entries; the 700th is LEVEL2 21, whose 700th is LEVEL3 22
//   \EDGE 30               exactly 600 entries: one block of 19,200 bytes

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "disk/walk_volume_dos.h"
#include "shared/abort.h"
#include "shell/program.h"

namespace walk_test {

using namespace std::string_literals;

constexpr uint16_t WORK_CLUSTER = 4;
constexpr uint16_t DOS_CLUSTER = 10;
constexpr uint16_t LONG_NAME_CLUSTER = 11;
constexpr uint16_t SUB_CLUSTER = 12;
constexpr uint16_t BIG_CLUSTER = 20;
constexpr uint16_t LEVEL2_CLUSTER = 21;
constexpr uint16_t LEVEL3_CLUSTER = 22;
constexpr uint16_t EDGE_CLUSTER = 30;
constexpr uint16_t DOCS_CLUSTER = 40;
constexpr uint16_t MYDOCS_CLUSTER = 41;
constexpr uint16_t NOTES_CLUSTER = 42;
constexpr uint16_t ARCHIVE_CLUSTER = 43;

// count entries: "." and "..", fillers, and next at index 699 (the 700th)
// when given.
inline std::vector<uint8_t> big_directory(size_t count, const char* next = nullptr,
                                          uint16_t next_cluster = 0) {
  std::vector<std::vector<uint8_t>> entries;
  for (size_t index = 2; index < count; ++index) {
    char name[32];
    std::snprintf(name, sizeof name, "F%07u   ", static_cast<unsigned>(index % 10000000));
    if (next != nullptr && index == 699) {
      entries.push_back(fake::entry_bytes(next, 0x10, next_cluster));
    } else {
      entries.push_back(fake::entry_bytes(name, 0x20, 0));
    }
  }
  return fake::directory_bytes(entries, count * 32);
}

inline void build_tree(fake::WalkVolumeDos& dos) {
  fake::make_floppy_with_pointer(dos);
  using fake::FLOPPY_ROOT_SECTOR;
  dos.put_entry(FLOPPY_ROOT_SECTOR, 4, "DOS        ", 0x10, DOS_CLUSTER);
  // LONGDIRN.AM as stored: 8 name and 3 extension positions.
  dos.put_entry(FLOPPY_ROOT_SECTOR, 5, "LONGDIRNAM ", 0x10, LONG_NAME_CLUSTER);
  dos.put_entry(FLOPPY_ROOT_SECTOR, 6, "SUB        ", 0x10, SUB_CLUSTER);
  dos.put_entry(FLOPPY_ROOT_SECTOR, 7, "BIG        ", 0x10, BIG_CLUSTER);
  dos.put_entry(FLOPPY_ROOT_SECTOR, 8, "EDGE       ", 0x10, EDGE_CLUSTER);

  dos.clusters[WORK_CLUSTER] =
      fake::directory_bytes({fake::entry_bytes("DOCS       ", 0x10, DOCS_CLUSTER),
                             fake::entry_bytes("MYDOCS     ", 0x10, MYDOCS_CLUSTER),
                             fake::entry_bytes("NOTES   TXT", 0x20, NOTES_CLUSTER)},
                            512, WORK_CLUSTER);
  dos.clusters[DOCS_CLUSTER] =
      fake::directory_bytes({fake::entry_bytes("ARCHIVE    ", 0x10, ARCHIVE_CLUSTER)}, 512);
  dos.clusters[ARCHIVE_CLUSTER] = fake::directory_bytes({}, 512);
  dos.clusters[MYDOCS_CLUSTER] = fake::directory_bytes({}, 512);
  std::string notes = "These are notes, not directory entries.\r\n";
  dos.clusters[NOTES_CLUSTER] = std::vector<uint8_t>(notes.begin(), notes.end());
  dos.clusters[DOS_CLUSTER] = fake::directory_bytes({}, 512);
  dos.clusters[LONG_NAME_CLUSTER] = fake::directory_bytes({}, 512);
  dos.clusters[SUB_CLUSTER] =
      fake::directory_bytes({fake::entry_bytes("X          ", 0x10, 13)}, 512);
  dos.clusters[13] = fake::directory_bytes({}, 512);
  dos.clusters[BIG_CLUSTER] = big_directory(800, "LEVEL2     ", LEVEL2_CLUSTER);
  dos.clusters[LEVEL2_CLUSTER] = big_directory(800, "LEVEL3     ", LEVEL3_CLUSTER);
  dos.clusters[LEVEL3_CLUSTER] = big_directory(800);
  dos.clusters[EDGE_CLUSTER] = big_directory(600);
}

// One program on its own fake volume, ready for the walk.
class WalkRig {
 public:
  WalkRig() {
    EXPECT_TRUE(program.take_work_blocks());
    program.state.current_drive = pc.dos.current_drive;
    build_tree(pc.dos);
    EXPECT_EQ(program.pointer_file.locate_pointer(), folioglyph::PointerResult::SUCCEEDED);
    set_current_directory("");
    pc.dos.transfers.clear();
    pc.dos.pointer_opens.clear();
    pc.dos.pointer_reads.clear();
  }
  WalkRig(const WalkRig&) = delete;
  WalkRig& operator=(const WalkRig&) = delete;

  // Where the program was started: local_dir and what DOS 47h answers.
  void set_current_directory(const std::string& directory) {
    pc.dos.current_directory = directory;
    std::string local_dir = "C:\\"s + directory;
    program.state.local_dir.fill(0);
    local_dir.copy(program.state.local_dir.data(), program.state.local_dir.size() - 1);
  }

  // Types the line and Enter, with one more key for a "PRESS ANY KEY".
  void type_line(const std::string& line) {
    pc.bios.push_keys(fake::typed_keys(line));
    pc.bios.push_key(fake::KEY_ENTER);
    pc.bios.push_key(fake::typed_key('k'));
  }

  enum class Ended { RETURNED, ABANDONED };
  Ended ask_target_directory() {
    try {
      program.dir_walk.ask_target_directory();
      return Ended::RETURNED;
    } catch (const folioglyph::AbortToMainLoop&) {
      return Ended::ABANDONED;
    }
  }

  bool screen_shows(const std::string& text) const {
    return pc.bios.screen_text().find(text) != std::string::npos;
  }
  std::string row(unsigned r) const {
    std::string text = pc.bios.row_text(r);
    text.erase(text.find_last_not_of(' ') + 1);
    return text;
  }
  size_t pointer_sector_writes() const {
    size_t writes = 0;
    for (const std::string& transfer : pc.dos.writes()) {
      if (transfer == "W 19 1") ++writes;
    }
    return writes;
  }

  fake::WalkVolumePlatform pc;
  folioglyph::Program program{pc.platform};
};

class WalkTest : public ::testing::Test, public WalkRig {};

}  // namespace walk_test
