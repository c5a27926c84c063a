/*
 * Keeps the state of an emulated PC BIOS and answers a program's calls from it. The screen cells
 * and the BIOS data area live in one arena, while the video mode and cursors are held in members
 * and copied into the data area, so that programs reading segment 0040h directly see the same
 * values. The adapter traits chosen at construction decide which text memory is displayed and how
 * the adapter queries answer. Scrolling and clearing work on that displayed memory and report the
 * cells they change through note_writes.
 */
#include "machine/bios/bios_services.h"

#include <cstring>

namespace machine::bios {
namespace {

// Places in the BIOS data area (segment 0040h) kept up to date.
constexpr uint16_t DATA_EQUIPMENT_WORD = 0x0010;
constexpr uint16_t DATA_VIDEO_MODE = 0x0049;
constexpr uint16_t DATA_SCREEN_COLUMNS = 0x004A;
constexpr uint16_t DATA_CURSOR_POSITIONS = 0x0050;  // column, row for each of 8 pages
constexpr uint16_t DATA_LAST_ROW = 0x0084;          // EGA and VGA only

// Low byte first, as 8086 programs read a word, whatever the byte order of the host: 0x1234 is
// stored as 34h, 12h.
void store_word(uint8_t* place, uint16_t value) {
  place[0] = static_cast<uint8_t>(value);
  place[1] = static_cast<uint8_t>(value >> 8);
}

// Blanks count cells (character and attribute each) from cells on.
void blank_cells(uint8_t* cells, uint32_t count, uint8_t attribute) {
  for (uint32_t cell = 0; cell < count; ++cell) {
    cells[cell * 2] = BLANK_CHARACTER;
    cells[cell * 2 + 1] = attribute;
  }
}

}  // namespace

// The initialisers lean on the declaration order in the class: arena_ and traits_ must come before
// the text memories and displayed_, which are built from them.
BiosServices::BiosServices(PowerSwitch& power, const MachineConfig& config)
    : power_(power),
      adapter_(config.adapter),
      traits_(traits_of(config.adapter)),
      colour_text_(arena_.at(platform::COLOUR_TEXT_SEGMENT, 0), COLOUR_TEXT_CAPACITY_CELLS),
      mono_text_(arena_.at(platform::MONO_TEXT_SEGMENT, 0), MONO_TEXT_CAPACITY_CELLS),
      displayed_(traits_.text_segment == platform::MONO_TEXT_SEGMENT ? &mono_text_ : &colour_text_),
      video_mode_(traits_.power_on_mode) {
  // Power-on: blank cells, not counted as writes of the program.
  for (platform::TextMemory* text : {&colour_text_, &mono_text_}) {
    blank_cells(text->mutable_cells(), text->capacity_cells(), DEFAULT_ATTRIBUTE);
  }
  uint8_t* data = arena_.at(platform::BIOS_DATA_SEGMENT, 0);
  store_word(data + DATA_EQUIPMENT_WORD, traits_.equipment_video_bits);
  data[DATA_VIDEO_MODE] = video_mode_;
  store_word(data + DATA_SCREEN_COLUMNS, platform::SCREEN_COLUMNS);
  store_word(data + platform::BIOS_CRT_BASE_PORT_OFFSET, traits_.crt_base_port);
  data[platform::BIOS_EGA_INFORMATION_OFFSET] = traits_.ega_information_byte;
  if (traits_.ega_call == EgaCall::ANSWERED) data[DATA_LAST_ROW] = LAST_SCREEN_ROW;
  for (uint8_t page = 0; page < VIDEO_PAGES; ++page) store_cursor_in_data_area(page);
}

uint8_t BiosServices::get_video_mode() {
  note_service_call();
  return video_mode_;
}

void BiosServices::set_video_mode(uint8_t mode) {
  note_service_call();
  if (power_.is_off()) return;
  // Bit 7 asks the BIOS to keep the text memory as it is.
  const bool keep_memory = (mode & 0x80) != 0;
  // Only the low seven bits are the mode: 0x83 stores mode 3 and leaves the cells alone. The
  // cursors go home either way, and displayed_ stays with the adapter whatever the mode.
  video_mode_ = mode & 0x7F;
  *arena_.at(platform::BIOS_DATA_SEGMENT, DATA_VIDEO_MODE) = video_mode_;
  if (!keep_memory) clear_text_memory(*displayed_);
  for (uint8_t page = 0; page < VIDEO_PAGES; ++page) {
    cursors_[page] = {};
    store_cursor_in_data_area(page);
  }
}

// Unlike the power-on blanking, this counts as writing every cell, even those that were blank
// already.
void BiosServices::clear_text_memory(platform::TextMemory& text) {
  blank_cells(text.mutable_cells(), text.capacity_cells(), DEFAULT_ATTRIBUTE);
  text.note_writes(0, text.capacity_cells());
}

void BiosServices::set_cursor_position(uint8_t page, uint8_t row, uint8_t column) {
  note_service_call();
  // Row and column are not checked, so a cursor may be parked off the screen; cursor_visible then
  // reports it as hidden.
  if (power_.is_off() || page >= VIDEO_PAGES) return;
  cursors_[page] = {row, column};
  store_cursor_in_data_area(page);
}

void BiosServices::store_cursor_in_data_area(uint8_t page) {
  // Two bytes a page, column first: page 3 has its column at 0x56 and its row at 0x57.
  uint8_t* place = arena_.at(platform::BIOS_DATA_SEGMENT, DATA_CURSOR_POSITIONS + page * 2);
  place[0] = cursors_[page].column;
  place[1] = cursors_[page].row;
}

platform::CursorPosition BiosServices::get_cursor_position(uint8_t page) {
  note_service_call();
  return page < VIDEO_PAGES ? cursors_[page] : platform::CursorPosition{};
}

void BiosServices::scroll_window_up(uint8_t line_count, uint8_t top_row, uint8_t left_column,
                                    uint8_t bottom_row, uint8_t right_column,
                                    uint8_t fill_attribute) {
  note_service_call();
  if (power_.is_off()) return;
  // The window is held to the screen, as the BIOS does.
  if (bottom_row > LAST_SCREEN_ROW) bottom_row = LAST_SCREEN_ROW;
  if (right_column > LAST_SCREEN_COLUMN) right_column = LAST_SCREEN_COLUMN;
  if (top_row > bottom_row || left_column > right_column) return;

  const uint32_t height = bottom_row - top_row + 1u;
  const uint32_t width = right_column - left_column + 1u;
  // A count of 0, or one that reaches the window's height, blanks the whole window. For rows 5-10
  // the height is 6, so counts 0, 6 and 200 all give a shift of 6.
  const uint32_t shift = (line_count == 0 || line_count >= height) ? height : line_count;
  platform::TextMemory& text = *displayed_;
  uint8_t* cells = text.mutable_cells();
  // Runs from the top down, so that each row is copied upwards before it is overwritten itself.
  // With rows 0-24 and a shift of 1, row 0 takes row 1, and row 24 has no source and is blanked.
  for (uint32_t row = top_row; row <= bottom_row; ++row) {
    uint8_t* target = cells + (row * platform::SCREEN_COLUMNS + left_column) * 2;
    const uint32_t source_row = row + shift;
    if (source_row <= bottom_row) {
      std::memmove(target, cells + (source_row * platform::SCREEN_COLUMNS + left_column) * 2,
                   width * 2);
    } else {
      blank_cells(target, width, fill_attribute);
    }
    text.note_writes(row * platform::SCREEN_COLUMNS + left_column, width);
  }
}

platform::CharacterAndAttribute BiosServices::read_character_and_attribute(uint8_t page) {
  note_service_call();
  // An unknown page falls back to the cursor of page 0. The page selects only the cursor; the cell
  // always comes from the displayed memory, so row 2, column 5 is cell 165.
  const platform::CursorPosition at = page < VIDEO_PAGES ? cursors_[page] : cursors_[0];
  const uint32_t cell = static_cast<uint32_t>(at.row) * platform::SCREEN_COLUMNS + at.column;
  return {displayed_->character_at(cell), displayed_->attribute_at(cell)};
}

uint8_t BiosServices::ega_information(uint8_t subfunction) {
  note_service_call();
  if (power_.is_on() && subfunction == platform::EGA_INFORMATION_SUBFUNCTION &&
      traits_.ega_call == EgaCall::ANSWERED) {
    return VGA_EGA_MEMORY_ANSWER;
  }
  // The subfunction handed back unchanged tells the caller that no EGA BIOS answered.
  return subfunction;
}

platform::KeyWord BiosServices::read_key() {
  if (power_.is_off()) return {};
  // The hook runs before the key source is looked at, so its work is done even when a missing
  // source cuts the power.
  if (before_key_wait_) before_key_wait_();
  if (key_source_ == nullptr) power_.cut();
  return key_source_->wait_for_key();
}

platform::TickCount BiosServices::read_tick_count() {
  note_service_call();
  if (power_.is_off()) return {};
  return clock_.read();
}

uint8_t BiosServices::read_port(uint16_t port) {
  note_service_call();
  if (port != traits_.crt_base_port + CRT_STATUS_PORT_OFFSET) return 0xFF;
  // The retrace bits change on every read, so that a program waiting for
  // either edge of a retrace never waits long.
  ++status_reads_;
  // The first read gives both retrace bits, the second 0x00, and so on in turn. The 8-bit counter
  // wraps from 255 to 0, which keeps the alternation intact.
  const bool in_retrace = (status_reads_ & 1) != 0;
  return in_retrace ? static_cast<uint8_t>(platform::CRT_STATUS_RETRACE_BIT | 0x08) : 0x00;
}

platform::TextMemory& BiosServices::text_memory(uint16_t segment) {
  return segment == platform::MONO_TEXT_SEGMENT ? mono_text_ : colour_text_;
}

}  // namespace machine::bios
