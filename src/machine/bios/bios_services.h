#pragma once
// The machine's BIOS: video modes, the cursor, window scrolling, the text
// memory and the BIOS data area over one arena, the display adapter's
// answers, the keyboard (through a KeySource) and the tick clock.
//
// Once the machine is switched off every service does nothing and changes
// nothing.

#include <array>
#include <cstdint>
#include <functional>

#include "machine/bios/arena.h"
#include "machine/bios/key_source.h"
#include "machine/bios/machine_config.h"
#include "machine/bios/power_cut.h"
#include "machine/bios/tick_clock.h"
#include "machine/bios/video_adapter.h"
#include "platform/bios.h"

namespace machine::bios {

constexpr uint8_t LAST_SCREEN_ROW = platform::SCREEN_ROWS - 1;
constexpr uint8_t LAST_SCREEN_COLUMN = platform::SCREEN_COLUMNS - 1;
constexpr uint8_t BLANK_CHARACTER = 0x20;
constexpr uint8_t DEFAULT_ATTRIBUTE = 0x07;
constexpr uint8_t VIDEO_PAGES = 8;

class BiosServices : public platform::Bios {
 public:
  // Powers on: mode 3 (7 on a monochrome adapter), every cell a blank in
  // 0x07, the cursor at row 0 column 0, a virtual tick clock at 0 ticks.
  BiosServices(PowerSwitch& power, const MachineConfig& config);

  uint8_t get_video_mode() override;
  void set_video_mode(uint8_t mode) override;
  void set_cursor_position(uint8_t page, uint8_t row, uint8_t column) override;
  platform::CursorPosition get_cursor_position(uint8_t page) override;
  void scroll_window_up(uint8_t line_count, uint8_t top_row, uint8_t left_column,
                        uint8_t bottom_row, uint8_t right_column, uint8_t fill_attribute) override;
  platform::CharacterAndAttribute read_character_and_attribute(uint8_t page) override;
  uint8_t ega_information(uint8_t subfunction) override;
  platform::KeyWord read_key() override;
  platform::TickCount read_tick_count() override;
  uint8_t read_port(uint16_t port) override;
  // B000h gives the monochrome text memory, any other segment the colour one.
  platform::TextMemory& text_memory(uint16_t segment) override;
  platform::Memory& memory() override { return arena_.memory(); }

  // The machine's own view, for the console, the front ends and tests.
  Adapter adapter() const { return adapter_; }
  // The text memory the adapter displays.
  platform::TextMemory& displayed_text_memory() { return *displayed_; }
  const platform::TextMemory& displayed_text_memory() const { return *displayed_; }
  platform::CursorPosition cursor() const { return cursors_[0]; }
  // The cursor of page 0 is shown only on the 25 rows and 80 columns.
  bool cursor_visible() const {
    return cursors_[0].row < platform::SCREEN_ROWS && cursors_[0].column < platform::SCREEN_COLUMNS;
  }
  void ring_bell() { ++bell_count_; }
  uint64_t bell_count() const { return bell_count_; }
  TickClock& tick_clock() { return clock_; }
  PowerSwitch& power() { return power_; }

  // The keyboard; without a source a key read finds nothing and cuts the power.
  void attach_key_source(KeySource* source) { key_source_ = source; }
  void attach_observer(ServiceObserver* observer) { observer_ = observer; }
  // Called at every key wait before the key is read: the machine's writes
  // must have reached the volume by then.
  void attach_key_wait_hook(std::function<void()> hook) { before_key_wait_ = std::move(hook); }

 private:
  void note_service_call() {
    if (observer_ != nullptr) observer_->service_called();
  }
  void clear_text_memory(platform::TextMemory& text);
  void store_cursor_in_data_area(uint8_t page);

  PowerSwitch& power_;
  Adapter adapter_;
  AdapterTraits traits_;
  Arena arena_;
  platform::TextMemory colour_text_;
  platform::TextMemory mono_text_;
  platform::TextMemory* displayed_;
  uint8_t video_mode_;
  std::array<platform::CursorPosition, VIDEO_PAGES> cursors_{};
  uint64_t bell_count_ = 0;
  uint8_t status_reads_ = 0;
  TickClock clock_;
  KeySource* key_source_ = nullptr;
  ServiceObserver* observer_ = nullptr;
  std::function<void()> before_key_wait_;
};

}  // namespace machine::bios
