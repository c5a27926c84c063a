/*
 * Plays a small full-screen program that uses the DOS and BIOS interfaces it is given and nothing
 * else of the machine. It first opens its file, then draws the screen, then loops over key reads,
 * so that its state at each read is predictable. The session tests compare this output cell by
 * cell and count its cell writes, so a change in what is drawn here changes their expected values.
 */
#include "probe_program.h"

#include <cstdio>
#include <cstring>

namespace machine::front::testing {
namespace {

// Closes its file when the program leaves, however it leaves.
class HeldFile {
 public:
  explicit HeldFile(platform::Dos& dos) : dos_(dos) {
    auto opened = dos_.open_file("PROBE.TXT", platform::OpenAccess::READ);
    // When the open fails the handle stays 0, which the destructor takes as nothing to close.
    if (opened.ok()) handle_ = opened.value;
  }
  ~HeldFile() {
    if (handle_ != 0) dos_.close_file(handle_);
  }
  // A copy would close the same handle a second time.
  HeldFile(const HeldFile&) = delete;
  HeldFile& operator=(const HeldFile&) = delete;

 private:
  platform::Dos& dos_;
  uint16_t handle_ = 0;
};

// The cell number counts along the rows, so row 4 starts at 4 * 80 = 320. Each character is one
// write_cell call, and nothing stops the text at the end of a row.
void write_text(platform::TextMemory& text, uint32_t cell, const char* characters,
                uint8_t attribute) {
  for (size_t index = 0; characters[index] != 0; ++index) {
    text.write_cell(cell + static_cast<uint32_t>(index), static_cast<uint8_t>(characters[index]),
                    attribute);
  }
}

}  // namespace

int probe_program(platform::Platform& platform) {
  // Declared first so that it is destroyed last, after the terminate call on a normal exit and
  // also when the stack is unwound.
  HeldFile held(platform.dos);
  platform::TextMemory& text = platform.bios.text_memory(platform::COLOUR_TEXT_SEGMENT);
  write_text(text, 0, "KEY PROBE", PROBE_TITLE_ATTRIBUTE);
  // Character and attribute alternate, as in text mode video memory, so the 20 glyphs take 40
  // bytes. The count passed to write_cells is in cells, not bytes.
  uint8_t pairs[sizeof PROBE_GLYPHS * 2];
  for (size_t index = 0; index < sizeof PROBE_GLYPHS; ++index) {
    pairs[index * 2] = PROBE_GLYPHS[index];
    pairs[index * 2 + 1] = PROBE_GLYPH_ATTRIBUTE;
  }
  text.write_cells(platform::SCREEN_COLUMNS, pairs, sizeof PROBE_GLYPHS);
  platform.dos.display_character(0x07);
  platform.bios.set_cursor_position(0, 3, 10);

  for (unsigned count = 0;; ++count) {
    const platform::KeyWord key = platform.bios.read_key();
    // The line takes 8 characters and a NUL, as in "00 61:1E". The mask keeps the count to two
    // digits.
    char line[16];
    std::snprintf(line, sizeof line, "%02X %02X:%02X", count & 0xFF, key.char_code, key.scan_code);
    // The rows are used in turn: key 0 goes to row 4, key 19 to row 23, and key 20 overwrites row
    // 4.
    const uint32_t row = PROBE_FIRST_KEY_ROW + count % PROBE_KEY_ROWS;
    write_text(text, row * platform::SCREEN_COLUMNS, line, PROBE_KEY_ATTRIBUTE);
    platform.bios.set_cursor_position(0, platform::HIDDEN_CURSOR_ROW, 0);
    // Both codes must match, so the character 3 typed as {Alt+3}, with scan code 0, does not
    // leave. The test comes after the drawing, so the key that ends the run is listed too.
    if (key.char_code == 0x03 && key.scan_code == 0x2E) break;
    if (key.char_code == 'X') break;  // the host's lead-out after a signal
  }
  platform.dos.terminate(0);
  return 0;
}

}  // namespace machine::front::testing
