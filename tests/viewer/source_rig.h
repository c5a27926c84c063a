#pragma once
// A program with its work blocks on the walking fake volume, for the input
// sources and the output pump: files are in-memory, \POINTER reads the
// cluster its entry points at.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "disk/walk_volume_dos.h"
#include "shared/abort.h"
#include "shell/program.h"

namespace source_test {

class SourceRig {
 public:
  SourceRig() {
    EXPECT_TRUE(program.take_work_blocks());
    program.state.current_drive = pc.dos.current_drive;
  }
  SourceRig(const SourceRig&) = delete;
  SourceRig& operator=(const SourceRig&) = delete;

  // Puts the file on the volume and opens it as RESTORE does, with its name
  // already in input_name (no prompt).
  void open_file(const std::string& name, const std::vector<uint8_t>& bytes) {
    pc.dos.files[name] = bytes;
    name.copy(program.file_names.input_name.data(), name.size());
    program.command_state.restore_mode = folioglyph::RestoreMode::RESTORING;
    program.input_source.open_input();
    program.command_state.restore_mode = folioglyph::RestoreMode::CLEAR;
  }

  // Runs body; true when it abandoned the command.
  template <typename Body>
  bool abandons(Body body) {
    try {
      body();
      return false;
    } catch (const folioglyph::AbortToMainLoop&) {
      return true;
    }
  }

  bool screen_shows(const std::string& text) const {
    return pc.bios.screen_text().find(text) != std::string::npos;
  }

  fake::WalkVolumePlatform pc;
  folioglyph::Program program{pc.platform};
};

// size bytes counting up from seed, wrapping at 256.
inline std::vector<uint8_t> counting_bytes(size_t size, uint8_t seed = 0) {
  std::vector<uint8_t> bytes(size);
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(seed + i);
  return bytes;
}

}  // namespace source_test
