#pragma once
// REPLACE and RESTORE on the real machine, in-process: an image file made by
// mkfs.fat (and filled by mtools or the volume builder), its POINTER file
// installed, folioglyph run on it with a key script. The run keeps the screen
// at every key wait and every read, write and seek on a read/write handle of
// \POINTER, so that a test can say where each block landed.
//
//   ReplaceRig rig;
//   rig.format_fat16();
//   ASSERT_TRUE(rig.mmd("\\WORK"));
//   rig.install_pointer();
//   WriteBackRun run = rig.run("R2\\BK\\WORK.BU{Enter}\\WORK{Enter}X");
//   EXPECT_TRUE(run.showed("Directory has been \"Replaced\""));

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "machine/bios/machine_config.h"
#include "machine/front/screen_snapshot.h"
#include "machine/image/volume_builder.h"
#include "support/outside_tools.h"

namespace replace_test {

// One call on a read/write handle of \POINTER, with DOS's own position of the
// handle before it.
struct PointerRwCall {
  enum class Kind : uint8_t { READ, WRITE, SEEK };
  Kind kind = Kind::READ;
  uint32_t position = 0;  // before the call
  uint32_t asked = 0;     // bytes asked for, or the seek's distance
  uint32_t done = 0;      // bytes moved, or the position after the seek
  bool ok = true;
};

// (position, bytes) of a read or write.
struct Transfer {
  uint32_t position = 0;
  uint32_t bytes = 0;
  bool operator==(const Transfer&) const = default;
};

struct WriteBackRun {
  bool power_cut = false;
  int exit_code = -1;
  uint64_t unread_keys = 0;
  uint64_t beeps = 0;
  // The screen at each key wait, in order.
  std::vector<machine::front::ScreenSnapshot> waits;
  // The screen at each pause (a read of the tick clock after the screen changed).
  std::vector<machine::front::ScreenSnapshot> pauses;
  std::vector<PointerRwCall> pointer_rw_calls;
  // How often \POINTER was opened for reading and writing.
  int pointer_rw_opens = 0;

  // The run ended through the exit path with every key read.
  bool ended_cleanly() const { return !power_cut && exit_code == 0 && unread_keys == 0; }
  // The text stood on the screen at some key wait or pause.
  bool showed(const std::string& text) const;
  // The first key wait whose screen shows the text, or -1.
  int wait_showing(const std::string& text) const;
  // The 25 rows of a key wait's screen joined by newlines, for messages.
  std::string screen(size_t wait) const;
  std::string row(size_t wait, uint8_t row) const;
  std::vector<Transfer> writes() const;
  std::vector<Transfer> reads() const;
};

class ReplaceRig {
 public:
  ReplaceRig();

  // mkfs.fat: FAT16 with clusters of 2,048 bytes (16 MB unless told).
  void format_fat16(uint64_t size_kib = 16384, int sectors_per_cluster = 4);
  // The volume as the builder sees it, for what mtools does slowly or not at
  // all (hundreds of entries, raw slots). The image is closed again after.
  void build(const std::function<void(machine::image::VolumeBuilder&)>& work);
  // The POINTER file as folioprep leaves it (its saved cluster in bytes 16-17).
  void install_pointer();

  // mtools and files on the host, with the image's path filled in.
  ::testing::AssertionResult mmd(const std::string& dos_path);
  ::testing::AssertionResult put_file(const std::string& dos_path,
                                      const std::vector<uint8_t>& bytes);
  ::testing::AssertionResult put_file(const std::string& dos_path, const std::string& text);
  std::vector<uint8_t> file(const std::string& dos_path) { return outside::mtype(image, dos_path); }

  // folioglyph on the image with the key script (the syntax of the host's
  // --keys); a key wait after the last key cuts the power.
  WriteBackRun run(const std::string& key_script, const machine::MachineConfig& config = {});

  std::vector<uint8_t> image_bytes() const { return outside::read_file_bytes(image); }
  // The bytes of the directory's (or file's) whole cluster chain.
  std::vector<uint8_t> chain_bytes(const std::string& dos_path);
  // The directory's (or file's) start cluster and the number of clusters in its chain.
  uint32_t start_cluster(const std::string& dos_path);
  size_t chain_length(const std::string& dos_path);
  // The volume sector that holds byte offset of the chain of dos_path.
  uint32_t sector_of(const std::string& dos_path, uint32_t offset);
  // The byte position in the image of the POINTER entry.
  size_t pointer_entry_position();
  uint32_t cluster_bytes();

  outside::TempDir dir;
  std::string image;
};

// A directory entry of 32 bytes: an 11-byte name, attribute, start cluster, size.
std::vector<uint8_t> entry(const char (&name)[12], uint8_t attribute, uint16_t cluster,
                           uint32_t size = 0);
// Entries one after the other.
std::vector<uint8_t> joined(const std::vector<std::vector<uint8_t>>& entries);

uint16_t load_u16(const std::vector<uint8_t>& bytes, size_t at);

}  // namespace replace_test
