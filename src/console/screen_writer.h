#pragma once
// The screen writer: every screen of the program is drawn by it. Characters
// go straight into the text memory, each in text_attribute; only new lines
// go through the DOS console. It takes its orders from screen text
// (console/screen_text.h).
//
// Two positions are kept: the writer position (writer_row, writer_col), the
// cell the next character goes to, and the visible cursor of page 0. Every
// positioning operation moves both; characters move only the writer. At the
// end of a screen text the visible cursor stays at the writer position when
// the text held ST_KEEP_CURSOR, and is parked at row 25 (hidden) otherwise.
//
// The writer may stand on row 25 and beyond (ST_RIGHT from the last cell, a
// new line while the cursor is parked): those cells lie in the text memory
// below the screen and are never shown, and the text memory drops any write
// past its end.

#include <array>
#include <cstddef>
#include <cstdint>

#include "console/screen_text.h"
#include "platform/platform.h"
#include "shared/flags.h"

namespace folioglyph {

constexpr uint8_t DEFAULT_TEXT_ATTRIBUTE = 0x07;
constexpr uint8_t LAST_ROW = platform::SCREEN_ROWS - 1;        // 24
constexpr uint8_t LAST_COLUMN = platform::SCREEN_COLUMNS - 1;  // 79
constexpr uint16_t MONO_STATUS_PORT = 0x3BA;
constexpr uint16_t CRT_STATUS_PORT_FROM_BASE = 6;

class ScreenWriter {
 public:
  // Starts with the power-on defaults: colour text memory at B800h,
  // attribute 0x07, no retrace wait, writer at row 0, column 0.
  explicit ScreenWriter(platform::Platform& platform);
  ScreenWriter(const ScreenWriter&) = delete;
  ScreenWriter& operator=(const ScreenWriter&) = delete;

  // Interprets one screen text up to its ending 0x00 (an attribute 0x00 does
  // not end it). Clears keep_cursor first; attr_pending carries over.
  void print_text(const uint8_t* text);
  template <size_t N>
  void print_text(const std::array<uint8_t, N>& text) {
    print_text(text.data());
  }
  // One byte as the text (byte, ST_KEEP_CURSOR): a control code acts as
  // that code. Never pass 0x00.
  void print_char(uint8_t byte);
  // The bytes of a 0-ended string through print_char, a-z upper-cased.
  void print_upper(const uint8_t* text);
  void print_upper(const char* text) { print_upper(reinterpret_cast<const uint8_t*>(text)); }
  // A double quote, the bytes of a 0-ended string unchanged, a double quote,
  // each through print_char.
  void print_quoted(const uint8_t* text);
  void print_quoted(const char* text) { print_quoted(reinterpret_cast<const uint8_t*>(text)); }
  // A run table (console/run_tables.h) through the one-byte step of
  // print_text; the visible cursor is not moved at the end.
  void print_runs(const uint8_t* runs);
  template <size_t N>
  void print_runs(const std::array<uint8_t, N>& runs) {
    print_runs(runs.data());
  }
  // count blanks in text_attribute through the one-byte step, as runs of at
  // most 255; the visible cursor is not moved at the end.
  void print_blanks(uint16_t count);
  // Writer position and visible cursor (BIOS set cursor position, page 0).
  void move_to(uint8_t row, uint8_t column);
  // As ST_ATTR followed by the attribute would.
  void set_attribute(uint8_t attribute);
  // Once at start-up, before anything is printed: chooses the text memory,
  // and on a CGA the first attribute and the wait for the retrace.
  void probe_adapter();
  // BIOS set video mode (the BIOS clears the screen); the writer's state is
  // not changed.
  void set_video_mode(uint8_t mode);

  uint8_t text_attribute() const { return text_attribute_; }
  uint8_t writer_row() const { return writer_row_; }
  uint8_t writer_col() const { return writer_col_; }
  Flag keep_cursor() const { return keep_cursor_; }
  Flag attr_pending() const { return attr_pending_; }
  uint16_t text_memory_base() const { return text_memory_base_; }
  uint16_t crt_status_port() const { return crt_status_port_; }
  Flag snow_wait() const { return snow_wait_; }
  // The text memory at text_memory_base, for code that copies whole rows.
  platform::TextMemory& text_memory() { return *text_memory_; }
  platform::Platform& platform() { return platform_; }

 private:
  void step(uint8_t byte);
  void write_character(uint8_t character);
  void wait_for_retrace();
  void new_line();
  void clear_screen();
  void end_text();

  platform::Platform& platform_;
  platform::TextMemory* text_memory_;
  uint8_t text_attribute_ = DEFAULT_TEXT_ATTRIBUTE;
  uint8_t writer_row_ = 0;
  uint8_t writer_col_ = 0;
  Flag keep_cursor_ = FLAG_CLEAR;
  Flag attr_pending_ = FLAG_CLEAR;
  uint16_t text_memory_base_ = platform::COLOUR_TEXT_SEGMENT;
  uint16_t crt_status_port_ = 0;
  Flag snow_wait_ = FLAG_CLEAR;
};

// The one-byte step. The tests run in this order: 0xFF first, then a pending
// attribute (which takes every other byte, 0x00 and the codes included), then
// the codes, then a character.
inline void ScreenWriter::step(uint8_t byte) {
  if (byte == ST_ATTR) {
    attr_pending_ = FLAG_TRUE;
    return;
  }
  if (is_set(attr_pending_)) {
    text_attribute_ = byte;
    attr_pending_ = FLAG_CLEAR;
    return;
  }
  switch (byte) {
    case ST_CLEAR:
      clear_screen();
      return;
    case ST_HOME:
      move_to(0, 0);
      return;
    case ST_NEWLINE:
      new_line();
      return;
    case ST_DOWN:
      if (writer_row_ < LAST_ROW) move_to(static_cast<uint8_t>(writer_row_ + 1), writer_col_);
      return;
    case ST_UP:
      if (writer_row_ > 0) move_to(static_cast<uint8_t>(writer_row_ - 1), writer_col_);
      return;
    case ST_LEFT:
      if (writer_col_ > 0) move_to(writer_row_, static_cast<uint8_t>(writer_col_ - 1));
      return;
    case ST_RIGHT:
      if (writer_col_ < LAST_COLUMN) {
        move_to(writer_row_, static_cast<uint8_t>(writer_col_ + 1));
      } else if (writer_row_ < UINT8_MAX) {  // never wraps back onto the screen
        move_to(static_cast<uint8_t>(writer_row_ + 1), 0);
      }
      return;
    case ST_KEEP_CURSOR:
      keep_cursor_ = FLAG_TRUE;
      return;
    default:
      write_character(byte);
      return;
  }
}

inline void ScreenWriter::write_character(uint8_t character) {
  if (is_set(snow_wait_)) wait_for_retrace();
  text_memory_->write_cell(
      static_cast<uint32_t>(writer_row_) * platform::SCREEN_COLUMNS + writer_col_, character,
      text_attribute_);
  // The wrap comes right after column 79 is written, not before the next character.
  if (++writer_col_ > LAST_COLUMN) new_line();
}

}  // namespace folioglyph
