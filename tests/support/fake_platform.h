#pragma once
// A small recording PC for unit tests of the programs' own layers: a fake
// BIOS over a real arena (text memory, BIOS data area, cursor, keyboard queue,
// tick clock, CRT status port) and a fake DOS whose console output is a
// teletype on that screen. Everything else of DOS answers with an error or a
// harmless default; a test that needs more derives from FakeDos.
//
//   fake::FakePlatform pc;                   // VGA, power-on screen
//   pc.bios.push_keys(fake::typed_keys("AB"));
//   pc.bios.push_key(fake::KEY_ENTER);
//   program(pc.platform);
//   EXPECT_EQ(pc.bios.row_text(0).substr(0, 2), "AB");
//
// It depends on src/platform only.

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/platform.h"

namespace fake {

enum class Adapter : uint8_t { VGA, CGA, MONO };

// Key words as the keyboard delivers them (character code, scan code).
constexpr platform::KeyWord KEY_ENTER{0x0D, 0x1C};
constexpr platform::KeyWord KEY_ESC{0x1B, 0x01};
constexpr platform::KeyWord KEY_BACKSPACE{0x08, 0x0E};
constexpr platform::KeyWord KEY_CTRL_BACKSPACE{0x7F, 0x0E};
constexpr platform::KeyWord KEY_TAB{0x09, 0x0F};
constexpr platform::KeyWord KEY_SHIFT_TAB{0x00, 0x0F};
constexpr platform::KeyWord KEY_UP{0x00, 0x48};
constexpr platform::KeyWord KEY_DOWN{0x00, 0x50};
constexpr platform::KeyWord KEY_LEFT{0x00, 0x4B};
constexpr platform::KeyWord KEY_RIGHT{0x00, 0x4D};
constexpr platform::KeyWord KEY_HOME{0x00, 0x47};
constexpr platform::KeyWord KEY_END{0x00, 0x4F};
constexpr platform::KeyWord KEY_PAGE_UP{0x00, 0x49};
constexpr platform::KeyWord KEY_PAGE_DOWN{0x00, 0x51};
constexpr platform::KeyWord KEY_INSERT{0x00, 0x52};
constexpr platform::KeyWord KEY_DELETE{0x00, 0x53};

// A printable ASCII character as typed on a US keyboard ('a' is 0x61/0x1E).
platform::KeyWord typed_key(char character);
std::vector<platform::KeyWord> typed_keys(std::string_view text);
// F1..F10: character 0, scan 0x3B..0x44.
platform::KeyWord function_key(int number);
// The keypad digits with NumLock on: character '0'..'9', the keypad's scan code.
platform::KeyWord keypad_digit(int digit);
// Ctrl+A..Ctrl+Z: character 0x01..0x1A, the letter's scan code.
platform::KeyWord ctrl_key(char letter);
// Alt and the numeric keypad: the byte itself, scan code 0.
constexpr platform::KeyWord alt_keypad(uint8_t byte) {
  return {byte, 0x00};
}

// Thrown by read_key when the test queued no more keys, so that a program
// under test can never wait for ever. Nothing in the programs catches it.
struct KeysRanOut {};

// Ticks in a day: the count goes back to 0 when it reaches this.
constexpr uint32_t TICKS_PER_DAY = 0x1800B0;

class FakeBios final : public platform::Bios {
 public:
  explicit FakeBios(Adapter adapter = Adapter::VGA);

  // platform::Bios.
  uint8_t get_video_mode() override { return video_mode_; }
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
  platform::TextMemory& text_memory(uint16_t segment) override;
  platform::Memory& memory() override { return memory_; }

  // Keyboard.
  void push_key(platform::KeyWord key) { keys_.push_back(key); }
  void push_keys(const std::vector<platform::KeyWord>& keys);
  size_t keys_left() const { return keys_.size(); }
  uint64_t key_reads() const { return key_reads_; }

  // Clock: each read returns the count, then moves it on by the step (1 by
  // default), going back to 0 at TICKS_PER_DAY with the midnight flag raised
  // for the next read.
  void set_ticks(uint32_t ticks) { ticks_ = ticks; }
  void set_tick_step(uint32_t step) { tick_step_ = step; }
  uint32_t ticks() const { return ticks_; }
  uint64_t tick_reads() const { return tick_reads_; }

  // CRT status port: on a CGA bit 0 reads 1 on every retrace_period-th read
  // (3 unless changed), 0 otherwise.
  void set_retrace_period(uint32_t reads) { retrace_period_ = reads; }
  uint64_t status_port_reads() const { return status_port_reads_; }

  // The screen as the adapter shows it. Rows may be given beyond 24 to look
  // at the text memory below the screen (0 and 0 beyond its end).
  platform::TextMemory& active_text_memory();
  const platform::TextMemory& active_text_memory() const;
  platform::CursorPosition cursor() const { return cursor_; }
  bool cursor_hidden() const { return cursor_.row >= platform::HIDDEN_CURSOR_ROW; }
  uint8_t char_at(unsigned row, unsigned column) const;
  uint8_t attribute_at(unsigned row, unsigned column) const;
  // The 80 character bytes of a row, unchanged.
  std::string row_text(unsigned row) const;
  // The 25 rows, trailing blanks trimmed, each ended by '\n': for messages.
  std::string screen_text() const;

  // The teletype of DOS console output: CR, LF (scrolling from row 24; below
  // row 24 one row down within the text memory), BEL rings, BS moves left,
  // any other byte is written at the cursor keeping the cell's attribute.
  void teletype(uint8_t character);
  uint64_t beep_count() const { return beep_count_; }

  // Every BIOS service called, one line each, e.g. "set_cursor_position 0 25 0".
  // Key, tick and port reads are only counted.
  const std::vector<std::string>& calls() const { return calls_; }
  void clear_calls() { calls_.clear(); }

 private:
  void record(std::string call) { calls_.push_back(std::move(call)); }
  uint32_t cell_of(unsigned row, unsigned column) const { return row * 80u + column; }
  void scroll_rows_up(uint8_t line_count, uint8_t top_row, uint8_t left_column, uint8_t bottom_row,
                      uint8_t right_column, uint8_t fill_attribute);
  unsigned last_text_row() const;

  Adapter adapter_;
  std::vector<uint8_t> arena_;
  platform::Memory memory_;
  platform::TextMemory colour_text_;
  platform::TextMemory mono_text_;
  uint8_t video_mode_;
  platform::CursorPosition cursor_;
  std::deque<platform::KeyWord> keys_;
  uint64_t key_reads_ = 0;
  uint32_t ticks_ = 0;
  uint32_t tick_step_ = 1;
  bool midnight_passed_ = false;
  uint64_t tick_reads_ = 0;
  uint32_t retrace_period_ = 3;
  uint64_t status_port_reads_ = 0;
  uint64_t beep_count_ = 0;
  std::vector<std::string> calls_;
};

// DOS: console output goes to the fake BIOS's teletype and is kept as bytes;
// memory blocks come from a simple bump allocator over the arena; the version,
// drive and Windows probe answer as set; files, finds, locks and absolute disk
// transfers fail (INVALID_FUNCTION, FILE_NOT_FOUND, NO_MORE_FILES, ABSOLUTE_BAD_DRIVE).
class FakeDos : public platform::Dos {
 public:
  explicit FakeDos(FakeBios& bios) : bios_(bios) {}

  void display_character(uint8_t character) override;
  void display_string(const uint8_t* text) override;
  uint8_t get_current_drive() override { return current_drive; }
  platform::DosVersion get_version() override { return version; }
  platform::DosResult<uint16_t> resize_memory(uint16_t segment, uint16_t paragraphs) override;
  platform::DosResult<uint16_t> allocate_memory(uint16_t paragraphs) override;
  uint16_t program_segment() override { return PROGRAM_SEGMENT; }
  void terminate(uint8_t return_code) override;

  platform::DosError lock_logical_volume(uint8_t drive, uint8_t lock_level,
                                         uint16_t permissions) override;
  platform::DosError unlock_logical_volume(uint8_t drive) override;

  platform::DosResult<uint16_t> create_file(const char* name, uint16_t attribute) override;
  platform::DosResult<uint16_t> open_file(const char* name, platform::OpenAccess access) override;
  platform::DosResult<uint16_t> read_file(uint16_t handle, uint16_t count,
                                          uint8_t* buffer) override;
  platform::DosResult<uint16_t> write_file(uint16_t handle, uint16_t count,
                                           const uint8_t* buffer) override;
  platform::DosResult<uint32_t> move_file_pointer(uint16_t handle, platform::SeekMethod method,
                                                  int32_t distance) override;
  platform::DosError close_file(uint16_t handle) override;
  platform::DosError get_current_directory(uint8_t drive, char* buffer) override;
  platform::DosError find_first(const char* pattern, uint8_t attribute_mask) override;
  platform::DosError find_next() override;
  platform::AbsoluteDiskError absolute_read(uint8_t drive,
                                            const platform::SectorPacket& packet) override;
  platform::AbsoluteDiskError absolute_write(uint8_t drive,
                                             const platform::SectorPacket& packet) override;
  uint8_t windows_enhanced_mode_check() override { return windows_enhanced_mode; }

  // Every byte written through display_character and display_string ('$' not included).
  const std::string& console_output() const { return console_output_; }
  bool terminated() const { return terminated_; }
  int return_code() const { return return_code_; }

  // Answers a test may change.
  uint8_t current_drive = 2;  // C:
  platform::DosVersion version{};
  uint8_t windows_enhanced_mode = 0;
  // Paragraphs free for allocate_memory, from FIRST_FREE_SEGMENT on.
  uint16_t free_paragraphs = 0x9000 - FIRST_FREE_SEGMENT;

  static constexpr uint16_t PROGRAM_SEGMENT = 0x0800;
  static constexpr uint16_t FIRST_FREE_SEGMENT = 0x1000;

 protected:
  FakeBios& bios_;

 private:
  std::string console_output_;
  uint16_t next_free_segment_ = FIRST_FREE_SEGMENT;
  bool terminated_ = false;
  int return_code_ = -1;
};

// The two together, ready to hand to a program.
struct FakePlatform {
  explicit FakePlatform(Adapter adapter = Adapter::VGA) : bios(adapter), dos(bios) {}
  FakePlatform(const FakePlatform&) = delete;
  FakePlatform& operator=(const FakePlatform&) = delete;

  FakeBios bios;
  FakeDos dos;
  platform::Platform platform{dos, bios};
};

}  // namespace fake
