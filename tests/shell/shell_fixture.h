#pragma once
// The whole program on the fake volume: a 1.44 MB diskette with a ready
// POINTER file, run with a list of keys until it ends or waits for a key that
// was never queued (the screen is then as it was at that wait).

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "disk/fake_volume_dos.h"
#include "shell/program.h"

namespace shell_test {

enum class RunEnd { EXITED, WAITING_FOR_KEY };

class ShellTest : public ::testing::Test {
 protected:
  ShellTest() { fake::make_floppy_with_pointer(pc->dos); }

  // A fresh machine, for a second run on the same settings.
  void replace_machine(uint32_t sector_count = 2880, uint16_t bytes_per_sector = 512) {
    pc = std::make_unique<fake::FakeVolumePlatform>(sector_count, bytes_per_sector);
  }

  RunEnd run(const std::vector<platform::KeyWord>& keys) {
    pc->bios.push_keys(keys);
    try {
      return_code = folioglyph::run(pc->platform);
      return RunEnd::EXITED;
    } catch (const fake::KeysRanOut&) {
      return RunEnd::WAITING_FOR_KEY;
    }
  }
  // Printable characters as typed; '\r' is Enter and '\x1b' Esc.
  RunEnd run_typing(const std::string& text) { return run(keys_of(text)); }
  static std::vector<platform::KeyWord> keys_of(const std::string& text) {
    std::vector<platform::KeyWord> keys;
    for (char character : text) {
      if (character == '\r') {
        keys.push_back(fake::KEY_ENTER);
      } else if (character == '\x1b') {
        keys.push_back(fake::KEY_ESC);
      } else {
        keys.push_back(fake::typed_key(character));
      }
    }
    return keys;
  }

  // Row r of the screen, trailing blanks trimmed.
  std::string row(unsigned r) const {
    std::string text = pc->bios.row_text(r);
    text.erase(text.find_last_not_of(' ') + 1);
    return text;
  }
  // The attributes of a row's cells, as one byte a cell.
  std::string attributes(unsigned r, unsigned first, unsigned count) const {
    std::string found;
    for (unsigned c = first; c < first + count; ++c) {
      found.push_back(static_cast<char>(pc->bios.attribute_at(r, c)));
    }
    return found;
  }
  // How often the BIOS video mode was set: once per main-loop pass.
  int video_mode_sets() const {
    int count = 0;
    for (const std::string& call : pc->bios.calls()) {
      if (call.rfind("set_video_mode", 0) == 0) ++count;
    }
    return count;
  }

  std::unique_ptr<fake::FakeVolumePlatform> pc = std::make_unique<fake::FakeVolumePlatform>();
  int return_code = -1;
};

// count copies of one attribute.
inline std::string attribute_run(uint8_t attribute, size_t count) {
  return std::string(count, static_cast<char>(attribute));
}

}  // namespace shell_test
