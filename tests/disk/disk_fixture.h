#pragma once
// A program on the fake volume with its work blocks taken, ready for the disk
// layer's operations one by one.

#include <gtest/gtest.h>

#include <string>

#include "console/screen_text.h"
#include "disk/fake_volume_dos.h"
#include "shell/program.h"

namespace disk_test {

class DiskTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(program.take_work_blocks());
    program.state.current_drive = pc.dos.current_drive;
  }

  // A blank screen with the cursor kept at the top left, as a message finds
  // it after a prompt.
  void clear_screen() {
    program.screen.print_text(
        folioglyph::screen_text(folioglyph::ST_CLEAR, folioglyph::ST_KEEP_CURSOR));
  }
  uint8_t* read_buffer() { return program.blocks.read_buffer; }
  // Row r of the screen, trailing blanks trimmed.
  std::string row(unsigned r) const {
    std::string text = pc.bios.row_text(r);
    text.erase(text.find_last_not_of(' ') + 1);
    return text;
  }

  fake::FakeVolumePlatform pc;
  folioglyph::Program program{pc.platform};
};

}  // namespace disk_test
