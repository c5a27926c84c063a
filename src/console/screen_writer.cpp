/*
 * Turns screen text into cells of the text memory and cursor moves. The print methods feed bytes
 * to step, which either acts on a code or writes a character; an attribute byte is remembered
 * between calls in attr_pending_. Characters leave the visible cursor behind, so end_text sets it
 * once a text is done, while print_runs and print_blanks leave it alone. probe_adapter has to come
 * before any printing, since it decides which memory the cells go to and whether each write waits
 * for the retrace.
 */
#include "console/screen_writer.h"

#include "shared/to_upper.h"

namespace folioglyph {
namespace {

constexpr uint8_t CARRIAGE_RETURN = 0x0D;
constexpr uint8_t LINE_FEED = 0x0A;
constexpr uint8_t BLANK = 0x20;
constexpr uint8_t DOUBLE_QUOTE = 0x22;
constexpr uint8_t PAGE_ZERO = 0;
constexpr uint8_t EGA_NOT_ACTIVE_BIT = 0x08;  // of the BIOS data byte 0040:0087
constexpr uint16_t LONGEST_RUN = 255;

}  // namespace

ScreenWriter::ScreenWriter(platform::Platform& platform)
    : platform_(platform),
      text_memory_(&platform.bios.text_memory(platform::COLOUR_TEXT_SEGMENT)) {}

void ScreenWriter::print_text(const uint8_t* text) {
  keep_cursor_ = FLAG_CLEAR;
  for (;; ++text) {
    uint8_t byte = *text;
    // After ST_ATTR a 0x00 is the attribute's value, so it goes to step and reading carries on
    // behind it.
    if (byte == ST_END && !is_set(attr_pending_)) break;
    step(byte);
  }
  end_text();
}

void ScreenWriter::print_char(uint8_t byte) {
  const uint8_t text[] = {byte, ST_KEEP_CURSOR, ST_END};
  print_text(text);
}

void ScreenWriter::print_upper(const uint8_t* text) {
  for (; *text != 0; ++text) print_char(to_upper(*text));
}

void ScreenWriter::print_quoted(const uint8_t* text) {
  print_char(DOUBLE_QUOTE);
  for (; *text != 0; ++text) print_char(*text);
  print_char(DOUBLE_QUOTE);
}

void ScreenWriter::print_runs(const uint8_t* runs) {
  for (const uint8_t* pair = runs; pair[0] != 0; pair += 2) {
    for (uint8_t count = pair[1]; count > 0; --count) step(pair[0]);
  }
}

void ScreenWriter::print_blanks(uint16_t count) {
  while (count > LONGEST_RUN) {
    for (uint16_t i = 0; i < LONGEST_RUN; ++i) step(BLANK);
    count = static_cast<uint16_t>(count - LONGEST_RUN);
  }
  for (uint16_t i = 0; i < count; ++i) step(BLANK);
}

void ScreenWriter::move_to(uint8_t row, uint8_t column) {
  platform_.bios.set_cursor_position(PAGE_ZERO, row, column);
  writer_row_ = row;
  writer_col_ = column;
}

void ScreenWriter::set_attribute(uint8_t attribute) {
  step(ST_ATTR);
  // Calling step directly lets 0x00 through as an attribute. 0xFF cannot be set this way: it
  // leaves the attribute pending, and the next other byte is taken for it.
  step(attribute);
}

void ScreenWriter::probe_adapter() {
  platform::Bios& bios = platform_.bios;
  uint8_t answer = bios.ega_information(platform::EGA_INFORMATION_SUBFUNCTION);
  uint8_t ega_information =
      bios.memory().read_byte(platform::BIOS_DATA_SEGMENT, platform::BIOS_EGA_INFORMATION_OFFSET);
  // A BIOS without this service hands the subfunction number back unchanged. Bit 3 of the data
  // byte tells that an EGA is fitted but another adapter drives the display.
  if (answer != platform::EGA_INFORMATION_SUBFUNCTION &&
      (ega_information & EGA_NOT_ACTIVE_BIT) == 0) {
    return;  // an EGA or VGA is the active display: the defaults hold
  }
  // The CRT base port is 0x3B4 on a monochrome adapter, which gives 0x3BA here, and 0x3D4 on a
  // colour one, which gives 0x3DA.
  crt_status_port_ = static_cast<uint16_t>(
      bios.memory().read_word(platform::BIOS_DATA_SEGMENT, platform::BIOS_CRT_BASE_PORT_OFFSET) +
      CRT_STATUS_PORT_FROM_BASE);
  if (crt_status_port_ == MONO_STATUS_PORT) {
    text_memory_base_ = platform::MONO_TEXT_SEGMENT;
    text_memory_ = &bios.text_memory(text_memory_base_);
    return;
  }
  // A CGA: keep the colours already on the screen, and write only during a
  // retrace so that the display shows no snow.
  text_attribute_ = bios.read_character_and_attribute(PAGE_ZERO).attribute;
  snow_wait_ = FLAG_TRUE;
}

void ScreenWriter::set_video_mode(uint8_t mode) {
  platform_.bios.set_video_mode(mode);
}

void ScreenWriter::wait_for_retrace() {
  while ((platform_.bios.read_port(crt_status_port_) & platform::CRT_STATUS_RETRACE_BIT) == 0) {
  }
}

void ScreenWriter::new_line() {
  // The console moves the visible cursor (scrolling from row 24); the writer
  // follows it there.
  platform_.dos.display_character(CARRIAGE_RETURN);
  platform_.dos.display_character(LINE_FEED);
  // Read back rather than computed: after a scroll the cursor is still on row 24, not one row
  // further.
  platform::CursorPosition cursor = platform_.bios.get_cursor_position(PAGE_ZERO);
  move_to(cursor.row, cursor.column);
}

void ScreenWriter::clear_screen() {
  // Scrolling by 0 lines makes the BIOS blank the whole window.
  platform_.bios.scroll_window_up(0, 0, 0, LAST_ROW, LAST_COLUMN, text_attribute_);
  move_to(0, 0);
}

void ScreenWriter::end_text() {
  if (is_set(keep_cursor_)) {
    platform_.bios.set_cursor_position(PAGE_ZERO, writer_row_, writer_col_);
  } else {
    platform_.bios.set_cursor_position(PAGE_ZERO, platform::HIDDEN_CURSOR_ROW, 0);
  }
}

}  // namespace folioglyph
