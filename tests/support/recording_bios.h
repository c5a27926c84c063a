#pragma once
// BIOS wrappers for program tests: one that passes every service to another
// BIOS (derive from it and override what a test watches), and one over the
// fake BIOS that keeps the screen as it stood at every key wait.

#include <cstdint>
#include <string>
#include <vector>

#include "platform/bios.h"
#include "support/fake_platform.h"

namespace fake {

class ForwardingBios : public platform::Bios {
 public:
  explicit ForwardingBios(platform::Bios& inner) : inner_(inner) {}

  uint8_t get_video_mode() override { return inner_.get_video_mode(); }
  void set_video_mode(uint8_t mode) override { inner_.set_video_mode(mode); }
  void set_cursor_position(uint8_t page, uint8_t row, uint8_t column) override {
    inner_.set_cursor_position(page, row, column);
  }
  platform::CursorPosition get_cursor_position(uint8_t page) override {
    return inner_.get_cursor_position(page);
  }
  void scroll_window_up(uint8_t line_count, uint8_t top_row, uint8_t left_column,
                        uint8_t bottom_row, uint8_t right_column, uint8_t fill_attribute) override {
    inner_.scroll_window_up(line_count, top_row, left_column, bottom_row, right_column,
                            fill_attribute);
  }
  platform::CharacterAndAttribute read_character_and_attribute(uint8_t page) override {
    return inner_.read_character_and_attribute(page);
  }
  uint8_t ega_information(uint8_t subfunction) override {
    return inner_.ega_information(subfunction);
  }
  platform::KeyWord read_key() override { return inner_.read_key(); }
  platform::TickCount read_tick_count() override { return inner_.read_tick_count(); }
  uint8_t read_port(uint16_t port) override { return inner_.read_port(port); }
  platform::TextMemory& text_memory(uint16_t segment) override {
    return inner_.text_memory(segment);
  }
  platform::Memory& memory() override { return inner_.memory(); }

 private:
  platform::Bios& inner_;
};

struct ScreenAtWait {
  std::vector<std::string> rows;        // 25 rows of 80 character bytes
  std::vector<std::string> attributes;  // 25 rows of 80 attribute bytes
  platform::CursorPosition cursor;
  bool cursor_hidden = false;
  uint64_t beeps = 0;
  uint64_t cell_writes = 0;  // visible text-memory writes so far

  uint8_t char_at(unsigned row, unsigned column) const {
    return static_cast<uint8_t>(rows[row][column]);
  }
  uint8_t attribute_at(unsigned row, unsigned column) const {
    return static_cast<uint8_t>(attributes[row][column]);
  }
  // The row without its trailing blanks.
  std::string row_trimmed(unsigned row) const {
    std::string text = rows[row];
    text.erase(text.find_last_not_of(' ') + 1);
    return text;
  }
};

inline ScreenAtWait take_screen(const FakeBios& bios) {
  ScreenAtWait screen;
  for (unsigned row = 0; row < platform::SCREEN_ROWS; ++row) {
    screen.rows.push_back(bios.row_text(row));
    std::string attributes;
    for (unsigned column = 0; column < platform::SCREEN_COLUMNS; ++column) {
      attributes.push_back(static_cast<char>(bios.attribute_at(row, column)));
    }
    screen.attributes.push_back(attributes);
  }
  screen.cursor = bios.cursor();
  screen.cursor_hidden = bios.cursor_hidden();
  screen.beeps = bios.beep_count();
  screen.cell_writes = bios.active_text_memory().visible_cell_writes();
  return screen;
}

// The fake BIOS with the screen kept at every key wait.
class WaitRecordingBios final : public ForwardingBios {
 public:
  explicit WaitRecordingBios(FakeBios& inner) : ForwardingBios(inner), fake_(inner) {}

  platform::KeyWord read_key() override {
    waits_.push_back(take_screen(fake_));
    return ForwardingBios::read_key();
  }
  // The screen now, in the same form as at a wait.
  ScreenAtWait snapshot() const { return take_screen(fake_); }
  const std::vector<ScreenAtWait>& waits() const { return waits_; }

 private:
  FakeBios& fake_;
  std::vector<ScreenAtWait> waits_;
};

}  // namespace fake
